/*
 * Tests sheet_meta on texts parsed with kicad_doc::build_document: small sheets built in memory,
 * one fixture file and, when present, a corpus of real files. Each test checks the components,
 * child sheets and view box that come out, with boxes compared corner by corner within a small
 * tolerance. The corpus test compares component counts against the counts its README lists per
 * file, less the references beginning with '#' that it counts on the parsed model itself.
 */
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "kicad_doc/kicad_doc.h"
#include "kicad_meta/kicad_meta.h"
#include "sheet/text.h"
#include "testing.h"

namespace vexo::kicad_meta {
namespace {

// Every test goes through both steps, so what the parser keeps or drops shows up directly in the
// extracted metadata.
sheet::SheetMeta extract_kicad_sheet(std::string_view text) {
  return sheet_meta(kicad_doc::build_document(text));
}

// An absolute tolerance, because expected corners such as 100 - 2.54 or 1.27 * 0.95 are sums that
// binary doubles do not hold exactly.
constexpr double kTol = 1e-9;

void expect_box_near(const sheet::BBox& got, const sheet::BBox& want, const std::string& what) {
  EXPECT_NEAR(got.x0, want.x0, kTol) << what;
  EXPECT_NEAR(got.y0, want.y0, kTol) << what;
  EXPECT_NEAR(got.x1, want.x1, kTol) << what;
  EXPECT_NEAR(got.y1, want.y1, kTol) << what;
}

// A ViewBox is an origin plus width and height; turned into corners it can use expect_box_near,
// e.g. (-5, -5, 110, 110) becomes {-5, -5, 105, 105}.
sheet::BBox view_box_as_box(const sheet::ViewBox& v) { return {v.x, v.y, v.x + v.w, v.y + v.h}; }

// A minimal sheet: a library, then placed symbols and other items.
std::string sheet_text(const std::string& library, const std::string& items) {
  // The library string goes inside lib_symbols as given, so it may hold several entries or be
  // empty; the items follow in the same kicad_sch list.
  return "(kicad_sch (version 20250114) (lib_symbols " + library + ")\n" + items + ")";
}

// Nothing widens the extents, so sheet_meta falls back to 0..100, and the 5 mm margin on each side
// gives origin -5 and size 100 + 10 = 110.
TEST(Extract, EmptyAndUnrecognisedTexts) {
  for (const char* text : {"", "hello", "(kicad_sch)", "(((((", "\xEF\xBF\xBD(symbol"}) {
    auto m = extract_kicad_sheet(text);
    EXPECT_TRUE(m.components.empty()) << text;
    EXPECT_EQ(m.comp_count, 0u);
    EXPECT_TRUE(m.sub_sheets.empty());
    EXPECT_EQ(m.view_box.x, -5);
    EXPECT_EQ(m.view_box.y, -5);
    EXPECT_EQ(m.view_box.w, 110);
    EXPECT_EQ(m.view_box.h, 110);
  }
}

TEST(Extract, SmallFixture) {
  const std::string text =
      testing::read_file(testing::source_dir() / "tests/fixtures/kicad_model/small.kicad_sch");
  ASSERT_FALSE(text.empty());
  const auto m = extract_kicad_sheet(text);
  ASSERT_EQ(m.components.size(), 2u);  // the GND power symbol is no component
  EXPECT_EQ(m.comp_count, 2u);

  const auto& r1 = m.components[0];
  EXPECT_EQ(r1.reference, "R1");
  EXPECT_EQ(r1.value, "10k");
  EXPECT_EQ(r1.footprint, "Resistor_SMD:R_0603_1608Metric");
  EXPECT_EQ(r1.lcsc, "C25804");
  EXPECT_EQ(r1.description, "Resistor");
  EXPECT_EQ(r1.datasheet, "~");
  EXPECT_EQ(r1.x, 100);
  EXPECT_EQ(r1.y, 72.38);
  expect_box_near(r1.bbox, {98.984, 68.57, 101.016, 76.19}, "R1");
  EXPECT_EQ(r1.pin_count, 2u);  // pins of every unit

  // Placed as Device:C, found as Device:C_1 through the short name; the pin
  // count needs the exact name.
  const auto& c1 = m.components[1];
  EXPECT_EQ(c1.reference, "C1");
  expect_box_near(c1.bbox, {126.19, 77.968, 133.81, 82.032}, "C1 rotated 90, mirror x");
  EXPECT_EQ(c1.pin_count, 0u);
  EXPECT_EQ(c1.lcsc, "");

  // The sheet sits at (150, 50) with size 30 by 20; its far corner 180 plus the 5 mm margin is the
  // view box's right edge 185, and its top 50 - 5 gives 45.
  ASSERT_EQ(m.sub_sheets.size(), 1u);
  EXPECT_EQ(m.sub_sheets[0].name, "Power");
  EXPECT_EQ(m.sub_sheets[0].file, "power.kicad_sch");
  expect_box_near(m.sub_sheets[0].bbox, {150, 50, 180, 70}, "sheet");

  // Extents: R1's body (left), the sheet (top, right), C1's body (bottom);
  // neither the power symbol nor its far-away value text counts.
  expect_box_near(view_box_as_box(m.view_box), {93.984, 45, 185, 87.032}, "view box");
}

// Device:R has no library entry, so it gets the 2.54 fallback square around (10, 10), 7.46..12.54,
// and with the margin 2.46..17.54; the GND at (500, 500) would stretch this if it counted.
TEST(Extract, PowerSymbolsAreSkipped) {
  auto m = extract_kicad_sheet(sheet_text("", R"((symbol (lib_id "power:GND") (at 500 500 0) (property "Value" "GND" (at 500 500 0)))
(symbol (lib_id "Device:R") (at 10 10 0)))"));
  ASSERT_EQ(m.components.size(), 1u);
  expect_box_near(view_box_as_box(m.view_box), {2.46, 2.46, 17.54, 17.54}, "fallback box only");
}

// KiCad's virtual symbols: rescued or custom power symbols, flags and logos
// whose library symbol lacks the power flag carry a reference beginning with
// '#'; they are no parts and do not widen the view box. '#' elsewhere in a
// reference is an ordinary character.
TEST(Extract, VirtualReferencesAreNoComponents) {
  // TP#1 at (10, 10) and R1 at (20, 10) span x 7.46..22.54, hence 2.46..27.54 with the margin;
  // #PWR01 at 500 and #LOGO1 at -400 lie far outside and must not count.
  auto m = extract_kicad_sheet(sheet_text("", R"(
(symbol (lib_id "local:GND") (at 500 500 0) (property "Reference" "#PWR01" (at 500 500 0)))
(symbol (lib_id "Graphic:Logo") (at -400 0 0) (property "Reference" "#LOGO1"))
(symbol (lib_id "Connector:TP") (at 10 10 0) (property "Reference" "TP#1"))
(symbol (lib_id "Device:R") (at 20 10 0) (property "Reference" "R1")))"));
  ASSERT_EQ(m.components.size(), 2u);
  EXPECT_EQ(m.components[0].reference, "TP#1");
  EXPECT_EQ(m.components[1].reference, "R1");
  EXPECT_EQ(m.comp_count, 2u);
  expect_box_near(view_box_as_box(m.view_box), {2.46, 2.46, 27.54, 17.54}, "parts only");
}

// Lib:Empty has a library entry but no outline points, so its box stays the fallback square
// whatever its 90 degree angle: (50, 60) ± 2.54.
TEST(Extract, FallbackBoxWithoutGeometry) {
  auto m = extract_kicad_sheet(sheet_text(R"((symbol "Lib:Empty" (property "Reference" "U" (at 0 0 0))))",
                                          R"((symbol (lib_id "Lib:Empty") (at 50 60 90))
(symbol (lib_id "Lib:Missing") (at -10 -20 0)))"));
  ASSERT_EQ(m.components.size(), 2u);
  expect_box_near(m.components[0].bbox, {47.46, 57.46, 52.54, 62.54}, "no points");
  expect_box_near(m.components[1].bbox, {-12.54, -22.54, -7.46, -17.46}, "no library entry");
}

// The second L:U entry has a single pin, so a count of 1 would show the later entry had been used.
TEST(Extract, FirstLibrarySymbolOfANameCounts) {
  auto m = extract_kicad_sheet(sheet_text(
      R"((symbol "L:U" (symbol "U_1_1" (pin (at 0 0 0)) (pin_names x) (pin(at 1 0 0)))) (symbol "L:U" (pin (at 0 0 0))))",
      R"((symbol (lib_id "L:U") (at 0 0 0)))"));
  ASSERT_EQ(m.components.size(), 1u);
  EXPECT_EQ(m.components[0].pin_count, 2u);
  // Its two pins of length 2.54, from (0, 0) and (1, 0).
  expect_box_near(m.components[0].bbox, {0, 0, 3.54, 0}, "first entry supplies the geometry");
}

// A placed symbol naming its library entry with lib_name is drawn, boxed and
// counted from that entry; an unknown lib_name leaves the lib_id lookup.
TEST(Extract, LibNameChoosesTheLibraryEntry) {
  // L:U's pin runs from (0, 0) to (1, 0), giving {10, 20, 11, 20} at (10, 20). U_Alt's pins reach
  // (4, 0) and, at 90 degrees, (0, 4) with y up; flipped that is sheet y 20 - 4 = 16, hence {10,
  // 16, 14, 20}. An unknown or empty lib_name falls back to L:U.
  const std::string library =
      R"((symbol "L:U" (pin (at 0 0 0) (length 1))) (symbol "U_Alt" (pin (at 0 0 0) (length 4)) (pin (at 0 0 90) (length 4))))";
  struct Case { const char* lib_name; uint64_t pins; sheet::BBox box; };
  const Case cases[] = {
      {"U_Alt", 2, {10, 16, 14, 20}},
      {"Missing", 1, {10, 20, 11, 20}},
      {"", 1, {10, 20, 11, 20}},
  };
  for (const auto& c : cases) {
    const std::string placed = std::string("(symbol (lib_name \"") + c.lib_name + "\") (lib_id \"L:U\") (at 10 20 0))";
    auto m = extract_kicad_sheet(sheet_text(library, placed));
    ASSERT_EQ(m.components.size(), 1u) << c.lib_name;
    EXPECT_EQ(m.components[0].pin_count, c.pins) << c.lib_name;
    expect_box_near(m.components[0].bbox, c.box, c.lib_name);
  }
}

TEST(Extract, LibraryOutlineKinds) {
  auto m = extract_kicad_sheet(sheet_text(
      R"((symbol "L:S" (circle (center 1 1) (radius 2)) (arc (start 0 5) (mid 1 6) (end 2 5)) (circle (center 50 50)) (pin (at 0 0 180) (length 3))))",
      R"((symbol (lib_id "L:S") (at 0 0 0)))"));
  ASSERT_EQ(m.components.size(), 1u);
  // Circle box (-1..3, -1..3), arc points up to y 6, pin to x -3; a circle
  // without a radius adds nothing. Library y is flipped.
  expect_box_near(m.components[0].bbox, {-3, -6, 3, 1}, "outline");
}

// Only "LCSC PN", "LCSC" and "JLCPCB" match, in any case; "LCSC Part" and "LCSC#" are other names,
// so lcsc stays empty and they go to the user fields instead.
TEST(Extract, LcscNameVariantsLastWins) {
  struct Case { const char* props; const char* want; };
  const Case cases[] = {
      {R"((property "LCSC PN" "C1") (property "JLCPCB" "C2"))", "C2"},
      {R"((property "JLCPCB" "C2") (property "lcsc pn" "C1"))", "C1"},
      {R"((property "Lcsc" "C3"))", "C3"},
      {R"((property "LCSC Part" "C4") (property "LCSC#" "C5"))", ""},
  };
  for (const auto& c : cases) {
    auto m = extract_kicad_sheet(sheet_text("", std::string(R"((symbol (lib_id "D:R") (at 0 0) )") + c.props + ")"));
    ASSERT_EQ(m.components.size(), 1u) << c.props;
    EXPECT_EQ(m.components[0].lcsc, c.want) << c.props;
  }
}

// Reference and Value match only in exact case, so "reference" becomes a user field; the last
// "Reference" wins, and an empty Value still fills value.
TEST(Extract, PropertiesExactNamesLaterWins) {
  auto m = extract_kicad_sheet(sheet_text("", R"((symbol (lib_id "D:R") (at 0 0)
  (property "Reference" "R1") (property "reference" "X") (property "Value" "") (property "Reference" "R2")))"));
  ASSERT_EQ(m.components.size(), 1u);
  EXPECT_EQ(m.components[0].reference, "R2");
  EXPECT_EQ(m.components[0].value, "");
}

// Names match in any case (SIM.PARAMS finds Sim.Params), a missing name or the Value's own name
// stays as written, expansion goes one level (X's "${Y}" is not expanded again), and an unclosed
// "${X" is left alone. In the last case 16 copies of 4000 bytes make 64000, within 65536, while a
// 17th would reach 68000.
TEST(Extract, ValueNamingOwnFieldsIsFilledIn) {
  struct Case { const char* props; std::string want; };
  const std::string many(4000, 'x');
  std::string hostile = "(property \"Big\" \"" + many + "\") (property \"Value\" \"";
  for (int i = 0; i < 40; ++i) hostile += "${BIG}";
  hostile += "\")";
  const Case cases[] = {
      {R"((property "Value" "${SIM.PARAMS}") (property "Sim.Params" "c=100u"))", "c=100u"},
      {R"((property "Value" "a ${sim.params} b ${NONE}") (property "Sim.Params" "p"))", "a p b ${NONE}"},
      {R"((property "Value" "${VALUE}"))", "${VALUE}"},
      {R"((property "Value" "${X}") (property "X" "${Y}") (property "Y" "y"))", "${Y}"},
      {R"((property "Value" "${X"))", "${X"},
      // The growth is bounded: 16 of the 40 references fit in 64 KiB.
      {hostile.c_str(), [&] { std::string w; for (int i = 0; i < 16; ++i) w += many; for (int i = 16; i < 40; ++i) w += "${BIG}"; return w; }()},
  };
  for (const auto& c : cases) {
    auto m = extract_kicad_sheet(sheet_text("", std::string(R"((symbol (lib_id "D:R") (at 0 0) (property "Reference" "R1") )") + c.props + ")"));
    ASSERT_EQ(m.components.size(), 1u) << c.props;
    EXPECT_EQ(m.components[0].value, c.want) << std::string(c.props).substr(0, 80);
  }
}

// The view box of one symbol without geometry at (0, 0) and one property.
sheet::BBox label_view(const std::string& property) {
  // The symbol has no library entry, so its body is the fallback square ±2.54 at the origin, ±7.54
  // once the margin is added, which is the `body` box of the cases below.
  auto m = extract_kicad_sheet(sheet_text("", "(symbol (lib_id \"D:R\") (at 0 0) " + property + ")"));
  return view_box_as_box(m.view_box);
}

TEST(Extract, LabelBoxes) {
  const sheet::BBox body{-7.54, -7.54, 7.54, 7.54};  // fallback box plus the margin
  const double w5 = 5 * 1.27 * 0.9 + 1.2;          // 6.915
  // Half the box height, 1.2065 for the default size of 1.27 these cases use; the box is w wide
  // along the text and 2·hh across it.
  const double hh = 1.27 * 0.95;
  struct Case { const char* name; std::string property; sheet::BBox want; };
  // Centred text spans ±w/2 around its x, left justified 0..w, right justified -w..0. An angle
  // within one degree of 90 or 270 (here 270.5) lays the box along y. Two Ω are four bytes but two
  // characters. "hide yes" drops a text while the bare word "hide" does not, and "~", an empty
  // value or a missing at add nothing.
  const Case cases[] = {
      {"centred", R"((property "Value" "ABCDE" (at 100 0 0)))", {-7.54, -7.54, 100 + w5 / 2 + 5, 7.54}},
      {"left", R"((property "Value" "ABCDE" (at 100 0 0) (effects (justify left))))", {-7.54, -7.54, 100 + w5 + 5, 7.54}},
      {"right", R"((property "Value" "ABCDE" (at -100 0 0) (effects (justify right))))", {-100 - w5 - 5, -7.54, 7.54, 7.54}},
      {"vertical", R"((property "Value" "ABCDE" (at 0 100 90)))", {-7.54, -7.54, 7.54, 100 + w5 / 2 + 5}},
      {"vertical 270", R"((property "Value" "ABCDE" (at 100 0 270.5)))", {-7.54, -w5 / 2 - 5, 100 + hh + 5, w5 / 2 + 5}},
      {"size", R"((property "Value" "AB" (at 100 0 0) (effects (font (size 2 2)))))", {-7.54, -7.54, 100 + (2 * 2 * 0.9 + 1.2) / 2 + 5, 7.54}},
      {"characters, not bytes", "(property \"Value\" \"\xCE\xA9\xCE\xA9\" (at 100 0 0))", {-7.54, -7.54, 100 + (2 * 1.27 * 0.9 + 1.2) / 2 + 5, 7.54}},
      {"hidden", R"((property "Value" "ABCDE" (at 100 0 0) (effects (hide yes))))", body},
      {"old-style hidden counts", R"((property "Value" "ABCDE" (at 100 0 0) (effects (font (size 1.27 1.27)) hide)))", {-7.54, -7.54, 100 + w5 / 2 + 5, 7.54}},
      {"tilde", R"((property "Datasheet" "~" (at 100 0 0)))", body},
      {"empty", R"((property "Value" "" (at 100 0 0)))", body},
      {"no at", R"((property "Value" "ABCDE"))", body},
  };
  for (const auto& c : cases) expect_box_near(label_view(c.property), c.want, c.name);
}

TEST(Extract, WiresWidenTheViewBox) {
  // The wire's points span x -20..0 and y 0..300, widened by 5 on each side; the bus point at
  // (900, 900) leaves the box unchanged.
  auto m = extract_kicad_sheet(sheet_text("", "(wire (pts (xy -20 0) (xy 0 0) (xy 0 300)))(bus (pts (xy 900 900)))"));
  expect_box_near(view_box_as_box(m.view_box), {-25, -5, 5, 305}, "wire points");
}

TEST(Extract, ChildSheets) {
  // The first sheet is sized and the second takes the 25.4 default. "Sheet file" without an id
  // matches neither the name nor id 1, so the third is dropped; the fourth lacks a position and
  // the fifth names no file. The view box then runs from (10 - 5, 20 - 5) to (40 + 5, 60 + 5).
  auto m = extract_kicad_sheet(sheet_text("", R"(
(sheet (at 10 20) (size 30 40) (property "Sheetname" "A") (property "Sheetfile" "a.kicad_sch"))
(sheet (at 10 20) (property "Sheetfile" "b.kicad_sch"))
(sheet (at 10 20) (size 5 5) (property "Sheet file" "old.kicad_sch"))
(sheet (size 5 5) (property "Sheetfile" "no_at.kicad_sch"))
(sheet (at 1 2) (property "Sheetfile" ""))
)"));
  ASSERT_EQ(m.sub_sheets.size(), 2u);
  EXPECT_EQ(m.sub_sheets[0].name, "A");
  EXPECT_EQ(m.sub_sheets[0].file, "a.kicad_sch");
  expect_box_near(m.sub_sheets[0].bbox, {10, 20, 40, 60}, "sized");
  EXPECT_EQ(m.sub_sheets[1].name, "");
  expect_box_near(m.sub_sheets[1].bbox, {10, 20, 35.4, 45.4}, "default size");
  expect_box_near(view_box_as_box(m.view_box), {5, 15, 45, 65}, "view box");
}

// Older and translated files name the two sheet properties differently but
// keep their fixed ids: 0 for the name, 1 for the file.
TEST(Extract, ChildSheetsByPropertyId) {
  // The third sheet carries both a "Sheetfile" and an id 1 field; the id is consulted only when
  // the named property is missing or empty.
  auto m = extract_kicad_sheet(sheet_text("", R"(
(sheet (at 0 0) (size 10 10)
  (property "Sheet name" "ampli" (id 0) (at 0 0 0))
  (property "Sheet file" "ampli_ht.kicad_sch" (id 1) (at 0 0 0)))
(sheet (at 0 0) (size 10 10)
  (property "Nom feuille" "xilinx" (id 0))
  (property "Fichier de feuille" "xilinx.kicad_sch" (id 1)))
(sheet (at 0 0) (size 10 10) (property "Sheetname" "new") (property "Other" "x.kicad_sch" (id 1))
  (property "Sheetfile" "new.kicad_sch"))
)"));
  ASSERT_EQ(m.sub_sheets.size(), 3u);
  EXPECT_EQ(m.sub_sheets[0].name, "ampli");
  EXPECT_EQ(m.sub_sheets[0].file, "ampli_ht.kicad_sch");
  EXPECT_EQ(m.sub_sheets[1].name, "xilinx");
  EXPECT_EQ(m.sub_sheets[1].file, "xilinx.kicad_sch");
  EXPECT_EQ(m.sub_sheets[2].file, "new.kicad_sch");  // the named property wins
}

// These texts only have to finish: each check is just that comp_count matches the list, on deep
// nesting, unbalanced closers, random tokens, malformed numbers, unclosed lists and a pin length
// hundreds of digits long.
TEST(Extract, HostileTextsFinish) {
  std::string random_bytes;
  std::mt19937 rng(3);
  // Each character is drawn from the 22 characters of the literal, excluding its terminating NUL;
  // the fixed seed repeats the same text on every run.
  for (int i = 0; i < 200000; ++i) random_bytes += static_cast<char>("(symbol lib_id\"at 1.-)"[rng() % 22]);
  const std::string cases[] = {
      std::string(100000, '('),
      std::string(100000, ')'),
      random_bytes,
      sheet_text("(symbol \"A:B\" (pin (at 1.2.3 - 90)) (rectangle (start - -) (end 1.2.3 4)))",
                 "(symbol (lib_id \"A:B\") (at 1.2.3 -)) (symbol (lib_id \"A:B\") (at 1 2 1.2.3) (property \"V\" \"x\" (at - -)))"),
      "(symbol (lib_id \"A:B\") (at 1 2) (property \"Reference\" \"R(\" (at 1 2 0)) (symbol (lib_id \"A:C\") (at 3 4))",
      "(lib_symbols (symbol \"A:B\" (pin (at 0 0 0) (length 99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999)))) (symbol (lib_id \"A:B\") (at 0 0 0))",
  };
  for (const auto& text : cases) {
    auto m = extract_kicad_sheet(text);
    EXPECT_EQ(m.comp_count, m.components.size());
  }
}

TEST(Extract, NumbersReadLeniently) {
  // "-5 7.5." keeps x = -5 and reads y as 0, so one bad atom does not discard the rest of the
  // position.
  auto m = extract_kicad_sheet(sheet_text("", "(symbol (lib_id \"D:R\") (at 1.2.3 - 90))(symbol (lib_id \"D:R\") (at -5 7.5.))"));
  // An at field is a position whatever its atoms; "1.2.3", "-" and "7.5."
  // are no numbers and read as 0.
  ASSERT_EQ(m.components.size(), 2u);
  EXPECT_EQ(m.components[0].x, 0);
  EXPECT_EQ(m.components[0].y, 0);
  EXPECT_EQ(m.components[1].x, -5);
  EXPECT_EQ(m.components[1].y, 0);
}

// Quoted strings are opaque: a parenthesis or a tag inside a value neither
// opens nor closes anything, and an escaped quote does not end the value.
TEST(Extract, QuotedStringsAreOpaque) {
  auto m = extract_kicad_sheet(sheet_text("", R"((symbol (lib_id "D:R") (at 0 0) (property "Value" "LM(CT") (property "Description" "say \"hi\" (symbol"))
(symbol (lib_id "D:C") (at 5 5) (property "Reference" "C1")))"));
  ASSERT_EQ(m.components.size(), 2u);
  EXPECT_EQ(m.components[0].value, "LM(CT");
  EXPECT_EQ(m.components[0].description, "say \"hi\" (symbol");
  EXPECT_EQ(m.components[1].reference, "C1");
}

// The README of the corpus lists, per KiCad file, the placed symbols and
// those whose lib_id starts with "power:"; the virtual ones among the rest
// are counted on the model.
std::map<std::string, size_t> expected_component_counts(const std::filesystem::path& corpus) {
  // The pattern captures a path under kicad/ or kicad_svg/ with its placed and power symbol
  // counts; FindAndConsume moves the input past each match, and a later line for the same file
  // overwrites the earlier count.
  std::map<std::string, size_t> out;
  const std::string readme = testing::read_file(corpus / "README.md");
  RE2 line(R"(- `(kicad(?:_svg)?/[^`]+\.kicad_sch)` [^\n]*?placed symbols (\d+); lib_id power:\* (\d+))");
  re2::StringPiece input(readme);
  std::string file;
  size_t placed = 0, power = 0;
  while (RE2::FindAndConsume(&input, line, &file, &placed, &power)) out[file] = placed - power;
  // kicad/cynthion/power_supplies.kicad_sch holds the value "TCR2EF115,LM(CT",
  // whose parenthesis once swallowed the 28 symbols written after it.
  return out;
}

// Skipped when no corpus is found. Files are decoded to UTF-8 lossily first, then every component
// box must be finite with ordered corners, the view box width positive, no reference may begin
// with '#', and the count must match the README.
TEST(Corpus, EveryKicadFileExtracts) {
  const auto corpus = testing::corpus_dir();
  if (!corpus) GTEST_SKIP() << "corpus not present";
  const auto expected = expected_component_counts(*corpus);
  size_t files = 0, checked = 0;
  for (const char* sub : {"kicad", "kicad_svg"}) {
    for (const auto& path : testing::corpus_files(sub, ".kicad_sch")) {
      ++files;
      const std::string text = sheet::decode_utf8_lossy(testing::read_file(path));
      const auto m = extract_kicad_sheet(text);
      const std::string rel = std::filesystem::relative(path, *corpus).generic_string();
      EXPECT_EQ(m.comp_count, m.components.size()) << rel;
      for (const auto& c : m.components) {
        EXPECT_TRUE(std::isfinite(c.bbox.x0) && std::isfinite(c.bbox.y0) && std::isfinite(c.bbox.x1) &&
                    std::isfinite(c.bbox.y1))
            << rel << " " << c.reference;
        EXPECT_LE(c.bbox.x0, c.bbox.x1) << rel << " " << c.reference;
        EXPECT_LE(c.bbox.y0, c.bbox.y1) << rel << " " << c.reference;
      }
      EXPECT_TRUE(std::isfinite(m.view_box.w) && m.view_box.w > 0) << rel;
      for (const auto& c : m.components) EXPECT_FALSE(c.reference.starts_with('#')) << rel;
      if (auto it = expected.find(rel); it != expected.end()) {
        size_t virtual_parts = 0;
        // The document is parsed again to count references beginning with '#' among placed symbols
        // that pass the same filter as read_components: positioned, with a lib_id not starting
        // with "power:".
        for (const auto& s : kicad_doc::build_document(text).symbols) {
          const kicad_doc::Field* ref = kicad_doc::find_field(s.fields, "Reference");
          virtual_parts += s.has_at && !s.lib_id.empty() && !s.lib_id.starts_with("power:") &&
                           ref && ref->value.starts_with('#');
        }
        EXPECT_EQ(m.components.size(), it->second - virtual_parts) << rel;
        ++checked;
      }
    }
  }
  EXPECT_GT(files, 0u);
  // A corpus file without a README line fails here, so the count check above cannot be silently
  // skipped for new files.
  EXPECT_EQ(checked, files) << "every corpus file has its counts in the README";
}

}  // namespace
}  // namespace vexo::kicad_meta
