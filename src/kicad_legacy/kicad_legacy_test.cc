// The legacy reader on a small hand-written sheet and cache that hold one
// of each record, and on damaged texts.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "kicad_doc/placement.h"
#include "kicad_legacy/kicad_legacy.h"
#include "kicad_legacy/lines.h"
#include "testing.h"

namespace vexo::kicad_legacy {
namespace {

namespace fs = std::filesystem;
using kicad_doc::Document;

const fs::path kTestdata = testing::source_dir() / "src/kicad_legacy/testdata";

FileLoader fixture_loader() {
  return [](const std::string& name) -> std::optional<std::string> {
    // Serves only the cache name cache_candidates derives from "mini.sch"; every other name loads
    // nothing, as an absent file would.
    if (name != "mini-cache.lib") return std::nullopt;
    return testing::read_file(kTestdata / name);
  };
}

LegacySheet read_mini() {
  // The name "mini.sch" matters: its stem gives the candidate "mini-cache.lib" even if the header
  // listed no cache.
  return read_schematic(testing::read_file(kTestdata / "mini.sch"), fixture_loader(), "mini.sch");
}

void expect_near(kicad_doc::Point got, kicad_doc::Point want) {
  // Positions are compared per coordinate in millimetres, to 1e-9.
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
}

TEST(LegacySheet, HeaderTitleBlockAndPaper) {
  const Document doc = read_mini().doc;
  EXPECT_EQ(doc.paper.size, "User");
  // 203.2 × 152.4 mm is 8000 × 6000 mils at 0.0254 mm per mil.
  EXPECT_NEAR(doc.paper.width, 203.2, 1e-9);
  EXPECT_NEAR(doc.paper.height, 152.4, 1e-9);
  EXPECT_TRUE(doc.paper.portrait);
  EXPECT_EQ(doc.title_block.title, "Mini \"legacy\" sheet");
  EXPECT_EQ(doc.title_block.rev, "B");
  EXPECT_EQ(doc.title_block.company, "Vexo");
  EXPECT_EQ(doc.title_block.comments[0], "first");
  // Index 8 holds the ninth comment, so the title block keeps nine comment slots.
  EXPECT_EQ(doc.title_block.comments[8], "ninth");
  EXPECT_EQ(doc.uuid, kLegacyRootUuid);
}

// The orientation matrix becomes a placement whose transform puts pins
// where KiCad 5 put them, and field positions (written as if the symbol
// were not turned) are turned with it.
TEST(LegacySheet, PlacedSymbolFollowsTheOrientationMatrix) {
  const LegacySheet read = read_mini();
  ASSERT_EQ(read.doc.symbols.size(), 3u);
  const kicad_doc::PlacedSymbol& r1 = read.doc.symbols[0];
  EXPECT_EQ(r1.lib_id, "Device:R");
  // The U line's timestamp fills the last group of the identifier, lower-cased and zero-padded to
  // twelve digits.
  EXPECT_EQ(r1.uuid, "00000000-0000-0000-0000-00005a1b2c3d");
  // Matrix 0 1 1 0: library (0, 150) mils lands at (+150, 0) from the origin.
  expect_near(kicad_doc::place_point(r1.placement, {0, 3.81}), {25.4 + 3.81, 50.8});
  ASSERT_GE(r1.fields.size(), 5u);
  EXPECT_EQ(r1.fields[0].name, "Reference");
  // Expected values are already turned by the matrix about the placement origin, as read_component
  // moves each field after reading.
  expect_near(r1.fields[0].at, {1046 * kMilToMm, 2070 * kMilToMm});
  EXPECT_EQ(r1.fields[2].name, "Footprint");
  EXPECT_TRUE(r1.fields[2].effects.hide);
  // A V orientation word reads as 90 degrees.
  EXPECT_EQ(r1.fields[2].angle, 90);
  // Field number 4 has no fixed name, so the name written at the end of its F line is used.
  EXPECT_EQ(r1.fields[4].name, "LCSC");
  EXPECT_EQ(r1.fields[4].value, "C25804");
  ASSERT_EQ(r1.instances.size(), 1u);
  // An AR path holding only the symbol's own timestamp reduces to the root path, since instance_of
  // drops the last part.
  EXPECT_EQ(r1.instances[0].path, "/" + std::string(kLegacyRootUuid));
  EXPECT_EQ(r1.instances[0].reference, "R1");
  const kicad_doc::PlacedSymbol& u9 = read.doc.symbols[2];
  EXPECT_EQ(u9.unit, 2);
  // The legacy "~" overbar in the value becomes "~{…}" markup.
  EXPECT_EQ(kicad_doc::find_field(u9.fields, "Value")->value, "~{RST} chip");
}

TEST(LegacySheet, WiringLabelsTextsSheetsAndImages) {
  const Document doc = read_mini().doc;
  ASSERT_EQ(doc.wires.size(), 1u);
  expect_near(doc.wires[0].points[1], {25.4, 63.5});
  ASSERT_EQ(doc.buses.size(), 1u);
  ASSERT_EQ(doc.graphics.size(), 1u);
  EXPECT_EQ(doc.graphics[0].stroke.type, kicad_doc::StrokeType::kDash);
  ASSERT_EQ(doc.bus_entries.size(), 1u);
  // A bus entry size of 100 mils by -100 mils is 2.54 by -2.54 mm.
  expect_near(doc.bus_entries[0].size, {2.54, -2.54});
  EXPECT_EQ(doc.junctions.size(), 1u);
  EXPECT_EQ(doc.no_connects.size(), 1u);

  ASSERT_EQ(doc.labels.size(), 3u);
  EXPECT_EQ(doc.labels[0].kind, kicad_doc::LabelKind::kLocal);
  EXPECT_EQ(doc.labels[0].text, "~{RESET}");
  EXPECT_EQ(doc.labels[0].angle, 0);
  EXPECT_EQ(doc.labels[1].kind, kicad_doc::LabelKind::kGlobal);
  EXPECT_EQ(doc.labels[1].shape, "input");
  EXPECT_EQ(doc.labels[1].angle, 180);  // spin 0 of a global label reads leftwards
  EXPECT_TRUE(doc.labels[1].effects.bold);
  EXPECT_EQ(doc.labels[2].kind, kicad_doc::LabelKind::kHierarchical);
  EXPECT_EQ(doc.labels[2].shape, "output");
  EXPECT_EQ(doc.labels[2].angle, 0);
  EXPECT_TRUE(doc.labels[2].effects.italic);

  ASSERT_EQ(doc.texts.size(), 1u);
  // A multi-line text reads with "\n" between its lines; size 1.524 mm is 60 mils.
  EXPECT_EQ(doc.texts[0].text, "line one\nline two");
  EXPECT_NEAR(doc.texts[0].effects.size_h, 1.524, 1e-9);

  ASSERT_EQ(doc.sheets.size(), 1u);
  const kicad_doc::ChildSheet& sheet = doc.sheets[0];
  // Sheet position (127, 76.2) mm and size (25.4, 12.7) mm are (5000, 3000) and (1000, 500) mils.
  expect_near(sheet.at, {127, 76.2});
  expect_near(sheet.size, {25.4, 12.7});
  EXPECT_EQ(sheet.uuid, "00000000-0000-0000-0000-00005623625a");
  ASSERT_EQ(sheet.fields.size(), 2u);
  EXPECT_EQ(sheet.fields[0].name, "Sheetname");
  // Commas, ampersands and spaces inside the quoted names survive whole.
  EXPECT_EQ(sheet.fields[0].value, "Child, one");
  EXPECT_EQ(sheet.fields[1].name, "Sheetfile");
  EXPECT_EQ(sheet.fields[1].value, "child & co .sch");
  ASSERT_EQ(sheet.pins.size(), 2u);
  EXPECT_EQ(sheet.pins[0].shape, "input");
  EXPECT_EQ(sheet.pins[0].angle, 180);
  EXPECT_EQ(sheet.pins[1].name, "~{OE}");
  EXPECT_EQ(sheet.pins[1].angle, 0);

  ASSERT_EQ(doc.images.size(), 1u);
  // Image data is kept as the written text, not decoded.
  EXPECT_EQ(doc.images[0].data, "iVBORw0KGgo=");
}

// Every placed lib_id gets a library symbol under its own name: the
// cache's flattened entry, or KiCad's box for one the cache lacks.
TEST(LegacySheet, SymbolsComeFromTheCacheOrBecomeBoxes) {
  const LegacySheet read = read_mini();
  // exact looks symbols up by the placed lib_id, which attach_symbols gives each copy in place of
  // the cache's flattened name.
  const kicad_doc::Library library(read.doc.lib_symbols);
  const kicad_doc::LibSymbol* r = library.exact("Device:R");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->units.size(), 2u);  // the body (every unit) and the pins (unit 1)
  EXPECT_EQ(r->units[1].pins.size(), 2u);
  const kicad_doc::LibSymbol* gnd = library.exact("power:GND");
  ASSERT_TRUE(gnd);
  EXPECT_TRUE(gnd->power);
  // A lib_id the cache lacks still gets an entry: unknown_symbol's one unit, a rectangle first.
  const kicad_doc::LibSymbol* missing = library.exact("Lib:Missing");
  ASSERT_TRUE(missing);
  ASSERT_EQ(missing->units.size(), 1u);
  EXPECT_EQ(missing->units[0].graphics.front().kind, kicad_doc::Graphic::Kind::kRectangle);
  ASSERT_EQ(read.warnings.size(), 1u);
  // The warning carries the lib_id and the placed reference in parentheses, in the form
  // attach_symbols writes.
  EXPECT_NE(read.warnings[0].find("Lib:Missing (U9)"), std::string::npos) << read.warnings[0];
}

TEST(LegacySheet, LookupOrderAndMissingCache) {
  const std::string cache =
      "EESchema-LIBRARY Version 2.4\n"
      "DEF A:B 1 0 0 Y Y 1 F N\nENDDEF\nDEF A_B 2 0 0 Y Y 1 F N\nENDDEF\n"
      "DEF A_C 3 0 0 Y Y 1 F N\nENDDEF\nDEF D 4 0 0 Y Y 1 F N\nENDDEF\n";
  const FileLoader loader = [&](const std::string& name) -> std::optional<std::string> {
    return name == "proj-cache.lib" ? std::optional<std::string>(cache) : std::nullopt;
  };
  struct Case {
    const char* lib_id;
    const char* prefix;  // the cache entry found, by its DEF reference
  };
  // cache_names tries the exact id, then ":" and "/" flattened to "_", then the part after the
  // colon: "A:B" meets the exact entry before "A_B", "A:C" only the flattened "A_C", "X:D" falls
  // through to "D", and "D" has no colon so only "D" is tried.
  const Case cases[] = {{"A:B", "1"}, {"A:C", "3"}, {"X:D", "4"}, {"D", "4"}};
  for (const Case& c : cases) {
    const std::string sheet = std::string("EESchema Schematic File Version 4\n$Comp\nL ") + c.lib_id +
                              " R1\nU 1 1 1\nP 0 0\n$EndComp\n";
    // With no LIBS header line, "dir/proj.sch" yields the single candidate "proj-cache.lib" from
    // its stem.
    const LegacySheet read = read_schematic(sheet, loader, "dir/proj.sch");
    ASSERT_EQ(read.doc.lib_symbols.size(), 1u) << c.lib_id;
    EXPECT_EQ(read.doc.lib_symbols[0].name, c.lib_id);
    EXPECT_TRUE(read.warnings.empty()) << c.lib_id;
  }
  // A sheet whose cache is nowhere: one line that names the expected file.
  const LegacySheet lost = read_schematic(testing::read_file(kTestdata / "mini.sch"), nullptr, "mini.sch");
  ASSERT_EQ(lost.warnings.size(), 1u);
  EXPECT_NE(lost.warnings[0].find("mini-cache.lib"), std::string::npos) << lost.warnings[0];
  // Each of the three distinct lib_ids of mini.sch still gets a box.
  EXPECT_EQ(lost.doc.lib_symbols.size(), 3u);
}

// KiCad 5 joined power symbols by their hidden pin's name, whatever the
// value says; other symbols keep their value.
TEST(LegacySheet, PowerSymbolValuesFollowTheirPinName) {
  // Both symbols carry the same hidden power-input pin "+3.3V"; match_power_values rewrites the
  // value only when the library entry is a power symbol, so C1 keeps "100n".
  const std::string cache =
      "EESchema-LIBRARY Version 2.4\nDEF P33 #PWR 0 0 Y Y 1 F P\nDRAW\nX +3.3V 1 0 0 0 U 50 50 1 1 W N\n"
      "ENDDRAW\nENDDEF\nDEF C C 0 0 Y Y 1 F N\nDRAW\nX +3.3V 1 0 0 0 U 50 50 1 1 W N\nENDDRAW\nENDDEF\n";
  const std::string sheet =
      "EESchema Schematic File Version 4\n"
      "$Comp\nL P33 #PWR1\nU 1 1 1\nP 0 0\nF 1 \"+3,3V\" H 0 0 50 0000 C CNN\n$EndComp\n"
      "$Comp\nL C C1\nU 1 1 2\nP 0 0\nF 1 \"100n\" H 0 0 50 0000 C CNN\n$EndComp\n";
  // Answers every name with the cache, so the candidate from "p.sch" loads it.
  const FileLoader loader = [&](const std::string&) -> std::optional<std::string> { return cache; };
  const Document doc = read_schematic(sheet, loader, "p.sch").doc;
  ASSERT_EQ(doc.symbols.size(), 2u);
  EXPECT_EQ(kicad_doc::find_field(doc.symbols[0].fields, "Value")->value, "+3.3V");
  EXPECT_EQ(kicad_doc::find_field(doc.symbols[1].fields, "Value")->value, "100n");
}

TEST(LegacyLibrary, DefinitionsUnitsPinsAndShapes) {
  const std::vector<kicad_doc::LibSymbol> lib = read_library(testing::read_file(kTestdata / "mini-cache.lib"));
  ASSERT_EQ(lib.size(), 4u);  // three DEFs and one alias
  const kicad_doc::LibSymbol& gate = lib[2];
  EXPECT_EQ(gate.name, "Lib_Gate");
  EXPECT_EQ(lib[3].name, "Gate2");
  // An offset of 1.016 mm is 40 mils.
  EXPECT_NEAR(gate.pin_names_offset, 1.016, 1e-9);
  EXPECT_FALSE(gate.pin_names_hide);
  std::vector<std::pair<int, int>> units;
  for (const auto& u : gate.units) units.emplace_back(u.unit, u.body_style);
  // Each distinct (unit, body style) of the items is a LibUnit of its own; unit 0 holds what every
  // unit draws.
  EXPECT_EQ(units, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 0}, {2, 1}, {0, 2}}));
  const kicad_doc::Graphic& arc = gate.units[0].graphics[0];
  ASSERT_EQ(arc.kind, kicad_doc::Graphic::Kind::kArc);
  // The arc's middle point lies at 2.54 mm (100 mils) from the origin, its centre.
  EXPECT_NEAR(std::hypot(arc.points[1].x, arc.points[1].y), 2.54, 1e-9);  // mid on the circle
  EXPECT_EQ(arc.fill.type, kicad_doc::FillType::kBackground);
  EXPECT_EQ(gate.units[0].graphics[2].fill.type, kicad_doc::FillType::kOutline);
  EXPECT_EQ(gate.units[2].graphics[0].text, "Hi there");
  const kicad_doc::Pin& in = gate.units[1].pins[0];
  EXPECT_EQ(in.name, "~{IN}");
  EXPECT_EQ(in.electrical_type, "input");
  EXPECT_EQ(in.shape, kicad_doc::PinShape::kInverted);
  EXPECT_EQ(in.angle, 0);
  const kicad_doc::Pin& out = gate.units[3].pins[0];
  EXPECT_TRUE(out.hide);
  EXPECT_EQ(out.shape, kicad_doc::PinShape::kClock);
  EXPECT_EQ(out.angle, 180);
  EXPECT_EQ(gate.units[4].pins[0].shape, kicad_doc::PinShape::kInvertedClock);
  EXPECT_EQ(gate.units[4].pins[0].angle, 90);
  EXPECT_TRUE(lib[1].power);
  ASSERT_EQ(lib[1].units.size(), 2u);
  EXPECT_EQ(lib[1].units[1].pins[0].electrical_type, "power_in");
}

