/*
 * Tests build_document on one sheet text that holds every item in both the KiCad 6 and KiCad 8/9
 * spellings. It also checks that missing or malformed text gives default values instead of
 * failing, and that extreme nesting, unclosed strings, overflowing numbers and raw bytes still
 * produce a Document. Further tests cover bare fragments without the kicad_sch wrapper, the
 * Library lookup order, a corpus count of placed symbols, and expand_variables, whose output
 * growth is capped at kMaxExpansion.
 */
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "kicad_doc/kicad_doc.h"
#include "kicad_doc/text_vars.h"
#include "sheet/text.h"
#include "testing.h"

namespace vexo::kicad_doc {
namespace {

// One of every item, in the forms of KiCad 6 (bare flags, ids, convert) and
// of KiCad 8/9 ((hide yes), body_style, quoted image data).
constexpr std::string_view kSheet = R"((kicad_sch (version 20231120) (generator "eeschema")
  (uuid "root-uuid")
  (paper "User" 297.5 210 portrait)
  (title_block (title "Board \"A\"") (date "2024-01-02") (rev "3") (company "Co")
    (comment 1 "first") (comment 9 "ninth") (comment 12 "ignored"))
  (lib_symbols
    (symbol "Lib:U" (pin_numbers hide) (pin_names (offset 0.3) (hide yes)) (in_bom no) (power)
      (property "Reference" "U" (id 0) (at 0 5 0) (effects (font (size 1.5 1.2)) hide))
      (rectangle (start -1 -1) (end 1 1) (stroke (width 0.2) (type dash) (color 10 20 30 0.5)) (fill (type background)))
      (symbol "U_1_1"
        (circle (center 0 0) (radius 2) (stroke (width 0)) (fill (type outline)))
        (arc (start 1 0) (mid 0 1) (end -1 0))
        (arc (start 1 0) (end -1 0))
        (polyline (pts (xy 0 0) (xy 1 1) (xy 2 0)))
        (bezier (pts (xy 0 0) (xy 1 1) (xy 2 1) (xy 3 0)))
        (text "T~{x}" (at 1 2 90) (effects (font (size 2 2) bold italic) (justify left top mirror)))
        (text_box "box" (at 0 0 0) (size 4 2) (fill (type color) (color 255 0 0 1)))
        (pin input inverted_clock (at 0 3.81 270) (length 1.27) hide
          (name "CLK" (effects (font (size 1 1))))
          (number "7" (effects (font (size 0.8 0.8))))))
      (symbol "U_2_2" (pin power_in line (at 5 0 180) (length 2.54) (hide yes) (name "VCC") (number "8"))))
    (symbol "Lib:U_Alt" (extends "Lib:U")))
  (symbol (lib_name "U_Alt") (lib_id "Lib:U") (at 10 20 90) (mirror y) (unit 2) (convert 2)
    (in_bom yes) (on_board no) (dnp yes) (uuid "sym-uuid")
    (property "Reference" "U1" (at 12 20 0) (effects (font (size 1.27 1.27) (bold yes)) (justify right bottom) (hide yes)))
    (property "Value" "(odd) \"v\"" (at 12 22 0) (hide yes) (effects (font (size 1.27 1.27))))
    (instances (project "proj" (path "/root-uuid" (reference "U1") (unit 2)))))
  (wire (pts (xy 0 0) (xy 10 0)) (stroke (width 0.3) (type dot)) (uuid "w1"))
  (bus (pts (xy 0 5) (xy 10 5)))
  (bus_entry (at 10 5) (size 2.54 2.54) (stroke (width 0)))
  (junction (at 10 0) (diameter 1.2) (color 0 0 255 1))
  (no_connect (at 3 4))
  (label "L1" (at 1 2 180) (effects (font (size 1.27 1.27)) (justify left bottom)))
  (global_label "G{slash}1" (shape input) (at 5 6 0)
    (property "Intersheetrefs" "${INTERSHEET_REFS}" (at 9 6 0) (effects (font (size 1 1)) hide)))
  (hierarchical_label "H" (shape output) (at 7 8 270))
  (directive_label "D" (shape dot) (length 2.54) (at 1 1 0))
  (sheet (at 50 60) (size 30 20) (stroke (width 0.1) (type solid)) (fill (color 1 2 3 0.4))
    (uuid "sh-uuid")
    (property "Sheetname" "Child" (at 50 59 0))
    (property "Sheetfile" "child.kicad_sch" (at 50 81 0))
    (pin "IN" input (at 50 65 180) (effects (font (size 1.27 1.27)) (justify left)))
    (instances (project "proj" (path "/root-uuid" (page "2")))))
  (text "free\ntext" (at 100 100 0) (effects (font (size 2 2) italic)))
  (text_box "tb" (start 1 2) (end 5 8) (stroke (width 0.2)))
  (polyline (pts (xy 0 0) (xy 5 5)) (stroke (width 0.5) (type dash_dot)))
  (rectangle (start 0 0) (end 5 5))
  (image (at 20 30) (scale 2) (data "iVBOR" "w0KG"))
  (image (at 1 1) (data iVBOR w0KG))
  (sheet_instances (path "/" (page "1")))
  (symbol_instances (path "/sym-uuid" (reference "U1") (unit 2) (value "v") (footprint "fp"))))";

// Walks the parsed Document in the order kSheet lists its items; each expectation pins one
// attribute of one spelling, so a failure points straight at the form that broke.
TEST(BuildDocument, ReadsEveryItem) {
  const Document d = build_document(kSheet);
  EXPECT_EQ(d.version, 20231120);
  EXPECT_EQ(d.generator, "eeschema");
  EXPECT_EQ(d.uuid, "root-uuid");
  EXPECT_EQ(d.paper.size, "User");
  EXPECT_EQ(d.paper.width, 297.5);
  EXPECT_EQ(d.paper.height, 210);
  EXPECT_TRUE(d.paper.portrait);
  EXPECT_EQ(d.title_block.title, "Board \"A\"");
  EXPECT_EQ(d.title_block.rev, "3");
  // Comment numbers are one-based in the file: (comment 1) lands at index 0 and (comment 9) at
  // index 8.
  EXPECT_EQ(d.title_block.comments[0], "first");
  EXPECT_EQ(d.title_block.comments[8], "ninth");

  ASSERT_EQ(d.lib_symbols.size(), 2u);
  const LibSymbol& u = d.lib_symbols[0];
  EXPECT_EQ(u.name, "Lib:U");
  EXPECT_TRUE(u.power);
  EXPECT_TRUE(u.pin_numbers_hide);
  EXPECT_TRUE(u.pin_names_hide);
  EXPECT_EQ(u.pin_names_offset, 0.3);
  EXPECT_FALSE(u.in_bom);
  ASSERT_EQ(u.fields.size(), 1u);
  EXPECT_TRUE(u.fields[0].effects.hide);
  // hide_bare_only records that the hide came from the bare KiCad 6 `hide` flag inside effects;
  // the (hide yes) form at the placed symbol leaves it false.
  EXPECT_TRUE(u.fields[0].effects.hide_bare_only);
  EXPECT_EQ(u.fields[0].effects.size_h, 1.5);
  EXPECT_EQ(u.fields[0].effects.size_w, 1.2);
  // The alias keeps only the name it extends, exactly as written; this test does not check any
  // merging with the base symbol.
  EXPECT_EQ(d.lib_symbols[1].extends, "Lib:U");

  // Items written directly in the symbol lead as unit 0; then the units.
  ASSERT_EQ(u.units.size(), 3u);
  // The rectangle written directly inside "Lib:U" forms this leading unit 0, ahead of the named
  // sub-symbols.
  EXPECT_EQ(u.units[0].unit, 0);
  ASSERT_EQ(u.units[0].graphics.size(), 1u);
  const Graphic& rect = u.units[0].graphics[0];
  EXPECT_EQ(rect.kind, Graphic::Kind::kRectangle);
  EXPECT_EQ(rect.stroke.width, 0.2);
  EXPECT_EQ(rect.stroke.type, StrokeType::kDash);
  EXPECT_TRUE(rect.stroke.color.set);
  EXPECT_EQ(rect.stroke.color.b, 30);
  EXPECT_EQ(rect.fill.type, FillType::kBackground);
  // The sub-symbol names U_1_1 and U_2_2 pair with unit 1 / body style 1 and unit 2 / body style 2
  // in the expectations below.
  EXPECT_EQ(u.units[1].name, "U_1_1");
  EXPECT_EQ(u.units[1].unit, 1);
  EXPECT_EQ(u.units[1].body_style, 1);
  EXPECT_EQ(u.units[2].unit, 2);
  EXPECT_EQ(u.units[2].body_style, 2);

  // The arc without a mid point is not kept.
  const auto& g = u.units[1].graphics;
  // Seven items are written in U_1_1 but only six are kept because the mid-less arc is dropped, so
  // g[2] is the three-point polyline, not an arc.
  ASSERT_EQ(g.size(), 6u);
  EXPECT_EQ(g[0].kind, Graphic::Kind::kCircle);
  EXPECT_EQ(g[0].radius, 2);
  EXPECT_EQ(g[0].fill.type, FillType::kOutline);
  EXPECT_EQ(g[1].kind, Graphic::Kind::kArc);
  // points[1] of the kept arc is its mid point (0 1), hence y is 1.
  EXPECT_EQ(g[1].points[1].y, 1);
  EXPECT_EQ(g[2].points.size(), 3u);
  EXPECT_EQ(g[3].kind, Graphic::Kind::kBezier);
  EXPECT_EQ(g[3].points.size(), 4u);
  EXPECT_EQ(g[4].kind, Graphic::Kind::kText);
  // Text is kept raw: the "~{x}" markup is not interpreted at parse time.
  EXPECT_EQ(g[4].text, "T~{x}");
  EXPECT_EQ(g[4].angle, 90);
  EXPECT_TRUE(g[4].effects.bold);
  EXPECT_TRUE(g[4].effects.italic);
  EXPECT_EQ(g[4].effects.h, HJustify::kLeft);
  EXPECT_EQ(g[4].effects.v, VJustify::kTop);
  EXPECT_TRUE(g[4].effects.mirror);
  EXPECT_EQ(g[5].kind, Graphic::Kind::kTextBox);
  // With (at 0 0) and (size 4 2), the second corner's x is 0 + 4 = 4.
  EXPECT_EQ(g[5].points[1].x, 4);
  EXPECT_EQ(g[5].fill.type, FillType::kColor);
  EXPECT_EQ(g[5].fill.color.r, 255);

  ASSERT_EQ(u.units[1].pins.size(), 1u);
  const Pin& clk = u.units[1].pins[0];
  EXPECT_EQ(clk.electrical_type, "input");
  EXPECT_EQ(clk.shape, PinShape::kInvertedClock);
  EXPECT_EQ(clk.at.y, 3.81);
  EXPECT_EQ(clk.angle, 270);
  EXPECT_EQ(clk.length, 1.27);
  EXPECT_TRUE(clk.hide);
  EXPECT_EQ(clk.name, "CLK");
  EXPECT_EQ(clk.number, "7");
  EXPECT_EQ(clk.number_effects.size_h, 0.8);
  // This pin uses the KiCad 8/9 (hide yes) form, while CLK uses the bare flag; both must set hide.
  EXPECT_TRUE(u.units[2].pins[0].hide);  // (hide yes)

  ASSERT_EQ(d.symbols.size(), 1u);
  const PlacedSymbol& s = d.symbols[0];
  EXPECT_EQ(s.lib_id, "Lib:U");
  // lib_name is stored apart from lib_id so that Library::find can try it first.
  EXPECT_EQ(s.lib_name, "U_Alt");
  EXPECT_TRUE(s.has_at);
  EXPECT_EQ(s.placement.x, 10);
  EXPECT_EQ(s.placement.angle, 90);
  EXPECT_EQ(s.placement.mirror, Mirror::kY);
  EXPECT_EQ(s.unit, 2);
  // The KiCad 6 `convert` keyword fills the same body_style field as the newer spelling.
  EXPECT_EQ(s.body_style, 2);
  EXPECT_FALSE(s.on_board);
  EXPECT_TRUE(s.dnp);
  EXPECT_EQ(s.uuid, "sym-uuid");
  ASSERT_EQ(s.fields.size(), 2u);
  EXPECT_EQ(s.fields[0].effects.h, HJustify::kRight);
  EXPECT_EQ(s.fields[0].effects.v, VJustify::kBottom);
  EXPECT_TRUE(s.fields[0].effects.bold);
  EXPECT_TRUE(s.fields[0].effects.hide);
  // Hidden via (hide yes) inside effects, so hide_bare_only stays false.
  EXPECT_FALSE(s.fields[0].effects.hide_bare_only);
  // Parentheses inside a quoted string are text, and the \" escapes come back as plain quote
  // characters.
  EXPECT_EQ(s.fields[1].value, "(odd) \"v\"");
  EXPECT_TRUE(s.fields[1].effects.hide);  // property-level (hide yes)
  ASSERT_EQ(s.instances.size(), 1u);
  EXPECT_EQ(s.instances[0].project, "proj");
  EXPECT_EQ(s.instances[0].path, "/root-uuid");
  EXPECT_EQ(s.instances[0].reference, "U1");
  EXPECT_EQ(s.instances[0].unit, 2);
  // Parsing alone leaves pin_nets empty.
  EXPECT_TRUE(s.pin_nets.empty());

  ASSERT_EQ(d.wires.size(), 1u);
  EXPECT_EQ(d.wires[0].points.size(), 2u);
  EXPECT_EQ(d.wires[0].stroke.type, StrokeType::kDot);
  EXPECT_EQ(d.wires[0].uuid, "w1");
  EXPECT_EQ(d.buses.size(), 1u);
  ASSERT_EQ(d.bus_entries.size(), 1u);
  EXPECT_EQ(d.bus_entries[0].size.x, 2.54);
  ASSERT_EQ(d.junctions.size(), 1u);
  EXPECT_EQ(d.junctions[0].diameter, 1.2);
  EXPECT_EQ(d.junctions[0].color.b, 255);
  ASSERT_EQ(d.no_connects.size(), 1u);
  EXPECT_EQ(d.no_connects[0].at.y, 4);

  // All four label keywords land in one vector in file order, told apart by kind.
  ASSERT_EQ(d.labels.size(), 4u);
  EXPECT_EQ(d.labels[0].kind, LabelKind::kLocal);
  EXPECT_EQ(d.labels[0].angle, 180);
  EXPECT_EQ(d.labels[1].kind, LabelKind::kGlobal);
  // Like symbol text, label text keeps the "{slash}" markup unexpanded.
  EXPECT_EQ(d.labels[1].text, "G{slash}1");
  EXPECT_EQ(d.labels[1].shape, "input");
  ASSERT_EQ(d.labels[1].fields.size(), 1u);
  EXPECT_EQ(d.labels[1].fields[0].name, "Intersheetrefs");
  EXPECT_EQ(d.labels[2].kind, LabelKind::kHierarchical);
  EXPECT_EQ(d.labels[3].kind, LabelKind::kDirective);
  EXPECT_EQ(d.labels[3].length, 2.54);

  ASSERT_EQ(d.sheets.size(), 1u);
  const ChildSheet& sh = d.sheets[0];
  EXPECT_EQ(sh.size.x, 30);
  EXPECT_TRUE(sh.has_size);
  EXPECT_EQ(sh.stroke.type, StrokeType::kSolid);
  EXPECT_EQ(sh.fill.color.a, 0.4);
  // find_field returns a pointer; it is dereferenced without a check because the sheet always
  // writes Sheetfile here.
  EXPECT_EQ(find_field(sh.fields, "Sheetfile")->value, "child.kicad_sch");
  ASSERT_EQ(sh.pins.size(), 1u);
  EXPECT_EQ(sh.pins[0].shape, "input");
  EXPECT_EQ(sh.pins[0].angle, 180);
  ASSERT_EQ(sh.instances.size(), 1u);
  EXPECT_EQ(sh.instances[0].page, "2");

  ASSERT_EQ(d.texts.size(), 1u);
  // kSheet is a raw string, so the file holds backslash-n; the parser turns that escape into a
  // real newline.
  EXPECT_EQ(d.texts[0].text, "free\ntext");
  EXPECT_TRUE(d.texts[0].effects.italic);
  ASSERT_EQ(d.text_boxes.size(), 1u);
  // Size is derived from the corners: (end 5 8) minus (start 1 2) gives a height of 8 - 2 = 6.
  EXPECT_EQ(d.text_boxes[0].size.y, 6);
  // Only the top-level polyline and rectangle land here; library graphics stay inside their units.
  ASSERT_EQ(d.graphics.size(), 2u);
  EXPECT_EQ(d.graphics[0].stroke.type, StrokeType::kDashDot);
  ASSERT_EQ(d.images.size(), 2u);
  EXPECT_EQ(d.images[0].scale, 2);
  // Image data split over several strings is joined in order, whether the pieces are quoted or
  // bare, so both images read the same.
  EXPECT_EQ(d.images[0].data, "iVBORw0KG");
  EXPECT_EQ(d.images[1].data, "iVBORw0KG");
  ASSERT_EQ(d.sheet_instances.size(), 1u);
  EXPECT_EQ(d.sheet_instances[0].page, "1");
  ASSERT_EQ(d.symbol_instances.size(), 1u);
  EXPECT_EQ(d.symbol_instances[0].footprint, "fp");
}

// Each input is empty, not an S-expression, unclosed, full of empty items, full of bad numbers, or
// made of unbalanced quotes; placed symbols that survive must keep their defaults and no library
// symbols may appear.
TEST(BuildDocument, AbsentThingsAreDefaults) {
  for (std::string_view text : {"", "garbage", "(kicad_sch", "(kicad_sch (symbol) (wire) (label) (sheet (pin)))",
                                "(kicad_sch (symbol (at x y z) (unit 1e99) (mirror)))", ")))(((\"", "(\"(\""}) {
    const Document d = build_document(text);
    for (const auto& s : d.symbols) {
      // The default unit of 1 holds even for (unit 1e99), which does not fit an int.
      EXPECT_EQ(s.unit, 1) << text;
      EXPECT_EQ(s.placement.x, 0) << text;
      EXPECT_EQ(s.placement.mirror, Mirror::kNone) << text;
    }
    EXPECT_TRUE(d.lib_symbols.empty()) << text;
  }
}

TEST(BuildDocument, HostileTextsEndInADocument) {
  // One million unclosed parentheses follow the lib_id; the symbol and the name read before them
  // must survive.
  const std::string deep = "(kicad_sch (symbol (lib_id \"a:b\") " + std::string(1000000, '(') + "x";
  const Document nested = build_document(deep);
  ASSERT_EQ(nested.symbols.size(), 1u);
  EXPECT_EQ(nested.symbols[0].lib_id, "a:b");

  // The label's string is never closed, so it runs to the end of input and swallows "(at 1 2)))";
  // the label therefore has no position.
  const Document unterminated = build_document("(kicad_sch (wire (pts (xy 1 2) (xy 3 4))) (label \"open (at 1 2)))");
  EXPECT_EQ(unterminated.wires.size(), 1u);
  ASSERT_EQ(unterminated.labels.size(), 1u);
  EXPECT_EQ(unterminated.labels[0].text, "open (at 1 2)))");
  EXPECT_FALSE(unterminated.labels[0].has_at);

  // The length-64 constructor keeps the embedded NUL, which a C-string constructor would treat as
  // the end; 1e999 overflows a double to plus or minus infinity.
  const Document huge = build_document(std::string("(kicad_sch (junction (at 1e999 -1e999)) (text \"\0\xff\xfe\" (at 1 1 0)))", 64));
  ASSERT_EQ(huge.junctions.size(), 1u);
  EXPECT_EQ(huge.junctions[0].at.x, std::numeric_limits<double>::infinity());
  EXPECT_EQ(huge.junctions[0].at.y, -std::numeric_limits<double>::infinity());
  ASSERT_EQ(huge.texts.size(), 1u);
  EXPECT_EQ(huge.texts[0].text, std::string("\0\xff\xfe", 3));  // bytes kept as written
}

TEST(BuildDocument, FragmentsReadAsIfInsideTheFile) {
  // Top-level items with no kicad_sch wrapper still fill the document.
  const Document d = build_document("(symbol (lib_id \"a:b\") (at 1 2)) (wire (pts (xy 0 0) (xy 1 1)))");
  ASSERT_EQ(d.symbols.size(), 1u);
  EXPECT_EQ(d.symbols[0].lib_id, "a:b");
  EXPECT_EQ(d.wires.size(), 1u);
}

TEST(Library, LibNameThenLibIdThenShortName) {
  std::vector<LibSymbol> lib(4);
  lib[0].name = "Lib:R_1";
  lib[1].name = "Lib:R";
  lib[2].name = "R_Alt";
  lib[3].name = "Lib:C_1";
  const Library library(lib);
  // want is the expected result of find (with the short-name fallback), and exact is the expected
  // result of find_exact.
  struct Case { const char* lib_id; const char* lib_name; const LibSymbol* want; const LibSymbol* exact; };
  const Case cases[] = {
      {"Lib:R", "", &lib[1], &lib[1]},
      {"Lib:R", "R_Alt", &lib[2], &lib[2]},      // lib_name honoured
      {"Lib:R", "Missing", &lib[1], &lib[1]},    // unknown lib_name: lib_id as before
      {"Lib:C", "", &lib[3], nullptr},           // short name only
      {"Other:X", "", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    PlacedSymbol p;
    p.lib_id = c.lib_id;
    p.lib_name = c.lib_name;
    EXPECT_EQ(library.find(p), c.want) << c.lib_id << " " << c.lib_name;
    EXPECT_EQ(library.find_exact(p), c.exact) << c.lib_id << " " << c.lib_name;
  }
}

// Counts only non-power symbols, so power flags on the sheet do not affect the expected total.
TEST(BuildDocument, RealSheetsKeepEveryPlacedSymbol) {
  // The corpus counts of placed symbols made with an S-expression parse.
  for (const auto& path : testing::corpus_files("kicad/cynthion", "power_supplies.kicad_sch")) {
    // The file is decoded lossily to UTF-8 before parsing, so bad bytes cannot stop the read.
    const std::string text = sheet::decode_utf8_lossy(testing::read_file(path));
    const Document d = build_document(text);
    size_t parts = 0;
    for (const auto& s : d.symbols) parts += !s.lib_id.starts_with("power:");
    EXPECT_EQ(parts, 58u);
  }
}

TEST(TextVars, KnownNamesReplacedOthersKeptGrowthBounded) {
  auto lookup = [](std::string_view name, std::string& value) {
    if (name != "TITLE") return false;
    value = "Board";
    return true;
  };
  struct Case {
    const char* text;
    const char* want;
  };
  // An unknown name, an unclosed "${", and the nested "${${TITLE}}" are each left exactly as
  // written; only a whole known reference is replaced.
  const Case cases[] = {
      {"${TITLE} v1", "Board v1"},
      {"${UNKNOWN}", "${UNKNOWN}"},
      {"${TITLE", "${TITLE"},
      {"a${${TITLE}}", "a${${TITLE}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_variables(c.text, lookup), c.want) << c.text;

  // A text repeating a long variable stops growing.
  const std::string long_value(100000, 'x');
  std::string many;
  // Without a cap, 1000 references to a 100000-character value would expand to about 100 million
  // characters.
  for (int i = 0; i < 1000; ++i) many += "${V}";
  const std::string expanded = expand_variables(many, [&](std::string_view, std::string& v) {
    v = long_value;
    return true;
  });
  EXPECT_LE(expanded.size(), many.size() + kMaxExpansion);
}


}  // namespace
}  // namespace vexo::kicad_doc
