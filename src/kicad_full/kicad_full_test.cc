#include "kicad_full/kicad_full.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "kicad_doc/kicad_doc.h"
#include "kicad_full/draw.h"

namespace vexo::kicad_full {
namespace {

std::string draw(std::string_view text, SheetContext ctx = {}) {
  return full_drawing(kicad_doc::build_document(text), ctx);
}

size_t count(std::string_view hay, std::string_view needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1))
    ++n;
  return n;
}

// The text between the start tag of the first <g data-cref="REF"> and its end.
std::string group_of(const std::string& svg, const std::string& ref) {
  const std::string open = "<g data-cref=\"" + ref + "\">";
  const size_t start = svg.find(open);
  if (start == std::string::npos) return {};
  size_t depth = 0, at = start;
  while (at < svg.size()) {
    const size_t next_open = svg.find("<g", at + 1), next_close = svg.find("</g>", at + 1);
    if (next_close == std::string::npos) return {};
    if (next_open < next_close) {
      ++depth;
      at = next_open;
    } else {
      if (depth == 0) return svg.substr(start, next_close + 4 - start);
      --depth;
      at = next_close;
    }
  }
  return {};
}

TEST(FullText, EscapedNames) {
  EXPECT_EQ(unescape_names("SWCLK{slash}RX{slash}SCL"), "SWCLK/RX/SCL");
  EXPECT_EQ(unescape_names("{dblquote}a{lt}b{gt}{backslash}{colon}{return}"), "\"a<b>\\:\n");
  EXPECT_EQ(unescape_names("{nosuch}{slash"), "{nosuch}{slash");
}

TEST(FullText, MarkupBecomesSpansAndWidthIgnoresIt) {
  std::string out;
  TextSpec spec;
  spec.at = {10, 20};
  append_text(out, "~{RESET} V_{CC} x^{2}", spec, "#000000");
  EXPECT_NE(out.find("<tspan text-decoration=\"overline\">RESET</tspan>"), std::string::npos)
      << out;
  EXPECT_NE(out.find("baseline-shift=\"sub\" font-size=\"80%\">CC</tspan>"), std::string::npos);
  EXPECT_NE(out.find("baseline-shift=\"super\" font-size=\"80%\">2</tspan>"), std::string::npos);
  EXPECT_EQ(out.find("~{"), std::string::npos);
  EXPECT_DOUBLE_EQ(text_width(strip_markup("~{AB}"), 1.27), text_width("AB", 1.27));

  // Two lines give two texts; the second one a line pitch lower.
  out.clear();
  append_text(out, "one\ntwo", spec, "#000000");
  EXPECT_EQ(count(out, "<text "), 2u);
  // Texts with characters that need escaping stay well-formed.
  out.clear();
  append_text(out, "a<b&\"c\"", spec, "#000000");
  EXPECT_NE(out.find("a&lt;b&amp;&quot;c&quot;"), std::string::npos);
}

TEST(FullPage, PaperSizesAndZones) {
  struct Case {
    const char* paper;
    double w, h;
    const char* last_number;  // right-most zone number
    const char* last_letter;
  };
  const Case cases[] = {
      {"(paper \"A4\")", 297, 210, ">6<", ">D<"},
      {"(paper \"A3\")", 420, 297, ">8<", ">F<"},
      {"(paper \"A4\" portrait)", 210, 297, ">4<", ">F<"},
      {"(paper \"USLetter\")", 279.4, 215.9, ">6<", ">D<"},
      {"(paper \"User\" 100 60)", 100, 60, ">2<", ">A<"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("(kicad_sch ") + c.paper + ")";
    const auto doc = kicad_doc::build_document(text);
    const sheet::ViewBox box = page_box(doc.paper);
    EXPECT_DOUBLE_EQ(box.w, c.w) << c.paper;
    EXPECT_DOUBLE_EQ(box.h, c.h) << c.paper;
    const std::string svg = full_drawing(doc, {});
    EXPECT_NE(svg.find(c.last_number), std::string::npos) << c.paper;
    EXPECT_NE(svg.find(c.last_letter), std::string::npos) << c.paper;
  }
  // A paper of absurd size is clamped and its zones are bounded.
  const std::string huge = draw("(kicad_sch (paper \"User\" 1e300 1e300))");
  EXPECT_LT(huge.size(), size_t{1} << 20);
}

TEST(FullPage, TitleBlockFields) {
  SheetContext ctx;
  ctx.file_name = "board.kicad_sch";
  ctx.sheet_path = "/power/";
  ctx.page_number = "2";
  ctx.page_count = "5";
  const std::string svg = draw(R"((kicad_sch (paper "A3")
    (title_block (title "Main ${REVISION}") (date "2024-01-02") (rev "B") (company "ACME")
      (comment 1 "first") (comment 9 "ninth"))))",
                               ctx);
  for (const char* want :
       {">Title: Main B<", ">Date: 2024-01-02<", ">Rev: B<", ">ACME<", ">first<", ">ninth<",
        ">Size: A3<", ">File: board.kicad_sch<", ">Sheet: /power/<", ">Id: 2/5<"})
    EXPECT_NE(svg.find(want), std::string::npos) << want;
}

