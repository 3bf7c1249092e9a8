/*
 * Tests the inlining path: script_safe escapes text so it cannot close or comment out a script
 * element, bundle_json writes every sheet into one JSON object with byte-ordered keys, and
 * embed_page swaps each viewer script tag for inline data plus code. sheet_with builds the small
 * rendered sheet the tests feed in.
 */
#include "main/embed.h"

#include <gtest/gtest.h>

#include "assets/assets.h"

namespace vexo::cli {
namespace {

// One component with only its reference set, over a 10 by 10 view box, so the meta reports
// comp_count 1.
sheet::RenderedSheet sheet_with(std::string svg, std::string reference) {
  sheet::Component c;
  c.reference = std::move(reference);
  return {std::move(svg), sheet::make_meta({0, 0, 10, 10}, {c}, {})};
}

TEST(ScriptSafe, NoTextCanLeaveTheScriptElement) {
  struct Case { const char* in; const char* want; };
  const Case cases[] = {
      {"plain", "plain"},
      {"\"</script><script>alert(1)</script>\"", "\"<\\/script><script>alert(1)<\\/script>\""},
      {"\"<!--<script>\"", "\"\\u003c!--<script>\""},
      {"<</", "<<\\/"},
      {"a/b<c", "a/b<c"},
      {"</</x</", "<\\/<\\/x<\\/"},  // back to back, first and last
      {"<!--<!--", "\\u003c!--\\u003c!--"},
  };
  for (const auto& c : cases) EXPECT_EQ(script_safe(c.in), c.want) << c.in;
}

TEST(BundleJson, KeysInByteOrderEntriesKeySorted) {
  SheetBundle bundle;
  bundle["z.kicad_sch"] = sheet_with("<svg/>", "R1");
  bundle["__root__"] = sheet_with("<svg a=\"1\"/>", "U1");
  bundle["B.kicad_sch"] = sheet_with("", "C1");
  const std::string json = bundle_json(bundle);
  // 'B' (0x42) sorts before '_' (0x5F), which sorts before 'z', so plain byte order decides, not
  // case-folded order.
  EXPECT_LT(json.find("\"B.kicad_sch\""), json.find("\"__root__\""));
  EXPECT_LT(json.find("\"__root__\""), json.find("\"z.kicad_sch\""));
  EXPECT_NE(json.find("\"__root__\":{\"meta\":{\"comp_count\":1,\"components\":[{\"bbox\":"),
            std::string::npos);
  EXPECT_NE(json.find(",\"svg\":\"<svg a=\\\"1\\\"/>\"}"), std::string::npos);
  EXPECT_EQ(json.front(), '{');
  EXPECT_EQ(json.back(), '}');
}

TEST(EmbedPage, ReplacesEveryScriptTagAndEscapesHostileText) {
  const sheet::RenderedSheet root = sheet_with("<svg>x</svg>", "</script><script>alert(1)</script>");
  SheetBundle bundle;
  bundle["__root__"] = root;
  const std::string page = embed_page(
      "<a><script src=\"viewer.js\"></script>|<script src=\"viewer.js\"></script></a>", "JS();",
      root, bundle);
  EXPECT_EQ(page.find(kViewerScriptTag), std::string::npos);
  EXPECT_EQ(page.rfind("<a><script>window.__SCH__={svg:\"<svg>x<\\/svg>\",meta:{\"view_box\":", 0), 0u);
  // Only the closing tags the page itself writes survive.
  size_t closes = 0;
  for (size_t at = page.find("</script>"); at != std::string::npos; at = page.find("</script>", at + 1))
    ++closes;
  // Four closes: one data script and one code script for each of the two replaced tags; the
  // escaped reference adds none.
  EXPECT_EQ(closes, 4u);
  EXPECT_NE(page.find(";</script>\n<script>JS();</script>|<script>window.__SCH__="), std::string::npos);
  EXPECT_NE(page.find("\"reference\":\"<\\/script><script>alert(1)<\\/script>\""), std::string::npos);
}

TEST(ViewerAssets, ScriptCanBeInlinedAndTemplateHasOneScriptTag) {
  const std::string_view js = assets::viewer_js();
  // The script is inlined as it is, so it must hold neither sequence itself.
  EXPECT_EQ(js.find("</"), std::string_view::npos);
  EXPECT_EQ(js.find("<!--"), std::string_view::npos);
  const std::string_view page = assets::index_html();
  const size_t first = page.find(kViewerScriptTag);
  ASSERT_NE(first, std::string_view::npos);
  EXPECT_EQ(page.find(kViewerScriptTag, first + 1), std::string_view::npos);
}

}  // namespace
}  // namespace vexo::cli
