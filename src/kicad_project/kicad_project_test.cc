/*
 * Tests the project reader from file text to page setup. The first two tests check which JSON
 * members become the drawing-sheet name and variables, and which written sheet names become
 * folder-relative names or are refused. The third checks how load_page_setup combines an in-memory
 * loader with the root schematic's name. The last checks that folder_loader reads only small
 * regular files inside its folder, using a scratch tree under the system temporary folder that it
 * removes before and after.
 */
#include "kicad_project/kicad_project.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace vexo::kicad_project {
namespace {

namespace fs = std::filesystem;

TEST(Project, ReadsTheSchematicsDrawingSheetAndVariables) {
  // The pcbnew entry must be ignored: only the schematic's page_layout_descr_file counts, and it
  // is kept as written, variable included.
  const Project p = read_project(R"({
    "pcbnew": {"page_layout_descr_file": "board.kicad_wks"},
    "schematic": {"page_layout_descr_file": "${KIPRJMOD}/sheet.kicad_wks"},
    "text_variables": {"PROJECT": "VME", "N": 3, "DIV": "BE-CEM"}})");
  EXPECT_EQ(p.drawing_sheet, "${KIPRJMOD}/sheet.kicad_wks");
  // The expected order is by key, not as written, because nlohmann's default json object keeps its
  // members sorted by key; N is absent because its value is a number.
  const std::vector<std::pair<std::string, std::string>> want = {{"DIV", "BE-CEM"},
                                                                 {"PROJECT", "VME"}};
  EXPECT_EQ(p.variables, want) << "non-text values are skipped";
  // Empty text, a non-object, a schematic member that is not an object, and malformed text must
  // each give the empty project.
  for (const char* bad : {"", "[1,2]", "{\"schematic\": 5}", "{not json"}) {
    const Project empty = read_project(bad);
    EXPECT_TRUE(empty.drawing_sheet.empty() && empty.variables.empty()) << bad;
  }
}

TEST(Project, DrawingSheetNamesStayInsideTheProject) {
  // Each written name is paired with its expected folder-relative name: ${KIPRJMOD}/ and ./ are
  // stripped and backslashes become slashes. Absolute, drive-letter, climbing and other-variable
  // names give nothing.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"sheet.kicad_wks", "sheet.kicad_wks"},
      {"${KIPRJMOD}/wks/a.kicad_wks", "wks/a.kicad_wks"},
      {"./a.kicad_wks", "a.kicad_wks"},
      {"wks\\a.kicad_wks", "wks/a.kicad_wks"},
      {"/usr/share/kicad/template/a.kicad_wks", std::nullopt},
      {"../a.kicad_wks", std::nullopt},
      {"${KIPRJMOD}/../a.kicad_wks", std::nullopt},
      {"wks/../../a.kicad_wks", std::nullopt},
      {"${KICAD9_TEMPLATE_DIR}/a.kicad_wks", std::nullopt},
      {"C:\\sheets\\a.kicad_wks", std::nullopt},
  };
  for (const auto& [written, want] : cases) EXPECT_EQ(drawing_sheet_file(written), want) << written;
}

TEST(Project, PageSetupFromTheRootsProject) {
  // Files are keyed by name relative to the loader's folder, so sub/top's sheet name must resolve
  // against sub/.
  std::map<std::string, std::string> files = {
      {"sub/top.kicad_pro",
       R"({"schematic": {"page_layout_descr_file": "frame.kicad_wks"}, "text_variables": {"A": "1"}})"},
      {"sub/frame.kicad_wks", "(kicad_wks (line (start 0 0) (end 1 1)))"},
      {"plain.kicad_pro", R"({"schematic": {"page_layout_descr_file": ""}})"},
      {"gone.kicad_pro", R"({"schematic": {"page_layout_descr_file": "missing.kicad_wks"}})"},
      {"zero.kicad_pro", R"({"schematic": {"page_layout_descr_file": "zero.kicad_wks"}})"},
      {"zero.kicad_wks", ""},
      {"blank.kicad_pro", R"({"schematic": {"page_layout_descr_file": "blank.kicad_wks"}})"},
      {"blank.kicad_wks", "(kicad_wks (version 20231118) (setup (left_margin 10)))"},
  };
  // Returns a copy of the mapped text, or nothing for a name not in the map.
  const FileLoader load = [&](const std::string& name) -> std::optional<std::string> {
    auto it = files.find(name);
    return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  // The root lies in sub/, so the project is read from sub/top.kicad_pro and its frame from
  // sub/frame.kicad_wks.
  const PageSetup own = load_page_setup(load, "sub/top.kicad_sch");
  EXPECT_EQ(own.project_name, "top");
  ASSERT_TRUE(own.drawing_sheet);
  EXPECT_EQ(own.drawing_sheet->items.size(), 1u);
  ASSERT_EQ(own.variables.size(), 1u);

  // KiCad's default: no name, no project, a sheet missing or unreadable.
  for (const char* root : {"plain.kicad_sch", "none.kicad_sch", "gone.kicad_sch", "zero.kicad_sch"})
    EXPECT_FALSE(load_page_setup(load, root).drawing_sheet) << root;
  // blank.kicad_wks reads but has no items, so the sheet pointer is set yet empty, unlike
  // zero.kicad_wks, whose empty text gave no sheet.
  const PageSetup blank = load_page_setup(load, "blank.kicad_sch");
  ASSERT_TRUE(blank.drawing_sheet);
  EXPECT_TRUE(blank.drawing_sheet->items.empty()) << "a sheet without items draws nothing";
}

TEST(Project, FolderLoaderReadsOnlySmallRegularFilesInsideTheFolder) {
  // The process id keeps concurrent runs from sharing a scratch folder.
  const fs::path base = fs::temp_directory_path() / ("vexo-project-" + std::to_string(getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "proj/wks");
  std::ofstream(base / "proj/wks/a.kicad_wks") << "inside";
  std::ofstream(base / "proj/big.kicad_wks") << std::string(100, 'x');
  std::ofstream(base / "secret.kicad_wks") << "secret";
  // out.kicad_wks sits inside proj but links to a file outside it, so it must be refused after
  // resolving.
  fs::create_symlink(base / "secret.kicad_wks", base / "proj/out.kicad_wks");
  // The 64-byte limit puts the 100-byte big.kicad_wks over the cap, while the 6-byte file fits.
  const FileLoader load = folder_loader((base / "proj").string(), 64);
  EXPECT_EQ(load("wks/a.kicad_wks"), "inside");
  // Refused in turn: a climbing name, the outward link, an oversize file, a directory, a missing
  // file and the empty name.
  for (const char* refused :
       {"../secret.kicad_wks", "out.kicad_wks", "big.kicad_wks", "wks", "missing", ""})
    EXPECT_FALSE(load(refused)) << refused;
  // An absolute name is refused even though the file exists.
  EXPECT_FALSE(load((base / "secret.kicad_wks").string())) << "absolute";
  fs::remove_all(base);
}

}  // namespace
}  // namespace vexo::kicad_project