// A two-unit part with a De Morgan body, placed as unit 2 in its De Morgan
// style, rotated, with hidden and visible fields and pins of several kinds.
constexpr std::string_view kParts = R"((kicad_sch (uuid "root")
  (lib_symbols
    (symbol "L:G" (pin_names (offset 0.5))
      (symbol "G_0_0" (rectangle (start -2 -2) (end 2 2) (stroke (width 0)) (fill (type background))))
      (symbol "G_1_1" (circle (center 0 0) (radius 0.7) (stroke (width 0.3))))
      (symbol "G_2_1" (polyline (pts (xy 0 0) (xy 1 1)) (stroke (width 0.2)))
        (pin input inverted (at -5 0 0) (length 3) (name "IN{slash}A") (number "3")))
      (symbol "G_2_2" (arc (start 1 0) (mid 0 1) (end -1 0) (stroke (width 0.25)))
        (pin output clock (at 5 0 180) (length 3) (name "~") (number "4"))
        (pin passive line (at 0 5 270) (length 3) hide (name "H") (number "5"))))
    (symbol "L:P" (pin_names hide) (pin_numbers hide)
      (symbol "P_1_1" (pin power_in line (at 0 0 90) (length 0) (name "VCC") (number "1")))))
  (symbol (lib_id "L:G") (at 50 50 90) (unit 2) (convert 2) (dnp yes)
    (property "Reference" "U7" (at 55 45 90) (effects (font (size 1.27 1.27))))
    (property "Value" "G" (at 55 55 0) (effects (font (size 1.27 1.27)) (justify left)))
    (property "Footprint" "X" (at 55 60 0) (effects (font (size 1.27 1.27)) hide))
    (property "MPN" "${VALUE}-1" (at 55 65 0) (effects (font (size 1.27 1.27)))))
  (symbol (lib_id "L:P") (at 10 10 0) (unit 1)
    (property "Reference" "#PWR1" (at 10 12 0) (effects (font (size 1.27 1.27)) hide))
    (property "Value" "VCC" (at 10 8 0) (effects (font (size 1.27 1.27))))))
)";

TEST(FullSymbols, UnitsBodyStylesFieldsAndPins) {
  kicad_doc::Document doc = kicad_doc::build_document(kParts);
  doc.symbols[0].pin_nets["3"] = "/in&a";
  const std::string svg = full_drawing(doc, {});
  const std::string u7 = group_of(svg, "U7");
  ASSERT_FALSE(u7.empty()) << svg;
  // Unit 0 (the shared box) and unit 2 in body style 2 only.
  EXPECT_EQ(count(u7, "fill=\"#FFFFC2\""), 1u);
  EXPECT_EQ(u7.find("r=\"0.700\""), std::string::npos) << "unit 1 drawn";
  EXPECT_EQ(u7.find("stroke-width=\"0.200\""), std::string::npos) << "body style 1 drawn";
  EXPECT_NE(u7.find("A1.000 1.000 0 0 "), std::string::npos) << "arc of body style 2";
  // Reference with its unit letter, value, expanded custom field; no hidden field.
  EXPECT_NE(u7.find(">U7B<"), std::string::npos);
  EXPECT_NE(u7.find(">G-1<"), std::string::npos);
  EXPECT_EQ(u7.find(">X<"), std::string::npos);
  // Pins: every one carries data-pin; names unescaped; the net when known;
  // the hidden pin draws nothing.
  EXPECT_EQ(u7.find("data-pin=\"3\""), std::string::npos) << "pin of the other body style";
  EXPECT_NE(u7.find("<g data-pin=\"4\">"), std::string::npos);
  EXPECT_NE(u7.find("<g data-pin=\"5\" data-pin-name=\"H\"></g>"), std::string::npos);
  // The do-not-populate cross.
  EXPECT_NE(u7.find("#DC0000"), std::string::npos);

  // The power symbol: value shown, its hidden reference, pin name and number not.
  const std::string pwr = group_of(svg, "#PWR1");
  EXPECT_NE(pwr.find(">VCC</text>"), std::string::npos);
  EXPECT_EQ(pwr.find(">#PWR1<"), std::string::npos);
  EXPECT_NE(pwr.find("data-pin=\"1\" data-pin-name=\"VCC\""), std::string::npos);

  // Everything of a symbol is inside its group: nothing outside carries data-cref.
  EXPECT_EQ(count(svg, "data-cref="), 2u);
}