TEST(LegacyText, OverbarsAndNumbers) {
  const std::pair<const char*, const char*> bars[] = {
      {"~RESET~", "~{RESET}"}, {"A~B", "A~{B}"}, {"~", "~"}, {"a~~b", "a~b"}, {"", ""}, {"x~y~z", "x~{y}z"}, {"a~", "a"}, {"~~~", "~"}};
  for (const auto& [in, want] : bars) EXPECT_EQ(overbar_markup(in), want) << in;
  // 100 mils is exactly 2.54 mm; "nan", non-numbers and the overflowing "1e400" read as 0, while
  // "1e300" is held to about 1e9 mils.
  EXPECT_EQ(mm_of("100"), 2.54);
  EXPECT_EQ(mm_of("nan"), 0);
  EXPECT_EQ(mm_of("x1"), 0);
  EXPECT_EQ(mm_of("1e400"), 0);
  EXPECT_NEAR(mm_of("1e300"), 1e9 * kMilToMm, 1);
  // A whole number outside the int range gives the fallback, here 7.
  EXPECT_EQ(int_of("99999999999", 7), 7);
  // Whole numbers take a shortcut; they read as the general parser reads them.
  for (const char* word : {"0", "-0", "+12", "-350", "007", "123456789012345", "1234567890123456", "12x", "-", "1.5", "-2e3"}) {
    // The reference drops a leading "+", which from_chars does not take, and falls back to 42 on
    // an error or when no digit is read; "12x" still reads its prefix as 12.
    const double general = [&] {
      std::string_view w = word;
      if (!w.empty() && w.front() == '+') w.remove_prefix(1);
      double v = -1;
      const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
      return ec != std::errc() || end == w.data() ? 42.0 : v;
    }();
    EXPECT_EQ(number_of(word, 42), general) << word;
    // EXPECT_EQ treats -0 and 0 as equal, so the sign bit is checked apart.
    EXPECT_EQ(std::signbit(number_of(word, 42)), std::signbit(general)) << word;
  }
  EXPECT_EQ(uuid_of_timestamp("5623625A"), "00000000-0000-0000-0000-00005623625a");
}

