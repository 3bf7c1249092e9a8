// embed on a two-sheet design: every sheet of the page marks its nets with
// the same design-wide names (the fixture is described in
// src/kicad_nets/kicad_nets_test.cc).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "main/commands.h"
#include "testing.h"

namespace vexo::cli {
namespace {

namespace fs = std::filesystem;

// The SVG text a page holds for `key`: the JSON string after the "svg"
// member of its sheet bundle entry, else of its design table entry, decoded.
std::string bundled_svg(const std::string& page, const std::string& key) {
  const size_t bundle = page.find("window.__SHEETS__=");
  size_t entry = page.find("\"" + key + "\":{", bundle);
  if (entry == std::string::npos && bundle != std::string::npos)
    entry = page.find("{\"key\":\"" + key + "\"", page.find("window.__DESIGN__="));
  const size_t svg = page.find("\"svg\":\"", entry);
  if (bundle == std::string::npos || entry == std::string::npos || svg == std::string::npos)
    return "";
  size_t end = svg + 6;
  while (end + 1 < page.size() && page[end + 1] != '"') end += page[end + 1] == '\\' ? 2 : 1;
  std::string literal = page.substr(svg + 6, end + 2 - (svg + 6));
  for (size_t at = literal.find("<\\/"); at != std::string::npos; at = literal.find("<\\/", at))
    literal.replace(at, 3, "</");
  return nlohmann::json::parse(literal).get<std::string>();
}

// The text of the first <g data-cref="REF"> group, nested groups included.
std::string part_group(const std::string& svg, const std::string& ref) {
  const size_t start = svg.find("<g data-cref=\"" + ref + "\">");
  if (start == std::string::npos) return "";
  int depth = 0;
  for (size_t at = start; at < svg.size(); ++at) {
    if (svg.compare(at, 2, "<g") == 0) ++depth;
    if (svg.compare(at, 4, "</g>") == 0 && --depth == 0) return svg.substr(start, at + 4 - start);
  }
  return "";
}

std::map<std::string, std::string> embed_fixture(dispatch::Drawing drawing) {
  std::map<std::string, std::string> svgs;
  const fs::path data = testing::source_dir() / "src/kicad_nets/testdata";
  const fs::path out = fs::temp_directory_path() / ("vexo-nets-" + std::to_string(getpid()) + ".html");
  EXPECT_TRUE(cmd_embed((data / "nets_root.kicad_sch").string(), out.string(), data.string(), drawing)
                  .ok());
  const std::string page = testing::read_file(out);
  fs::remove(out);
  for (const char* key : {"__root__", "nets_child.kicad_sch"}) svgs[key] = bundled_svg(page, key);
  return svgs;
}

TEST(EmbedNets, EverySheetMarksTheSameNames) {
  auto svgs = embed_fixture(dispatch::Drawing::kFull);
  const std::string& root = svgs["__root__"];
  const std::string& child = svgs["nets_child.kicad_sch"];
  ASSERT_FALSE(root.empty());
  ASSERT_FALSE(child.empty());

  const std::string r1 = part_group(root, "R1");
  EXPECT_NE(r1.find("data-pin=\"1\" data-net=\"/Child/SIG\""), std::string::npos) << r1;
  EXPECT_NE(r1.find("data-pin=\"2\" data-net=\"GND\""), std::string::npos) << r1;
  const std::string r5 = part_group(root, "R5");  // nothing attached: pins unmarked
  EXPECT_NE(r5.find("data-pin=\"1\""), std::string::npos) << r5;
  EXPECT_EQ(r5.find("data-net"), std::string::npos) << r5;
  EXPECT_NE(part_group(root, "#PWR02").find("data-net=\"+3V3\""), std::string::npos);
  for (const char* name : {"/LOC", "GSIG", "/Child/SIG", "Net-(R2-Pad1)"})
    EXPECT_NE(root.find(std::string("data-net=\"") + name + "\""), std::string::npos) << name;

  // The child is the design's instance: its parts carry the references
  // that instance's data gives them.
  const std::string r10 = part_group(child, "R10");
  EXPECT_NE(r10.find("data-pin=\"1\" data-net=\"/Child/SIG\""), std::string::npos) << r10;
  EXPECT_NE(r10.find("data-pin=\"2\" data-net=\"+3V3\""), std::string::npos) << r10;
  EXPECT_NE(child.find("data-net=\"GSIG\""), std::string::npos);
  EXPECT_NE(child.find("data-net=\"GND\""), std::string::npos);
  // Without the design, the child would name its label's net "/SIG".
  EXPECT_EQ(child.find("data-net=\"/SIG\""), std::string::npos);
}

TEST(EmbedNets, ThePlainDrawingMarksNoNets) {
  for (const auto& [key, svg] : embed_fixture(dispatch::Drawing::kPlain)) {
    EXPECT_NE(svg.find("data-cref"), std::string::npos) << key;
    EXPECT_EQ(svg.find("data-net"), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace vexo::cli