TEST(FullSymbols, PinNetsAndStylesOfBodyStyleOne) {
  std::string text(kParts);
  text.replace(text.find("(convert 2)"), 11, "(convert 1)");
  kicad_doc::Document doc = kicad_doc::build_document(text);
  doc.symbols[0].pin_nets["3"] = "/in&a";
  const std::string u7 = group_of(full_drawing(doc, {}), "U7");
  EXPECT_NE(u7.find("<g data-pin=\"3\" data-pin-name=\"IN/A\" data-net=\"/in&amp;a\">"),
            std::string::npos)
      << u7;
  // The inverted pin has its bubble.
  EXPECT_NE(u7.find("r=\"0.635\""), std::string::npos);
  EXPECT_NE(u7.find(">IN/A</text>"), std::string::npos);
}

// The reference shown is the instance of this sheet, else the first
// recorded instance (a child drawn on its own), else the Reference field;
// the group keeps the Reference field, as the metadata does.
TEST(FullSymbols, ShownReferenceComesFromTheInstance) {
  struct Case {
    const char* instances;
    const char* shown;
  };
  const Case cases[] = {
      {"(path \"/other/s\" (reference \"R9\") (unit 1)) (path \"/root\" (reference \"R5\") (unit 1))",
       ">R5<"},
      {"(path \"/other/s\" (reference \"R9\") (unit 1))", ">R9<"},
      {"(path \"/old\" (reference \"R?\") (unit 1)) (path \"/other/s\" (reference \"R8\") (unit 1))",
       ">R8<"},
      {"", ">R?<"},
  };
  for (const auto& c : cases) {
    const std::string text =
        std::string("(kicad_sch (uuid \"root\") (symbol (lib_id \"L:X\") (at 1 1 0) ") +
        "(property \"Reference\" \"R?\" (at 1 1 0)) (instances (project \"p\" " + c.instances +
        "))))";
    const std::string group = group_of(draw(text), "R?");
    EXPECT_NE(group.find(c.shown), std::string::npos) << c.instances << " " << group;
  }
}

// Field orientation under the symbol's rotation: KiCad keeps fields
// readable, so a field written at 90° on a symbol turned 90° reads
// horizontally, and one written at 0° reads vertically.
TEST(FullSymbols, FieldsStayReadableUnderRotation) {
  struct Case {
    double symbol_angle, field_angle;
    bool vertical;
  };
  const Case cases[] = {{0, 0, false}, {90, 90, false},  {90, 0, true},
                        {0, 90, true}, {270, 90, false}, {180, 0, false}};
  for (const auto& c : cases) {
    const std::string text =
        "(kicad_sch (symbol (lib_id \"L:X\") (at 20 20 " + std::to_string(c.symbol_angle) +
        ") (property \"Reference\" \"R1\" (at 20 15 " + std::to_string(c.field_angle) + "))))";
    const std::string svg = group_of(draw(text), "R1");
    EXPECT_EQ(svg.find("rotate(-90") != std::string::npos, c.vertical)
        << c.symbol_angle << " " << c.field_angle << " " << svg;
  }
}

