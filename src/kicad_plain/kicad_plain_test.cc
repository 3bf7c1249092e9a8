/*
 * Tests for the plain drawing, built from KiCad text. Each case parses a small sheet with
 * kicad_doc::build_document, draws it with plain_drawing, and compares exact SVG strings or checks
 * that substrings are present. symbol_primitives and sheet_frames are checked on their own. Broken
 * and random texts only have to finish with balanced groups. An optional corpus run checks every
 * real file against what kicad_meta reports for the same document.
 */
#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "kicad_doc/kicad_doc.h"
#include "kicad_meta/kicad_meta.h"
#include "kicad_plain/kicad_plain.h"
#include "sheet/text.h"
#include "testing.h"

namespace vexo::kicad_plain {
namespace {

// Every case goes through the parser, so malformed text tests parsing and drawing together.
std::string draw_plain(std::string_view text) { return plain_drawing(kicad_doc::build_document(text)); }

// The library text goes inside lib_symbols and the items follow it; an empty library string gives
// an empty lib_symbols list.
std::string sheet_text(const std::string& library, const std::string& items) {
  return "(kicad_sch (version 20250114) (lib_symbols " + library + ")\n" + items + ")";
}

// The search resumes one character past each hit, so overlapping hits count: "aa" occurs twice in
// "aaa".
size_t count(std::string_view text, std::string_view needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// None of these texts is a sheet with anything drawable, so each gives the empty string.
TEST(PlainDrawing, EmptyAndUnrecognisedTexts) {
  for (const char* text : {"", "hello", "(kicad_sch)", "(((((", "(symbol (at 1 2))"})
    EXPECT_EQ(draw_plain(text), "") << text;
}

// The wire lists three points, but only its first segment is drawn. The one-point wire, the empty
// label and the label without a position draw nothing.
TEST(PlainDrawing, WiresJunctionsLabels) {
  const std::string text = sheet_text("", R"(
(global_label "G&<" (at 1 2 0))
(wire (pts (xy 0 0) (xy 10 0) (xy 10 10)))
(wire (pts (xy 5 5)))
(junction (at 10 0) (diameter 0))
(hierarchical_label "H" (at 3 4 180))
(label "" (at 7 7 0))
(label "L1" (at 10 20 0))
(label "no position")
)");
  // The local label L1 comes before G&< although the file lists it later. Each label's text starts
  // 0.5 right of its point (10 → 10.5), whatever its angle, and & and < are escaped.
  EXPECT_EQ(draw_plain(text),
            R"(<line x1="0.000" y1="0.000" x2="10.000" y2="0.000" stroke="#008484" stroke-width="0.15" stroke-linecap="round"/>)"
            R"(<circle cx="10.000" cy="0.000" r="0.4" fill="#008484"/>)"
            R"(<text x="10.500" y="20.000" font-size="1.4" fill="#840000" font-family="monospace" dominant-baseline="middle">L1</text>)"
            R"(<text x="1.500" y="2.000" font-size="1.4" fill="#840000" font-family="monospace" dominant-baseline="middle">G&amp;&lt;</text>)"
            R"(<text x="3.500" y="4.000" font-size="1.4" fill="#840000" font-family="monospace" dominant-baseline="middle">H</text>)");
}

// With no library entry the texts sit at fixed offsets from the placement. The reference goes at
// (10 + 1.67, 20 − 0.07) = (11.670, 19.930) and the value 1.5 lower, at 21.430. The data-cref
// attribute is escaped as well.
TEST(PlainDrawing, MissingLibraryEntryDrawsTextsFromFallbackBox) {
  const std::string text = sheet_text("", R"((symbol (lib_id "Lib:Gone") (at 10 20 0)
  (property "Reference" "R&1" (at 0 0 0)) (property "Value" "4k7<>" (at 0 0 0))))");
  EXPECT_EQ(draw_plain(text),
            R"(<g data-cref="R&amp;1">)"
            R"(<text x="11.670" y="19.930" font-size="1.3" fill="#840000" font-family="monospace">R&amp;1</text>)"
            R"(<text x="11.670" y="21.430" font-size="1.1" fill="#008484" font-family="monospace">4k7&lt;&gt;</text>)"
            "</g>");
}

// The drawing follows the kind order, not the file order, and the arc gives no line.
TEST(PlainDrawing, PrimitivesInKindOrderWithTransform) {
  // Written out of order: pin, circle, polyline, arc, rectangle.
  const std::string library = R"((symbol "L:S"
  (symbol "S_1_1" (pin passive line (at 0 -5 90) (length 2)))
  (symbol "S_0_1" (circle (center 0 1) (radius 1.5)) (polyline (pts (xy 0 0) (xy 1 1)))
    (arc (start 0 0) (mid 1 1) (end 2 0)) (rectangle (start -1 -2) (end 1 2)))))";
  const std::string text = sheet_text(library, R"((symbol (lib_id "L:S") (at 100 50 0) (property "Reference" "U1")))");
  // Library y points up, so it flips around the placement. The rectangle corner (−1, −2) lands at
  // (99, 52), the circle centre (0, 1) at y 49, and the pin from (0, −5) with length 2 at y 55 to
  // 53.
  EXPECT_EQ(draw_plain(text),
            R"(<g data-cref="U1">)"
            R"(<path d="M99.000 52.000 L101.000 52.000 L101.000 48.000 L99.000 48.000 L99.000 52.000 " fill="none" stroke="#840000" stroke-width="0.15"/>)"
            R"(<path d="M100.000 50.000 L101.000 49.000 " fill="none" stroke="#840000" stroke-width="0.15"/>)"
            R"(<circle cx="100.000" cy="49.000" r="1.500" fill="none" stroke="#840000" stroke-width="0.15"/>)"
            R"(<line x1="100.000" y1="55.000" x2="100.000" y2="53.000" stroke="#840000" stroke-width="0.15"/>)"
            R"(<text x="101.400" y="49.200" font-size="1.3" fill="#840000" font-family="monospace">U1</text>)"
            "</g>");
}

TEST(PlainDrawing, RotatedMirroredAndShortName) {
  // Placed as L:R, found as L:R_1; rotation 90 with mirror-x maps (px, py) to
  // (x - py, y + px).
  const std::string text = sheet_text(R"((symbol "L:R_1" (polyline (pts (xy 1 2) (xy 3 4)))))",
                                      R"((symbol (lib_id "L:R") (at 10 20 90) (mirror x) (property "Reference" "R9")))");
  // Traced: (1, 2) → (10 − 2, 20 + 1) = (8, 21) and (3, 4) → (6, 23).
  EXPECT_EQ(draw_plain(text),
            R"(<g data-cref="R9"><path d="M8.000 21.000 L6.000 23.000 " fill="none" stroke="#840000" stroke-width="0.15"/>)"
            R"(<text x="8.400" y="22.200" font-size="1.3" fill="#840000" font-family="monospace">R9</text></g>)");
}

// A symbol with no Reference still gets its group, with data-cref="", but neither text is drawn,
// not even the value 10k.
TEST(PlainDrawing, EmptyReferenceDrawsNoTexts) {
  const std::string text = sheet_text(R"((symbol "L:S" (polyline (pts (xy 0 0) (xy 1 0)))))",
                                      R"((symbol (lib_id "L:S") (at 0 0) (property "Value" "10k")))");
  EXPECT_EQ(draw_plain(text),
            R"(<g data-cref=""><path d="M0.000 0.000 L1.000 0.000 " fill="none" stroke="#840000" stroke-width="0.15"/></g>)");
}

// The lowest library point, −2.54, lands at 90 + 2.54 = 92.54. The centred value text sits lower
// still, at 94.140.
TEST(PlainDrawing, PowerSymbolValueBelowLowestPoint) {
  const std::string library = R"((symbol "power:GND" (power)
  (polyline (pts (xy 0 0) (xy 0 -1.27) (xy 1.27 -1.27) (xy 0 -2.54) (xy -1.27 -1.27) (xy 0 -1.27)))))";
  const std::string text = sheet_text(library, R"(
(symbol (lib_id "power:GND") (at 120 90 0) (property "Reference" "#PWR01") (property "Value" "GND"))
(symbol (lib_id "power:Missing") (at 5 5 0) (property "Reference" "#PWR02") (property "Value" ""))
)");
  const std::string out = draw_plain(text);
  EXPECT_NE(out.find(R"(<text x="120.000" y="94.140" font-size="1.4" fill="#840000" font-family="monospace" text-anchor="middle">GND</text></g>)"),
            std::string::npos)
      << out;
  // The power symbol's reference is never drawn as text.
  EXPECT_EQ(count(out, "#PWR01"), 1u);  // only in the group's data-cref
  // A power symbol with no library entry and an empty value leaves an empty group.
  EXPECT_NE(out.find(R"(<g data-cref="#PWR02"></g>)"), std::string::npos) << out;
}

// Three groups: R1, C1 and the GND power symbol.
TEST(PlainDrawing, SmallFixture) {
  const std::string text =
      testing::read_file(testing::source_dir() / "tests/fixtures/kicad_model/small.kicad_sch");
  ASSERT_FALSE(text.empty());
  const std::string out = draw_plain(text);
  const char* expected[] = {
      R"(<line x1="100.000" y1="76.190" x2="100.000" y2="80.000" stroke="#008484" stroke-width="0.15" stroke-linecap="round"/>)",
      R"(<circle cx="100.000" cy="80.000" r="0.4" fill="#008484"/>)",
      R"(<text x="110.500" y="80.000" font-size="1.4" fill="#840000" font-family="monospace" dominant-baseline="middle">NET_A</text>)",
      R"(<g data-cref="R1"><path d="M98.984 74.920 L101.016 74.920 L101.016 69.840 L98.984 69.840 L98.984 74.920 " fill="none" stroke="#840000" stroke-width="0.15"/>)"
      R"(<line x1="100.000" y1="68.570" x2="100.000" y2="69.840" stroke="#840000" stroke-width="0.15"/>)"
      R"(<line x1="100.000" y1="76.190" x2="100.000" y2="74.920" stroke="#840000" stroke-width="0.15"/>)"
      R"(<text x="101.416" y="69.770" font-size="1.3" fill="#840000" font-family="monospace">R1</text>)"
      R"(<text x="101.416" y="71.270" font-size="1.1" fill="#008484" font-family="monospace">10k</text></g>)",
      R"(<g data-cref="C1"><path d="M)",
      R"(<text x="120.000" y="94.140" font-size="1.4" fill="#840000" font-family="monospace" text-anchor="middle">GND</text></g>)",
  };
  for (const char* e : expected) EXPECT_NE(out.find(e), std::string::npos) << e << "\nin\n" << out;
  EXPECT_EQ(count(out, "<g data-cref="), 3u);
}

// The primitives come in library coordinates, so they are not flipped.
TEST(SymbolPrimitives, ArcChordsAndKinds) {
  const auto doc = kicad_doc::build_document(sheet_text(R"(
(symbol "L:A" (arc (start 0 1) (mid 1 2) (end 2 1)) (arc (start 0 0) (end 1 1)) (polyline (pts (xy 0 0) (xy 5 5))) (polyline (pts (xy 0 0))))
(symbol "L:B_2" (circle (center 1 2) (radius 3)) (pin (at 0 0 180)))
)", ""));
  ASSERT_EQ(doc.lib_symbols.size(), 2u);
  // Without arc chords only the five-point polyline remains. The one-point polyline is dropped,
  // since a polyline needs two points.
  EXPECT_EQ(symbol_primitives(doc.lib_symbols[0], false).size(), 1u);  // arcs are not drawn
  // With chords, the chord comes after the polyline. The arc with a mid point gives its
  // start-to-end chord, from (0, 1) to (2, 1).
  const auto a = symbol_primitives(doc.lib_symbols[0], true);
  ASSERT_EQ(a.size(), 2u);  // the arc without a mid point has no chord
  EXPECT_EQ(a[1].kind, SymbolPrimitive::Kind::kPolyline);
  ASSERT_EQ(a[1].points.size(), 2u);
  EXPECT_EQ(a[1].points[0].y, 1);
  EXPECT_EQ(a[1].points[1].x, 2);

  // A unit-suffixed entry (B_2) still yields its primitives. The pin has no length, so the default
  // 2.54 is used, at angle 180.
  const auto b = symbol_primitives(doc.lib_symbols[1], true);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].kind, SymbolPrimitive::Kind::kCircle);
  EXPECT_EQ(b[0].radius, 3);
  EXPECT_EQ(b[1].kind, SymbolPrimitive::Kind::kPin);
  EXPECT_EQ(b[1].points[1].x, -2.54);  // default length, pointing left
}

// lib_name names the library entry that draws the symbol.
TEST(PlainDrawing, LibNameChoosesTheDrawing) {
  // R_Alt draws a vertical line, and its y of 1 flips to −1 on the sheet.
  const std::string library = R"((symbol "L:R" (polyline (pts (xy 0 0) (xy 1 0)))) (symbol "R_Alt" (polyline (pts (xy 0 0) (xy 0 1)))))";
  EXPECT_NE(draw_plain(sheet_text(library, R"((symbol (lib_name "R_Alt") (lib_id "L:R") (at 0 0) (property "Reference" "R1")))"))
                .find(R"(d="M0.000 0.000 L0.000 -1.000 ")"),
            std::string::npos);
  // An unknown lib_name falls back to the lib_id entry, the horizontal line.
  EXPECT_NE(draw_plain(sheet_text(library, R"((symbol (lib_name "Gone") (lib_id "L:R") (at 0 0) (property "Reference" "R1")))"))
                .find(R"(d="M0.000 0.000 L1.000 0.000 ")"),
            std::string::npos);
}

// The first box spans (150, 50) to (180, 70): width 30 and height 20. Its name sits 0.8 above the
// top (49.2) and the File text 2 below the bottom (72). The second box, 0.5 by 0, is widened to 2
// by 2.
TEST(SheetFrames, TemplateAndMinimumSize) {
  std::vector<sheet::SubSheet> sheets = {{"Power & <io>", "power \"1\".kicad_sch", {150, 50, 180, 70}},
                                         {"", "tiny.kicad_sch", {1, 2, 1.5, 2}}};
  // Names and files are escaped, quotes included. An empty name still writes an empty text
  // element.
  EXPECT_EQ(sheet_frames(sheets),
            R"(<rect x="150.000" y="50.000" width="30.000" height="20.000" fill="none" stroke="#843c39" stroke-width="0.15"/>)"
            R"(<text x="150.000" y="49.200" font-size="2.0" fill="#843c39" font-family="monospace">Power &amp; &lt;io&gt;</text>)"
            R"(<text x="150.000" y="72.000" font-size="1.5" fill="#0d6d6d" font-family="monospace">File: power &quot;1&quot;.kicad_sch</text>)"
            R"(<rect x="1.000" y="2.000" width="2.000" height="2.000" fill="none" stroke="#843c39" stroke-width="0.15"/>)"
            R"(<text x="1.000" y="1.200" font-size="2.0" fill="#843c39" font-family="monospace"></text>)"
            R"(<text x="1.000" y="4.000" font-size="1.5" fill="#0d6d6d" font-family="monospace">File: tiny.kicad_sch</text>)");
  EXPECT_EQ(sheet_frames({}), "");
}

// The texts only have to finish with every opened group closed, whatever is drawn.
TEST(PlainDrawing, HostileTextsFinish) {
  std::string random_bytes;
  // The fixed seed makes the random text the same on every run.
  std::mt19937 rng(5);
  for (int i = 0; i < 200000; ++i) random_bytes += static_cast<char>("(symbol lib_id\"wire xy at 1.-)"[rng() % 30]);
  std::string many_unclosed;
  for (int i = 0; i < 50000; ++i) many_unclosed += "(wire (pts (xy 1 2) ";
  const std::string cases[] = {
      std::string(100000, '('),
      random_bytes,
      many_unclosed,
      sheet_text("(symbol \"A:B\" (pin (at 1.2.3 - 90)) (rectangle (start - -) (end 1.2.3 4)))",
                 "(symbol (lib_id \"A:B\") (at 1.2.3 -)) (symbol (lib_id \"A:B\") (at 1 2 1.2.3) (property \"Reference\" \"x\"))"),
  };
  for (const auto& text : cases) {
    const std::string out = draw_plain(text);
    EXPECT_EQ(count(out, "<g "), count(out, "</g>"));
  }
}

// The test is skipped when no corpus directory is present.
TEST(Corpus, EveryKicadFileDraws) {
  if (!testing::corpus_dir()) GTEST_SKIP() << "corpus not present";
  size_t files = 0;
  for (const char* sub : {"kicad", "kicad_svg"}) {
    for (const auto& path : testing::corpus_files(sub, ".kicad_sch")) {
      ++files;
      // Files are decoded leniently first, so bytes that are not valid UTF-8 cannot stop a run.
      const std::string text = sheet::decode_utf8_lossy(testing::read_file(path));
      const std::string out = draw_plain(text);
      const auto meta = kicad_meta::sheet_meta(kicad_doc::build_document(text));
      // One group per placed symbol with a position, power symbols included.
      EXPECT_GE(count(out, "<g data-cref="), meta.components.size()) << path;
      EXPECT_EQ(count(out, "<g "), count(out, "</g>")) << path;
      // No coordinate may come out as NaN or infinity.
      for (const char* bad : {"=\"NaN\"", "=\"inf\"", "=\"-inf\""})
        EXPECT_EQ(out.find(bad), std::string::npos) << path << " " << bad;
      if (!meta.components.empty()) {
        EXPECT_TRUE(out.starts_with("<")) << path;
      }
      // Frames are drawn exactly when the sheet has child sheets.
      EXPECT_EQ(sheet_frames(meta.sub_sheets).size() > 0, !meta.sub_sheets.empty()) << path;
    }
  }
  // At least one file must be found; otherwise an empty corpus would count as a pass.
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace vexo::kicad_plain
