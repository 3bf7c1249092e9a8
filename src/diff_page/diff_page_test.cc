/*
 * Tests diff_page_html on small hand-written pages. A helper reads back the object assigned to
 * window.__DIFF__ the way a browser would, by undoing the two escapes before parsing the JSON. The
 * tests check where the script goes, that drawing text cannot break out of it, that the last body
 * end is the one used, and each refusal message.
 */
#include "diff_page/diff_page.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vexo::diff_page {
namespace {

const char* kPage = "<html><body><div></div><script>viewer()</script></body></html>";
const char* kChanges = R"({"format":"vexo-diff/1","changes":[{"id":"c1","kind":"part_added","ref":"R4"}]})";

// The object the page's diff script assigns, read back as the browser would.
nlohmann::json assigned(const std::string& page) {
  // The text between the assignment and ";</script>" is the JSON that diff_page_html built.
  const std::string open = "<script>window.__DIFF__=";
  const size_t from = page.find(open);
  const size_t to = page.find(";</script>", from);
  std::string text = page.substr(from + open.size(), to - from - open.size());
  for (size_t at; (at = text.find("<\\/")) != std::string::npos;) text.replace(at, 3, "</");
  for (size_t at; (at = text.find("\\u003c!--")) != std::string::npos;) text.replace(at, 9, "<!--");
  return nlohmann::json::parse(text);
}

TEST(DiffPage, CarriesChangesAndOldDrawingsBeforeTheBodyEnds) {
  // The second drawing holds "<!--" and both hold "</", so both escapes are exercised.
  DiffPageInput in{kPage, {{"__root__", "<svg><text>a</text></svg>"}, {"/x/y", "<svg><!-- c --></svg>"}}, kChanges};
  Result<std::string> page = diff_page_html(in);
  ASSERT_TRUE(page.ok()) << page.error();
  // Placed after the viewer's script, still inside the body.
  EXPECT_LT(page->find("viewer()"), page->find("window.__DIFF__"));
  EXPECT_LT(page->find("window.__DIFF__"), page->find("</body>"));
  // No drawing text can end the script early or open a comment in it.
  const std::string script = page->substr(page->find("window.__DIFF__"));
  EXPECT_EQ(script.find("</svg>"), std::string::npos);
  EXPECT_EQ(script.find("<!--"), std::string::npos);
  const nlohmann::json diff = assigned(*page);
  EXPECT_EQ(diff["changes"]["changes"][0]["ref"], "R4");
  EXPECT_EQ(diff["old"]["__root__"]["svg"], "<svg><text>a</text></svg>");
  EXPECT_EQ(diff["old"]["/x/y"]["svg"], "<svg><!-- c --></svg>");
}

TEST(DiffPage, BodyEndIsTheLastOne) {
  // A body end inside the page's text before the real one stays where it is.
  DiffPageInput in{"<body><p></body>x</body></html>", {}, kChanges};
  Result<std::string> page = diff_page_html(in);
  ASSERT_TRUE(page.ok());
  // 24 is the length of "</script>\n</body></html>", so the script sits just before the final body
  // end.
  EXPECT_EQ(page->rfind("</script>\n</body></html>"), page->size() - 24);
  // The earlier "</body>" stays in place, untouched, ahead of the script.
  EXPECT_EQ(page->find("<body><p></body>x<script>"), 0u);
}

TEST(DiffPage, RefusesWhatIsNotAPageOrAChangeList) {
  struct Case { const char* page; const char* changes; std::string svg; const char* want; };
  const Case cases[] = {
      {"<html></html>", kChanges, "", "no </body>"},
      {kPage, "[1,2]", "", "not a JSON object"},
      {kPage, "{\"changes\":", "", "not a JSON object"},
      {kPage, "{\"changes\":{}}", "", "no \"changes\" array"},
      {kPage, kChanges, "<svg>\xff</svg>", "not valid UTF-8"},
  };
  for (const Case& c : cases) {
    DiffPageInput in{c.page, {}, c.changes};
    if (!c.svg.empty()) in.old_svgs["__root__"] = c.svg;
    Result<std::string> page = diff_page_html(in);
    ASSERT_FALSE(page.ok()) << c.want;
    EXPECT_NE(page.error().find(c.want), std::string::npos) << page.error();
  }
}

}  // namespace
}  // namespace vexo::diff_page