TEST(FullWiringAndLabels, StylesShapesAndNets) {
  kicad_doc::Document doc = kicad_doc::build_document(R"((kicad_sch
    (wire (pts (xy 0 0) (xy 10 0)) (stroke (width 0) (type dash)))
    (bus (pts (xy 0 5) (xy 10 5)) (stroke (width 0) (type default)))
    (junction (at 10 0) (diameter 0) (color 0 0 0 0))
    (junction (at 20 0) (diameter 2) (color 255 0 0 1))
    (no_connect (at 30 30))
    (global_label "SDA{slash}X" (shape input) (at 40 40 0) (effects (font (size 1.27 1.27)) (justify left)))
    (hierarchical_label "H" (shape output) (at 50 50 180) (effects (font (size 1.27 1.27)) (justify right)))
    (label "L" (at 60 60 0) (effects (font (size 1.27 1.27)) (justify left bottom)))))");
  doc.wires[0].net = "N1";
  doc.labels[0].net = "SDA/X";
  const std::string svg = full_drawing(doc, {});
  EXPECT_NE(svg.find("stroke-dasharray=\"1.676 0.610\" data-net=\"N1\""), std::string::npos);
  EXPECT_NE(svg.find("stroke=\"#000084\" stroke-width=\"0.305\""), std::string::npos);
  EXPECT_NE(svg.find("r=\"0.457\" fill=\"#009600\""), std::string::npos);
  EXPECT_NE(svg.find("r=\"1.000\" fill=\"#FF0000\""), std::string::npos);
  EXPECT_EQ(count(svg, "stroke=\"#000084\" stroke-width=\"0.152\"/>"), 1u) << "no-connect cross";
  // The input global label's outline starts at its connection point.
  EXPECT_NE(svg.find("<path d=\"M40.000 40.000L41.111 38.889"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">SDA/X</text>"), std::string::npos);
  EXPECT_GE(count(svg, "data-net=\"SDA/X\""), 2u) << "outline and text";
  EXPECT_NE(svg.find(">H</text>"), std::string::npos);
  EXPECT_NE(svg.find(">L</text>"), std::string::npos);
  EXPECT_EQ(svg.find("data-cref"), std::string::npos);
}

// Hostile models end in a bounded drawing: a huge symbol placed very often
// stops at the output limit, and absurd numbers are written, never looped on.
TEST(FullRobustness, OutputStaysBounded) {
  std::string text = "(kicad_sch (lib_symbols (symbol \"L:B\" (symbol \"B_1_1\"";
  for (int i = 0; i < 2000; ++i) text += "(polyline (pts (xy 0 0) (xy 1 1)))";
  text += ")))";
  for (int i = 0; i < 2000; ++i)
    text += "(symbol (lib_id \"L:B\") (at 1 1 0) (property \"Reference\" \"R\" (at 0 0 0)))";
  text += "(text \"a\" (at nan inf 1e308)) (arc (start 0 0) (mid 1e308 -1e308) (end 0 0))";
  text += "(junction (at 1 1) (diameter -inf)) (image (at 0 0) (data \"iVBORw0KGgo\"))";
  text += ")";
  SheetContext ctx;
  ctx.output_limit = output_limit_for(text.size()) / 64;
  const std::string svg = draw(text, ctx);
  EXPECT_LE(svg.size(), ctx.output_limit + 4096);
  EXPECT_EQ(count(svg, "<g"), count(svg, "</g>"));
}

}  // namespace
}  // namespace vexo::kicad_full