// Damaged texts end in a document: unterminated blocks, counts larger than
// the words present, items whose second line is missing.
TEST(LegacySheet, DamagedTextsEndInADocument) {
  const std::string head = "EESchema Schematic File Version 4\n";
  struct Case {
    std::string text;
    size_t symbols, wires, sheets;
  };
  // Traces: an unterminated $Comp ends at the end of the text; a second "$Comp" line ends the
  // first, so both count; a wire with no coordinate line is dropped, while one with only two
  // coordinates still counts.
  const Case cases[] = {
      {head + "$Comp\nL A:B R1\nP 10 20\n", 1, 0, 0},
      {head + "$Comp\nL A:B R1\n$Comp\nL A:C R2\n$EndComp\n", 2, 0, 0},
      {head + "Wire Wire Line\n", 0, 0, 0},
      {head + "Wire Wire Line\n\t1 2\n", 0, 1, 0},
      {head + "$Sheet\nS 1 2 3 4\nF2 \"A\" I L\n", 0, 0, 1},
      {head + "Text Label 1 2 99999999999 x ~ 0\n", 0, 0, 0},
      {head + "$Bitmap\nData\nzz 8\n", 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A null loader means no cache, so every symbol here is a box.
    const LegacySheet read = read_schematic(c.text, nullptr);
    EXPECT_EQ(read.doc.symbols.size(), c.symbols) << c.text;
    EXPECT_EQ(read.doc.wires.size(), c.wires) << c.text;
    EXPECT_EQ(read.doc.sheets.size(), c.sheets) << c.text;
  }
  // A polyline claiming a billion points keeps the ones written.
  const auto lib = read_library("EESchema-LIBRARY Version 2.4\nDEF X U 0 0 Y Y 1 F N\nDRAW\n"
                                "P 1000000000 0 1 0 1 2 3 4 N\nX A 1 0 0 100 Q 50 50 1 1 Z\n");
  ASSERT_EQ(lib.size(), 1u);
  EXPECT_EQ(lib[0].units[0].graphics[0].points.size(), 2u);
  EXPECT_EQ(lib[0].units[1].pins[0].electrical_type, "unspecified");
}

TEST(LegacyFiles, OnlyRegularFilesInTheSheetsFolder) {
  // The process id keeps the folder apart from other runs of the test.
  const fs::path dir = fs::temp_directory_path() / ("vexo-legacy-" + std::to_string(::getpid()));
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "sub" / "a-cache.lib") << "EESchema-LIBRARY Version 2.4\n";
  std::ofstream(dir / "outside.lib") << "secret";
  // The link sits in the sheet's folder but resolves to a file outside it.
  fs::create_symlink(dir / "outside.lib", dir / "sub" / "link.lib");
  const FileLoader load = files_beside((dir / "sub" / "a.sch").string());
  EXPECT_TRUE(load("a-cache.lib"));
  // "../outside.lib", "/etc/passwd", "." and "" fail is_bare_name; "link.lib" resolves outside the
  // folder; "sub" and "nope.lib" do not exist in it.
  for (const char* name : {"../outside.lib", "link.lib", "sub", ".", "", "/etc/passwd", "nope.lib"})
    EXPECT_FALSE(load(name)) << name;
  fs::remove_all(dir);
}

TEST(LegacyText, RecognisesTheFormats) {
  EXPECT_TRUE(is_legacy_schematic("EESchema Schematic File Version 2\n"));
  // A UTF-8 byte order mark and a CRLF blank line before the header are passed over.
  EXPECT_TRUE(is_legacy_schematic("\xEF\xBB\xBF\r\nEESchema Schematic File Version 4"));
  EXPECT_FALSE(is_legacy_schematic("(kicad_sch (version 20211123))"));
  // A library header is not a schematic one, though both begin with "EESchema".
  EXPECT_FALSE(is_legacy_schematic("EESchema-LIBRARY Version 2.4"));
  EXPECT_TRUE(is_legacy_library("EESchema-LIBRARY Version 2.4"));
  // The model of either generation through one entry.
  EXPECT_EQ(document_of("(kicad_sch (wire (pts (xy 0 0) (xy 1 0))))", nullptr).wires.size(), 1u);
  EXPECT_EQ(document_of("EESchema Schematic File Version 4\nWire Wire Line\n\t0 0 100 0\n", nullptr)
                .wires.size(),
            1u);
}

}  // namespace
}  // namespace vexo::kicad_legacy
