// Renders every real schematic of the corpus through the dispatch: no crash,
// a well-formed composed document, consistent metadata, no fallback line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <pugixml.hpp>
#include <string>

#include "dispatch/dispatch.h"
#include "testing.h"

namespace vexo::dispatch {
namespace {

struct CorpusFolder {
  const char* sub;
  const char* suffix;  // lower case; file names are matched ignoring case
};

bool has_suffix_ignoring_case(const std::filesystem::path& path, std::string_view suffix) {
  std::string name = path.filename().string();
  if (name.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = name[name.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Every class and attribute the viewer relies on is present and consistent
// with the metadata.
void check_document(const sheet::RenderedSheet& sheet) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(sheet.svg.data(), sheet.svg.size());
  ASSERT_TRUE(parsed) << parsed.description() << " at byte " << parsed.offset;
  pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "svg");
  EXPECT_TRUE(root.attribute("viewBox"));
  EXPECT_TRUE(root.find_child_by_attribute("rect", "class", "vexo-sheet-bg"));
  EXPECT_TRUE(root.find_child_by_attribute("g", "class", "vexo-sheet"));
  pugi::xml_node overlay = root.find_child_by_attribute("g", "class", "vexo-overlay");
  ASSERT_TRUE(overlay);
  EXPECT_EQ(root.last_child(), overlay);
  size_t hotspots = 0, links = 0;
  for (pugi::xml_node rect : overlay.children("rect")) {
    std::string cls = rect.attribute("class").value();
    hotspots += cls == "vexo-comp";
    links += cls == "vexo-sheet-link";
  }
  EXPECT_EQ(sheet.meta.comp_count, sheet.meta.components.size());
  EXPECT_EQ(hotspots, sheet.meta.components.size());
  EXPECT_EQ(links, sheet.meta.sub_sheets.size());
}

TEST(Corpus, EveryFileRendersToAWellFormedSheet) {
  if (!vexo::testing::corpus_dir()) GTEST_SKIP() << "corpus not present";
  // The default service address is refused at once, so the built-in
  // renderer draws; a service named by the environment would make the run
  // depend on the network.
  const char* old = std::getenv("KICAD_SERVICE_API");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  unsetenv("KICAD_SERVICE_API");

  const CorpusFolder folders[] = {{"kicad", ".kicad_sch"},
                                  {"kicad_svg", ".kicad_sch"},
                                  {"eagle", ".sch"},
                                  {"altium", ".schdoc"}};
  size_t rendered = 0;
  for (const auto& folder : folders) {
    for (const auto& path : vexo::testing::corpus_files(folder.sub, "")) {
      if (!has_suffix_ignoring_case(path, folder.suffix)) continue;
      SCOPED_TRACE(path.string());
      const std::string bytes = vexo::testing::read_file(path);
      ::testing::internal::CaptureStdout();
      ::testing::internal::CaptureStderr();
      sheet::RenderedSheet sheet = render_schematic_bytes(bytes, std::nullopt, Drawing::kFull);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
      check_document(sheet);
      ++rendered;
    }
  }
  EXPECT_GT(rendered, 0u);
  if (saved) setenv("KICAD_SERVICE_API", saved->c_str(), 1);
}

// KiCad's own exports given as the pre-rendered drawing: the annotated
// drawing stays well-formed and its symbol strokes carry references.
TEST(Corpus, KicadExportsAsSuppliedDrawings) {
  if (!vexo::testing::corpus_dir()) GTEST_SKIP() << "corpus not present";
  size_t rendered = 0;
  for (const auto& path : vexo::testing::corpus_files("kicad_svg", ".kicad_sch")) {
    SCOPED_TRACE(path.string());
    const std::string drawing = vexo::testing::read_file(path.string() + ".svg");
    if (drawing.empty()) continue;
    ::testing::internal::CaptureStderr();
    sheet::RenderedSheet sheet = render_schematic_bytes(vexo::testing::read_file(path), drawing, Drawing::kFull);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    check_document(sheet);
    EXPECT_NE(sheet.svg.find("data-cref=\""), std::string::npos);
    ++rendered;
  }
  EXPECT_GT(rendered, 0u);
}

}  // namespace
}  // namespace vexo::dispatch