namespace vexo::kicad_full {
namespace {

TEST(FullFreeItems, ImagesTextsAndGraphics) {
  // A 30 × 60 pixel PNG at KiCad's 300 pixels per inch, scaled 2, centred
  // at (10, 10): 5.08 × 10.16 mm.
  const std::string svg = draw(R"((kicad_sch
    (image (at 10 10) (scale 2)
      (data "iVBORw0KGgoAAAANSUhEUgAAAB4AAAA8CAAAAABUP1VDAAAAF0lEQVR4nGNgGAWjYBSMglEwCkYBOQAAB0QAARjup/oAAAAASUVORK5CYII="))
    (image (at 0 0) (data "bm90IGEgcG5n"))
    (text "upside ${TITLE}" (at 30 30 180) (effects (font (size 2 2)) (justify right)))
    (rectangle (start 40 40) (end 50 45) (stroke (width 0) (type default)) (fill (type none)))
    (title_block (title "T"))))");
  EXPECT_NE(svg.find("<image x=\"7.460\" y=\"4.920\" width=\"5.080\" height=\"10.160\" "
                     "preserveAspectRatio=\"none\" href=\"data:image/png;base64,iVBORw0KGgo"),
            std::string::npos)
      << svg;
  EXPECT_EQ(count(svg, "<image"), 1u) << "data that is no PNG draws nothing";
  // A text at 180° reads upright, with its variables expanded.
  const size_t text = svg.find(">upside T</text>");
  ASSERT_NE(text, std::string::npos);
  EXPECT_EQ(svg.rfind("<text", text), svg.rfind("<text x=\"30.000\"", text));
  EXPECT_EQ(svg.substr(svg.rfind("<text", text), text - svg.rfind("<text", text)).find("rotate"),
            std::string::npos);
  EXPECT_NE(svg.find("M40.000 40.000L50.000 40.000L50.000 45.000L40.000 45.000Z\" "
                     "stroke=\"#0000C2\""),
            std::string::npos);
}

}  // namespace
}  // namespace vexo::kicad_full

