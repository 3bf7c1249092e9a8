/*
 * Tests review_page against the "old" and "new" fixture revisions under the source tree. Each test
 * builds the page around a bare kPage and reads back the JSON that the page's diff script assigns.
 * The first test checks the number of changes and that the "old" map holds drawings of the root
 * and the power sheet, found by the component references they draw. The second test checks that a
 * sheet missing from the old revision gets no entry, and that a change list which is not JSON
 * fails.
 */
#include "main/review_page.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/testing.h"

namespace vexo::cli {
namespace {

// The new revision's page is embed's work; a bare page stands for it here.
const char* kPage = "<html><body></body></html>";

// Returns null on a failed load after a non-fatal failure that carries the error, so each test
// must check both pointers before dereferencing.
std::shared_ptr<const LoadedDesign> load(const std::string& revision) {
  auto loaded = load_design((testing::source_dir() / "tests/fixtures/diff" / revision / "top.kicad_sch").string(), {});
  EXPECT_TRUE(loaded.ok()) << loaded.error();
  return loaded.ok() ? *loaded : nullptr;
}

// What the page's diff script assigns.
nlohmann::json assigned(const std::string& page) {
  const std::string open = "<script>window.__DIFF__=";
  const size_t from = page.find(open);
  EXPECT_NE(from, std::string::npos);
  // The length runs from just past the opening text up to the ";</script>" that ends this script.
  std::string text = page.substr(from + open.size(), page.find(";</script>", from) - from - open.size());
  // Turns each "<\/" back into "</" before parsing.
  for (size_t at; (at = text.find("<\\/")) != std::string::npos;) text.replace(at, 3, "</");
  return nlohmann::json::parse(text);
}

TEST(ReviewPage, OldDrawingOfEverySheetAChangeNames) {
  auto old_rev = load("old"), new_rev = load("new");
  ASSERT_TRUE(old_rev && new_rev);
  const std::string changes = testing::read_file(testing::source_dir() / "tests/fixtures/diff/changes.json");
  Result<std::string> page = review_page(kPage, *old_rev, *new_rev, changes, dispatch::Drawing::kFull);
  ASSERT_TRUE(page.ok()) << page.error();
  const nlohmann::json diff = assigned(*page);
  // The fixture change list holds eight changes.
  EXPECT_EQ(diff["changes"]["changes"].size(), 8u);
  const nlohmann::json& old = diff["old"];
  // One entry per sheet a change names, keyed "__root__" for the root and by file name for a
  // child.
  ASSERT_EQ(old.size(), 2u);
  EXPECT_NE(old["__root__"]["svg"].get<std::string>().find("data-cref=\"R3\""), std::string::npos);
  EXPECT_NE(old["power.kicad_sch"]["svg"].get<std::string>().find("data-cref=\"C2\""), std::string::npos);
}

TEST(ReviewPage, SheetTheOldRevisionLacksHasNoOldDrawing) {
  auto old_rev = load("old"), new_rev = load("new");
  ASSERT_TRUE(old_rev && new_rev);
  // No sheet of the old revision is named "nowhere.kicad_sch", so the lookup finds nothing.
  const std::string changes = R"({"changes":[{"id":"c1","kind":"sheet_added","sheet":"nowhere.kicad_sch"}]})";
  Result<std::string> page = review_page(kPage, *old_rev, *new_rev, changes, dispatch::Drawing::kFull);
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_TRUE(assigned(*page)["old"].empty());
  EXPECT_FALSE(review_page(kPage, *old_rev, *new_rev, "not json", dispatch::Drawing::kFull).ok());
}

}  // namespace
}  // namespace vexo::cli
