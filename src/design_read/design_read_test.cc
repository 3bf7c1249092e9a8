/*
 * Tests of read_any_design over files written to scratch folders: Altium hierarchies built with a
 * compound-file writer, EAGLE sheet lists and a KiCad root. Each test writes a top file and its
 * children, reads the design back, and compares one field across all instances with the column
 * helper. The Altium tests cover depth-first instance order, shared and missing children,
 * self-containing sheets, the file policy's folder and type checks, and the depth, count and size
 * limits. The EAGLE tests check that several sheets become side-by-side pages and that one sheet
 * or an unparsable text stays a single instance.
 */
#include "design_read/design_read.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "altium_sch/cfb_writer_testing.h"

namespace vexo::design_read {
namespace {

namespace fs = std::filesystem;
using kicad_design::Design;
using kicad_design::SheetInstance;

// A scratch folder for one test, removed afterwards.
class Folder {
 public:
  // The process id in the folder name keeps test processes running at once apart; remove_all first
  // clears what a crashed earlier run left behind.
  explicit Folder(const std::string& name)
      : base_(fs::temp_directory_path() / ("vexo-dr-" + name + "-" + std::to_string(getpid()))) {
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  ~Folder() { fs::remove_all(base_); }
  // Parent folders are created, so names such as "sub/Leaf.SchDoc" can be written; the full path
  // is returned for use as a root.
  std::string write(const std::string& name, const std::string& bytes) const {
    const fs::path path = base_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  fs::path path(const std::string& name = "") const { return base_ / name; }

 private:
  fs::path base_;
};

// A sheet symbol placing `file` under `name`; `uid` may be empty.
struct Symbol {
  std::string name, file, uid;
};

// A .SchDoc whose records are a header and the given sheet symbols (each
// with its name and file name records).
std::string schdoc(const std::vector<Symbol>& symbols) {
  std::vector<std::string> records = {"|HEADER=Protel for Windows - Schematic Capture Binary File Version 5.0"};
  for (const Symbol& s : symbols) {
    // OWNERINDEX counts records after the header, which is the index the RECORD=15 pushed next
    // will have among them: the first symbol gets 0, and the second gets 3 (records holds 4 by
    // then).
    const std::string owner = std::to_string(records.size() - 1);
    records.push_back("|RECORD=15|LOCATION.X=10|LOCATION.Y=10|XSIZE=40|YSIZE=20" +
                      (s.uid.empty() ? std::string() : "|UNIQUEID=" + s.uid));
    records.push_back("|RECORD=32|OWNERINDEX=" + owner + "|TEXT=" + s.name);
    records.push_back("|RECORD=33|OWNERINDEX=" + owner + "|TEXT=" + s.file);
  }
  // All records go into a single FileHeader stream of the compound file.
  return altium_sch::testing::write_cfb({{"FileHeader", altium_sch::testing::record_stream(records)}})
      .bytes;
}

// Collects one string field of every instance, in instance order, through a pointer to member.
std::vector<std::string> column(const Design& d, std::string SheetInstance::*field) {
  std::vector<std::string> out;
  for (const SheetInstance& in : d.instances) out.push_back(in.*field);
  return out;
}

// The expected order is depth first: A's children come before B. B is the same Mid file, so it
// repeats UL and UT under "/#2". The Top placed inside Mid is kept with a problem and not entered,
// which gives nine instances in all.
TEST(AltiumDesign, WalksEveryLevelWithSharedFilesMissingChildrenAndCycles) {
  Folder dir("altium");
  // Top places Mid twice (the second symbol without an id), a missing file,
  // and a folder-qualified leaf written with backslashes; Mid places Leaf
  // and, by mistake, Top again.
  const std::string top = dir.write(
      "Top.SchDoc", schdoc({{"A", "Mid.SchDoc", "UA"}, {"B", "Mid.SchDoc", ""},
                            {"C", "Gone.SchDoc", "UC"}, {"D", "sub\\Leaf.SchDoc", "UD"}}));
  dir.write("Mid.SchDoc", schdoc({{"L", "sub/Leaf.SchDoc", "UL"}, {"T", "Top.SchDoc", "UT"}}));
  dir.write("sub/Leaf.SchDoc", schdoc({}));
  Result<Design> design = read_any_design(top);
  ASSERT_TRUE(design.ok()) << design.error();
  EXPECT_FALSE(design->is_kicad);
  EXPECT_EQ(column(*design, &SheetInstance::path),
            (std::vector<std::string>{"/", "/UA", "/UA/UL", "/UA/UT", "/#2", "/#2/UL", "/#2/UT",
                                      "/UC", "/UD"}));
  EXPECT_EQ(column(*design, &SheetInstance::sheet_path),
            (std::vector<std::string>{"/", "/A/", "/A/L/", "/A/T/", "/B/", "/B/L/", "/B/T/", "/C/",
                                      "/D/"}));
  EXPECT_EQ(column(*design, &SheetInstance::problem),
            (std::vector<std::string>{"", "", "", "sheet contains itself", "", "",
                                      "sheet contains itself", "file missing", ""}));
  const std::vector<SheetInstance>& in = design->instances;
  // Both placements of Mid resolve to one opened path.
  EXPECT_EQ(in[1].opened, in[4].opened);  // one file, two instances
  // The backslash name under Top and the slash name under Mid open the same Leaf file.
  EXPECT_EQ(in[2].opened, in[8].opened);
  EXPECT_EQ(in[2].parent, 1u);
  EXPECT_EQ(in[2].depth, 2u);
  // children holds the indexes of Top's direct children, in symbol order.
  EXPECT_EQ(in[0].children, (std::vector<size_t>{1, 4, 7, 8}));
  EXPECT_EQ(in[7].box, 2u);
  EXPECT_EQ(design->page_order.size(), 9u);
  // There is one warning per problem instance: two self-containing sheets and the missing file,
  // which comes last.
  ASSERT_EQ(design->warnings.size(), 3u);
  EXPECT_EQ(design->warnings[2], "sheet /C/ (Gone.SchDoc): file missing");
  // An instance can be found by its sheet path of names or by its instance path of ids.
  EXPECT_EQ(kicad_design::find_instance(*design, "/B/L/").value(), 5u);
  EXPECT_EQ(kicad_design::find_instance(*design, "/UA/UL").value(), 2u);
}

// The same top is read twice: once with no allowed folders, and once with the neighbouring folder
// allowed. Only the two children that point outside the design folder change between the runs.
TEST(AltiumDesign, ChildrenAreReadOnlyUnderTheFilePolicy) {
  Folder dir("altium-policy");
  Folder beside("altium-beside");
  beside.write("Shared.SchDoc", schdoc({}));
  dir.write("NotAltium.SchDoc", "plain text");
  // A folder named like a schematic, to be refused as not a regular file.
  fs::create_directory(dir.path("Folder.SchDoc"));
  const std::string shared = beside.path("Shared.SchDoc").string();
  const std::string top = dir.write(
      "Top.SchDoc", schdoc({{"Up", "../" + fs::path(shared).parent_path().filename().string() + "/Shared.SchDoc", "U1"},
                            {"Abs", shared, "U2"},
                            {"Text", "NotAltium.SchDoc", "U3"},
                            {"Dir", "Folder.SchDoc", "U4"},
                            {"None", "", "U5"}}));
  struct Case {
    std::vector<std::string> allowed;
    std::vector<std::string> problems;
  };
  // The first problem belongs to the root. The rest follow Up, Abs, Text, Dir and None in order.
  const Case cases[] = {
      {{}, {"", "outside the design folder", "outside the design folder", "not an Altium schematic",
            "not a regular file", "no file named"}},
      {{beside.path().string()}, {"", "", "", "not an Altium schematic", "not a regular file", "no file named"}},
  };
  for (const Case& c : cases) {
    kicad_design::FilePolicy policy;
    policy.allowed_dirs = c.allowed;
    Result<Design> design = read_any_design(top, policy);
    ASSERT_TRUE(design.ok()) << design.error();
    EXPECT_EQ(column(*design, &SheetInstance::problem), c.problems);
  }
}

// Top places A twice and A places B, so the full design has five instances, the B ones at depth 2.
TEST(AltiumDesign, LimitsEndTheReadNamingTheLimit) {
  Folder dir("altium-limits");
  const std::string top = dir.write("Top.SchDoc", schdoc({{"A", "A.SchDoc", "U1"}, {"B", "A.SchDoc", "U2"}}));
  dir.write("A.SchDoc", schdoc({{"B", "B.SchDoc", "U3"}}));
  dir.write("B.SchDoc", schdoc({}));
  kicad_design::FilePolicy depth;
  // The first B, at depth 2, passes a depth limit of 1.
  depth.limits.max_depth = 1;
  EXPECT_EQ(read_any_design(top, depth).error(),
            "the design nests sheets more than 1 levels deep (the depth limit)");
  kicad_design::FilePolicy count;
  // The fifth instance, the second A's B, passes a count of 4.
  count.limits.max_instances = 4;
  EXPECT_EQ(read_any_design(top, count).error(),
            "the design has more than 4 sheet instances (the instance limit)");
  kicad_design::FilePolicy bytes;
  // The root's own size counts toward the total, so the 10 bytes left cannot hold A.SchDoc.
  bytes.limits.max_total_bytes = fs::file_size(top) + 10;
  EXPECT_NE(read_any_design(top, bytes).error().find("(the design size limit)"), std::string::npos);
  EXPECT_EQ(read_any_design(top).value().instances.size(), 5u);
}

// Wraps the given sheet elements in the smallest EAGLE document structure.
std::string eagle(const std::string& sheets) {
  return "<?xml version=\"1.0\"?><eagle><drawing><schematic><sheets>" + sheets +
         "</sheets></schematic></drawing></eagle>";
}

// The first sheet has a description that becomes its name; the two unnamed ones get "Sheet n".
TEST(EagleDesign, EachSheetIsATopLevelPage) {
  Folder dir("eagle");
  const std::string file = dir.write(
      "board.sch", eagle("<sheet><description>Power</description></sheet><sheet/><sheet/>"));
  Result<Design> design = read_any_design(file);
  ASSERT_TRUE(design.ok()) << design.error();
  EXPECT_EQ(column(*design, &SheetInstance::path), (std::vector<std::string>{"/1", "/2", "/3"}));
  EXPECT_EQ(column(*design, &SheetInstance::name),
            (std::vector<std::string>{"Power", "Sheet 2", "Sheet 3"}));
  EXPECT_EQ(column(*design, &SheetInstance::page), (std::vector<std::string>{"1", "2", "3"}));
  for (size_t i = 0; i < 3; ++i) {
    const SheetInstance& page = design->instances[i];
    EXPECT_EQ(page.parent, i);  // none above it
    EXPECT_EQ(page.depth, 0u);
    EXPECT_EQ(page.page_of_file, i + 1);
    EXPECT_EQ(page.opened, design->instances[0].opened);
  }
  // Lookups go by page number, by instance path, and by "/", which the test expects to find page 1
  // although no page has that path.
  EXPECT_EQ(kicad_design::find_instance(*design, "3").value(), 2u);
  EXPECT_EQ(kicad_design::find_instance(*design, "/2").value(), 1u);
  EXPECT_EQ(kicad_design::find_instance(*design, "/").value(), 0u);
  EXPECT_EQ(kicad_design::page_context(*design, 1).page_count, "3");
}

TEST(EagleDesign, OneSheetOrAnUnreadableTextIsTheFileAsItStands) {
  Folder dir("eagle-one");
  // A single sheet and a truncated text both give one instance with page_of_file 0.
  for (const std::string& text : {eagle("<sheet/>"), std::string("<eagle><schematic>")}) {
    Result<Design> design = read_any_design(dir.write("one.sch", text));
    ASSERT_TRUE(design.ok()) << design.error();
    ASSERT_EQ(design->instances.size(), 1u) << text;
    EXPECT_EQ(design->instances[0].page_of_file, 0u);
  }
}

TEST(ReadAnyDesign, KiCadRootsAreReadAsKiCadDesigns) {
  Folder dir("kicad");
  // The root's uuid "r1" becomes its instance path "/r1".
  const std::string root = dir.write("top.kicad_sch", "(kicad_sch (version 20250114) (uuid \"r1\"))");
  Result<Design> design = read_any_design(root);
  ASSERT_TRUE(design.ok()) << design.error();
  EXPECT_TRUE(design->is_kicad);
  EXPECT_EQ(design->instances[0].path, "/r1");
  // A root that does not exist is an error, not an empty design.
  EXPECT_FALSE(read_any_design(dir.path("absent.kicad_sch").string()).ok());
}

}  // namespace
}  // namespace vexo::design_read