namespace vexo::kicad_full {
namespace {

// A PNG 120 pixels wide with an optional pHYs chunk, base64-encoded; the
// reader needs only the chunk headers.
std::string png_base64(uint32_t per_unit, int unit) {
  auto be = [](std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
  };
  std::string png = "\x89PNG\r\n\x1a\n";
  be(png, 13);
  png += "IHDR";
  be(png, 120);
  be(png, 60);
  png += std::string("\x08\x02\x00\x00\x00", 5) + "CRC!";
  if (unit >= 0) {
    be(png, 9);
    png += "pHYs";
    be(png, per_unit);
    be(png, per_unit);
    png += static_cast<char>(unit);
    png += "CRC!";
  }
  be(png, 0);
  png += "IDATCRC!";
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < png.size(); i += 3) {
    const size_t n = std::min<size_t>(3, png.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<uint8_t>(png[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// Widths as KiCad 9 exports them for the same PNGs: the tag counts in files
// from version 20230122 on, read as whole pixels per centimetre.
TEST(FullFreeItems, ImagesAtKiCadsSize) {
  struct Case {
    const char* what;
    uint32_t per_unit;
    int unit;  // -1: no pHYs chunk
    int version;
    double scale;
    const char* width;
  } cases[] = {
      {"no tag", 0, -1, 20231120, 1, "10.160"},
      {"no tag, half", 0, -1, 20231120, 0.5, "5.080"},
      {"72 ppi", 2835, 1, 20231120, 1, "42.930"},
      {"72 ppi, double", 2835, 1, 20231120, 2, "85.859"},
      {"96 ppi, half", 3780, 1, 20231120, 0.5, "16.213"},
      {"300 ppi", 11811, 1, 20250114, 1, "10.160"},
      {"unitless 150", 150, 0, 20231120, 1, "20.320"},
      {"unitless 1:1", 1, 0, 20231120, 1, "10.160"},
      {"72 ppi in an older file", 2835, 1, 20230121, 1, "10.160"},
      {"72 ppi, double, older file", 2835, 1, 20211123, 2, "20.320"},
  };
  for (const Case& c : cases) {
    const std::string svg = draw("(kicad_sch (version " + std::to_string(c.version) +
                                 ") (image (at 50 50) (scale " + std::to_string(c.scale) +
                                 ") (data \"" + png_base64(c.per_unit, c.unit) + "\")))");
    EXPECT_NE(svg.find(std::string(" width=\"") + c.width + "\""), std::string::npos)
        << c.what << "\n" << svg.substr(svg.find("<image"), 80);
  }
}

}  // namespace
}  // namespace vexo::kicad_full

namespace vexo::kicad_full {
namespace {

// KiCad 6 keeps a placed symbol's own value in the root's symbol_instances:
// a "+3V3" placed from the "+3.3V" power symbol shows "+3V3", as does its
// ${VALUE}.
TEST(FullSymbols, ValueOfTheInstanceWins) {
  const std::string svg = draw(R"((kicad_sch (version 20211123) (uuid "root")
    (lib_symbols (symbol "P:+3.3V" (power)
      (property "Value" "+3.3V" (at 0 3 0))
      (text "${VALUE}" (at 0 6 0) (effects (font (size 1 1))))))
    (symbol (lib_id "P:+3.3V") (at 50 50 0) (uuid "s1")
      (property "Reference" "#PWR01" (at 50 55 0) (effects (hide yes)))
      (property "Value" "+3.3V" (at 50 46 0)))
    (symbol (lib_id "P:+3.3V") (at 80 50 0) (uuid "s2")
      (property "Reference" "#PWR02" (at 80 55 0) (effects (hide yes)))
      (property "Value" "+3.3V" (at 80 46 0)))
    (symbol_instances
      (path "/s1" (reference "#PWR01") (unit 1) (value "+3V3") (footprint ""))
      (path "/s2" (reference "#PWR02") (unit 1) (value "") (footprint "")))))");
  EXPECT_EQ(count(group_of(svg, "#PWR01"), ">+3V3<"), 2u) << group_of(svg, "#PWR01");
  EXPECT_EQ(count(group_of(svg, "#PWR01"), "3.3V"), 0u);
  EXPECT_EQ(count(group_of(svg, "#PWR02"), ">+3.3V<"), 2u) << "an empty instance value gives way";
}

}  // namespace
}  // namespace vexo::kicad_full

namespace vexo::kicad_full {
namespace {

SheetContext with_sheet(std::string_view wks) {
  SheetContext ctx;
  ctx.drawing_sheet =
      std::make_shared<const kicad_wks::DrawingSheet>(kicad_wks::read_drawing_sheet(wks));
  return ctx;
}

// A project's drawing sheet replaces the default frame: items placed from
// their corners of the drawing area (A4 less 10 mm margins: 10…287 × 10…200),
// repeats stopping at its edge, labels counting up, variables of the sheet,
// the page and the project resolved.
TEST(FullDrawingSheet, ItemsPlacedFromTheirCorners) {
  SheetContext ctx = with_sheet(R"((kicad_wks (version 20231118)
    (setup (textsize 1.5 1.5) (linewidth 0.15) (left_margin 10) (right_margin 10)
           (top_margin 10) (bottom_margin 10))
    (line (start 50 2 ltcorner) (end 50 0 ltcorner) (repeat 30) (incrx 50))
    (rect (start 110 34) (end 2 2))
    (tbtext "1" (pos 25 1 lbcorner) (repeat 100) (incrx 50))
    (tbtext "Id: ${#}/${##} ${DIVGRP} ${TITLE}" (pos 24 4.1))
    (tbtext "first" (pos 0 0) (option page1only))
    (tbtext "later" (pos 0 0) (option notonpage1))))");
  ctx.page_number = "5";
  ctx.page_count = "73";
  ctx.variables = {{"DIVGRP", "BE-CEM"}, {"NAME", "Wren"}};
  const std::string svg = draw(R"((kicad_sch (paper "A4") (title_block (title "${NAME} top"))))", ctx);
  EXPECT_EQ(svg.find("Size: A4"), std::string::npos) << "no default title block";
  EXPECT_EQ(count(svg, "M60.000 12.000L60.000 10.000"), 1u);
  EXPECT_EQ(count(svg, "L260.000 10.000"), 1u);
  EXPECT_EQ(count(svg, "L310.000 10.000"), 0u) << "copies past the area are dropped";
  EXPECT_NE(svg.find("M177.000 166.000L285.000 166.000L285.000 198.000L177.000 198.000Z"),
            std::string::npos);
  for (const char* label : {">1<", ">2<", ">6<"}) EXPECT_EQ(count(svg, label), 1u) << label;
  EXPECT_EQ(count(svg, ">7<"), 0u);
  EXPECT_NE(svg.find(">Id: 5/73 BE-CEM Wren top<"), std::string::npos);
  EXPECT_EQ(count(svg, ">first<"), 0u);
  EXPECT_EQ(count(svg, ">later<"), 1u);
  EXPECT_TRUE(draws_page_frame(ctx));
}

TEST(FullDrawingSheet, AnEmptySheetDrawsNoFrame) {
  const SheetContext empty = with_sheet("(kicad_wks (version 20231118))");
  const std::string svg = draw("(kicad_sch (paper \"A4\") (text \"x\" (at 5 5 0)))", empty);
  EXPECT_EQ(svg.find("#840000"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">x<"), std::string::npos);
  EXPECT_FALSE(draws_page_frame(empty));
  EXPECT_TRUE(draws_page_frame(SheetContext{})) << "no project sheet: KiCad's default";
  EXPECT_NE(draw("(kicad_sch (paper \"A4\"))").find("Size: A4"), std::string::npos);
}

// Text boxes break their text at spaces to fit between their margins, as
// KiCad does; a word wider than the box keeps a line to itself.
TEST(FullFreeItems, TextBoxesWrap) {
  const std::string svg = draw(R"((kicad_sch
    (text_box "Really slow VME control signals are handled by an expander Pneumonoultramicroscopicsilicovolcanoconiosis"
      (at 10 10 0) (size 30 20) (margins 1 1 1 1)
      (effects (font (size 1.27 1.27)) (justify left top)))))",
                               with_sheet(""));
  std::vector<std::string> lines;
  for (size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
    const size_t open = svg.find('>', at) + 1;
    lines.push_back(svg.substr(open, svg.find("</text>", open) - open));
  }
  ASSERT_GE(lines.size(), 3u) << svg;
  EXPECT_EQ(lines.back(), "Pneumonoultramicroscopicsilicovolcanoconiosis");
  std::string joined;
  for (const auto& l : lines) {
    if (l != lines.back()) {
      EXPECT_LE(text_width(l, 1.27), 28.0 + 1e-9) << l;
    }
    joined += (joined.empty() ? "" : " ") + l;
  }
  EXPECT_EQ(joined,
            "Really slow VME control signals are handled by an expander "
            "Pneumonoultramicroscopicsilicovolcanoconiosis");
}

}  // namespace
}  // namespace vexo::kicad_full

namespace vexo::kicad_full {
namespace {

// Texts are drawn in single strokes as KiCad draws them, their text kept
// invisible beside the strokes for search and selection; a text with markup
// stays SVG text. One trailing line break moves nothing; a second one does.
TEST(FullText, TextsInStrokes) {
  const SheetContext no_frame = with_sheet("");
  for (const char* size : {"5", "1.27"}) {
    const std::string drawn = draw(std::string(R"((kicad_sch
    (text "POWER INPUT" (at 50 50 0) (effects (font (size )") + size + " " + size +
                                       R"()) (justify left bottom)))))",
                                   no_frame);
    ASSERT_NE(drawn.find("<path"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("stroke-width=\"0.152\""), std::string::npos) << size;
    EXPECT_NE(drawn.find("opacity=\"0\""), std::string::npos) << size;
    EXPECT_NE(drawn.find(">POWER INPUT</text>"), std::string::npos) << "the text stays searchable";
  }
  const std::string marked = draw(R"((kicad_sch
    (text "~{RESET}" (at 50 50 0) (effects (font (size 2 2)) (justify left bottom)))))",
                                  no_frame);
  EXPECT_EQ(marked.find("<path"), std::string::npos);
  EXPECT_EQ(marked.find("opacity"), std::string::npos);
  // KiCad puts "DRAM \n" where it puts "DRAM ": the empty last line is not laid out.
  for (const char* v : {"top", "bottom", ""}) {
    auto at = [&](const char* text) {
      return draw(std::string("(kicad_sch (text \"") + text +
                      "\" (at 50 80 0) (effects (font (size 3 3)) (justify left " + v + "))))",
                  no_frame);
    };
    EXPECT_EQ(at("DRAM \\n"), at("DRAM ")) << v;
    // Only that one: "A\n\n" lays out an empty second line, as "A\n " does.
    EXPECT_EQ(at("DRAM\\n\\n"), at("DRAM\\n ")) << v;
    if (std::string(v) != "top") {
      EXPECT_NE(at("DRAM\\n\\n"), at("DRAM")) << v;
    }
  }
  // Capitals rise one glyph height above a baseline KiCad sets 0.87 mm above
  // a bottom-aligned 5 mm text's anchor.
  const std::string h = draw(R"((kicad_sch
    (text "H" (at 50 50 0) (effects (font (size 5 5) bold) (justify left bottom)))))", no_frame);
  EXPECT_NE(h.find(" 44.13l0 5m"), std::string::npos) << h;
  EXPECT_NE(h.find("stroke-width=\"1.000\""), std::string::npos) << "bold: a fifth of the height";
}

}  // namespace
}  // namespace vexo::kicad_full
