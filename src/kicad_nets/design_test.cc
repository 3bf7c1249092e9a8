#include "kicad_nets/design.h"

#include <gtest/gtest.h>

namespace vexo::kicad_nets {
namespace {

// A two-pin part at (x, y) with pin 1 at x and pin 2 at x + 10.
SymbolPart part(const std::string& ref, double x, double y) {
  SymbolPart p;
  p.reference = ref;
  p.value = "10k";
  p.pins = {{{x, y}, "1", "", false}, {{x + 10, y}, "2", "", false}};
  return p;
}

SymbolPart power(const std::string& value, double x, double y) {
  SymbolPart p;
  p.reference = "#PWR01";
  p.value = value;
  p.power = true;
  p.pins = {{{x, y}, "1", "PWR", true}};
  return p;
}

SheetPart sheet(const std::string& name, const std::string& file,
                std::vector<SheetPinPart> pins = {}, const std::string& uuid = "") {
  SheetPart s;
  s.name = name;
  s.file = file;
  s.pins = std::move(pins);
  s.uuid = uuid;
  return s;
}

// The child: a hierarchical label IN on R2's pin 1, a local label on its
// pin 2, R3 with a dangling wire on pin 1 and a power symbol on pin 2.
FileParts child_file() {
  FileParts f;
  f.symbols = {part("R2", 0, 0), part("R3", 50, 50), power("GND", 60, 50)};
  f.wires = {{{10, 0}, {10, 10}}, {{50, 50}, {50, 40}}};
  f.labels = {{{0, 0}, "IN", LabelKind::kHierarchical}, {{10, 5}, "MID", LabelKind::kLocal}};
  return f;
}

TEST(TraceDesign, NamesAcrossTheHierarchy) {
  FileParts root;
  // R1 pin 2 wired to the sheet pin IN; R1 pin 1 on GND; a T of wires with
  // no name joins R4 and R5.
  root.symbols = {part("R1", 0, 0), power("GND", 0, -10), part("R4", 100, 0),
                  part("R5", 100, 20)};
  root.wires = {{{0, 0}, {0, -10}}, {{10, 0}, {30, 0}},
                {{110, 0}, {110, 20}}, {{100, 20}, {120, 20}}};
  root.sheets = {sheet("Sub", "sub.kicad_sch", {{{30, 0}, "IN"}})};
  root.labels = {{{200, 0}, "CLK", LabelKind::kGlobal}};

  int loads = 0;
  const PartsLoader load = [&](const std::string& file) -> std::optional<FileParts> {
    ++loads;
    if (file == "sub.kicad_sch") return child_file();
    return std::nullopt;
  };
  const auto nets = trace_design(root, load);
  ASSERT_EQ(nets.size(), 2u);
  const FileNets& r = nets.at("");
  const FileNets& c = nets.at("sub.kicad_sch");

  // The child's hierarchical label outranks the parent's sheet pin.
  EXPECT_EQ(r.symbol_pins[0][1], "/Sub/IN");
  EXPECT_EQ(r.sheet_pins[0][0], "/Sub/IN");
  EXPECT_EQ(c.labels[0], "/Sub/IN");
  EXPECT_EQ(c.symbol_pins[0][0], "/Sub/IN");
  // Power by value, the same on both sheets.
  EXPECT_EQ(r.symbol_pins[0][0], "GND");
  EXPECT_EQ(r.symbol_pins[1][0], "GND");
  EXPECT_EQ(c.symbol_pins[2][0], "GND");
  // A local label names its net under the sheet's path.
  EXPECT_EQ(c.symbol_pins[0][1], "/Sub/MID");
  EXPECT_EQ(c.wires[0], "/Sub/MID");
  // A T of wires: named after the first pin by name.
  EXPECT_EQ(r.symbol_pins[2][1], "Net-(R4-Pad2)");
  EXPECT_EQ(r.symbol_pins[3][1], "Net-(R4-Pad2)");
  EXPECT_EQ(r.wires[3], "Net-(R4-Pad2)");
  // A pin on its own is on no net; a lone global label neither.
  EXPECT_EQ(r.symbol_pins[2][0], "");
  EXPECT_EQ(r.labels[0], "");
  // A pin with only a dangling wire still makes a net.
  EXPECT_EQ(c.symbol_pins[1][0], "Net-(R3-Pad1)");
  EXPECT_EQ(loads, 1);
}

TEST(TraceDesign, LabelRanking) {
  struct Case {
    const char* what;
    std::vector<LabelPart> labels;
    const char* want;
  };
  const Case cases[] = {
      {"global over local", {{{0, 0}, "LOC", LabelKind::kLocal}, {{10, 0}, "GLO", LabelKind::kGlobal}},
       "GLO"},
      {"local over hierarchical",
       {{{0, 0}, "HIER", LabelKind::kHierarchical}, {{10, 0}, "LOC", LabelKind::kLocal}}, "/LOC"},
      {"smaller name at equal rank",
       {{{0, 0}, "B", LabelKind::kLocal}, {{10, 0}, "A", LabelKind::kLocal}}, "/A"},
      {"directive labels name nothing", {{{0, 0}, "class", LabelKind::kDirective}},
       "Net-(R1-Pad1)"},
      {"bus names name no net", {{{0, 0}, "D[0..7]", LabelKind::kLocal}}, "Net-(R1-Pad1)"},
  };
  for (const Case& c : cases) {
    FileParts root;
    root.symbols = {part("R1", 0, 0)};
    root.wires = {{{0, 0}, {10, 0}}};
    root.labels = c.labels;
    const auto nets = trace_design(root, [](const std::string&) { return std::nullopt; });
    EXPECT_EQ(nets.at("").symbol_pins[0][0], c.want) << c.what;
  }
}

TEST(TraceDesign, LabelsJoinByNameInTheirScope) {
  // Two instances of one child: a local label in each stays apart, a global
  // label of one name is one net.
  FileParts child;
  child.symbols = {part("R9", 0, 0)};
  child.labels = {{{0, 0}, "LOC", LabelKind::kLocal}, {{10, 0}, "BUS_G", LabelKind::kGlobal}};
  FileParts root;
  root.sheets = {sheet("A", "c.kicad_sch"), sheet("B", "c.kicad_sch")};
  root.symbols = {part("R1", 0, 0)};
  root.labels = {{{0, 0}, "LOC", LabelKind::kLocal}, {{10, 0}, "BUS_G", LabelKind::kGlobal}};
  const auto nets = trace_design(root, [&](const std::string&) { return child; });
  // Only the root's own local label holds /LOC; its lone pin makes two items.
  EXPECT_EQ(nets.at("").labels[0], "/LOC");
  EXPECT_EQ(nets.at("c.kicad_sch").labels[0], "/A/LOC");
  EXPECT_EQ(nets.at("c.kicad_sch").symbol_pins[0][1], "BUS_G");
  EXPECT_EQ(nets.at("").symbol_pins[0][1], "BUS_G");
}

TEST(TraceDesign, ReferencesPerSheetInstance) {
  // One child used twice: R9 lists its reference for the first instance
  // path; the second comes from the root's table of older files; a third
  // instance would fall back to the Reference field.
  FileParts child;
  child.symbols = {part("R?", 0, 0)};
  child.symbols[0].uuid = "r9";
  child.symbols[0].shown = {{"/top/s1", {"R9", 0}}, {"/top/s2", {"", 0}}};
  child.wires = {{{0, 0}, {0, 5}}};
  FileParts root;
  root.uuid = "top";
  root.sheets = {sheet("A", "c.kicad_sch", {}, "s1"), sheet("B", "c.kicad_sch", {}, "s2"),
                 sheet("C", "c.kicad_sch", {}, "s3")};
  root.legacy_shown = {{"/s2/r9", {"R10", 0}}};
  // The drawing shows the first instance; each is traced alone to see its name.
  FileParts bare_root = root;
  const auto bare = trace_design(bare_root, [&](const std::string&) { return child; });
  EXPECT_EQ(bare.at("c.kicad_sch").symbol_pins[0][0], "Net-(R9-Pad1)");
  bare_root.sheets = {sheet("B", "c.kicad_sch", {}, "s2")};
  EXPECT_EQ(trace_design(bare_root, [&](const std::string&) { return child; })
                .at("c.kicad_sch").symbol_pins[0][0],
            "Net-(R10-Pad1)");
  bare_root.sheets = {sheet("C", "c.kicad_sch", {}, "s3")};
  EXPECT_EQ(trace_design(bare_root, [&](const std::string&) { return child; })
                .at("c.kicad_sch").symbol_pins[0][0],
            "Net-(R?-Pad1)");
}

TEST(TraceDesign, EachInstanceKeepsItsNamesAndReferences) {
  // One child placed twice: each instance has its own key, references and
  // local names; the per-file view keeps the first.
  FileParts child;
  child.symbols = {part("R?", 0, 0)};
  child.symbols[0].shown = {{"/top/s1", {"R9", 0}}, {"/top/s2", {"R10", 0}}};
  child.wires = {{{0, 0}, {0, 5}}};
  child.labels = {{{0, 5}, "LOC", LabelKind::kLocal}};
  FileParts root;
  root.uuid = "top";
  root.sheets = {sheet("A", "c.kicad_sch", {}, "s1"), sheet("B", "c.kicad_sch", {}, "s2")};
  const PartsLoader load = [&](const std::string&) { return child; };
  const DesignTrace trace = trace_instances(root, load);
  EXPECT_EQ(trace.order, (std::vector<std::string>{"/top", "/top/s1", "/top/s2"}));
  const FileNets& a = trace.by_instance.at("/top/s1");
  const FileNets& b = trace.by_instance.at("/top/s2");
  EXPECT_EQ(a.file, "c.kicad_sch");
  EXPECT_EQ(a.shown[0].reference, "R9");
  EXPECT_EQ(b.shown[0].reference, "R10");
  EXPECT_EQ(a.symbol_pins[0][0], "/A/LOC");
  EXPECT_EQ(b.symbol_pins[0][0], "/B/LOC");
  EXPECT_EQ(b.sheet_path, "/B/");
  EXPECT_EQ(trace.first_of_file.at("c.kicad_sch"), "/top/s1");
  EXPECT_EQ(trace_design(root, load).at("c.kicad_sch").symbol_pins[0][0], "/A/LOC");
}

TEST(TraceDesign, BusesCarryNetsAcrossSheets) {
  // Root: bus 1 labelled DATA[0..1] meets sheet pin D[0..1] (members pair
  // by index); bus 2 labelled {I2C} (an alias) meets sheet pin X{SDA SCL}
  // (members pair by name within their group). R1 sits on DATA1, R2 on
  // I2C.SCL. The child carries the buses on in hierarchical labels; R10 on
  // D1, R11 on X.SCL, R12 on X.SDA, which nothing outside names.
  FileParts root;
  root.bus_aliases = {{"I2C", {"I2C.SDA", "I2C.SCL"}}};
  root.buses = {{{0, 50}, {100, 50}}, {{0, 80}, {100, 80}}};
  root.symbols = {part("R1", 0, 0), part("R2", 20, 0)};
  root.wires = {{{0, 0}, {0, 10}}, {{20, 0}, {20, 10}}};
  root.labels = {{{0, 10}, "DATA1", LabelKind::kLocal},
                 {{20, 10}, "I2C.SCL", LabelKind::kLocal},
                 {{10, 50}, "DATA[0..1]", LabelKind::kLocal},
                 {{10, 80}, "{I2C}", LabelKind::kLocal}};
  root.sheets = {sheet("Sub", "sub.kicad_sch", {{{100, 50}, "D[0..1]"}, {{100, 80}, "X{SDA SCL}"}})};
  FileParts child;
  child.buses = {{{0, 0}, {50, 0}}, {{0, 100}, {50, 100}}};
  child.symbols = {part("R10", 0, 20), part("R11", 0, 120), part("R12", 30, 120)};
  child.wires = {{{0, 20}, {0, 30}}, {{0, 120}, {0, 130}}, {{30, 120}, {30, 130}}};
  child.labels = {{{0, 0}, "D[0..1]", LabelKind::kHierarchical},
                  {{0, 100}, "X{SDA SCL}", LabelKind::kHierarchical},
                  {{0, 30}, "D1", LabelKind::kLocal},
                  {{0, 130}, "X.SCL", LabelKind::kLocal},
                  {{30, 130}, "X.SDA", LabelKind::kLocal}};
  const auto nets = trace_design(root, [&](const std::string&) { return child; });
  const FileNets& r = nets.at("");
  const FileNets& c = nets.at("sub.kicad_sch");
  // The name nearer the root wins.
  EXPECT_EQ(r.symbol_pins[0][0], "/DATA1");
  EXPECT_EQ(c.symbol_pins[0][0], "/DATA1");
  EXPECT_EQ(r.symbol_pins[1][0], "/I2C.SCL");
  EXPECT_EQ(c.symbol_pins[1][0], "/I2C.SCL");
  // The root's bus label names I2C.SDA, which outranks the sheet pin.
  EXPECT_EQ(c.symbol_pins[2][0], "/I2C.SDA");
  // Buses and what sits on them are on no net.
  EXPECT_EQ(r.labels[2], "");
  EXPECT_EQ(r.sheet_pins[0][0], "");
  EXPECT_EQ(c.labels[0], "");
}

TEST(TraceDesign, CyclesAndLimitsEndTheWalk) {
  // Every file names itself and a second file as children: only the bounds
  // and the ancestor check stop the walk.
  int loads = 0;
  const PartsLoader load = [&](const std::string&) -> std::optional<FileParts> {
    ++loads;
    FileParts f;
    f.sheets = {sheet("Self", "a.kicad_sch"), sheet("Other", "b.kicad_sch")};
    f.wires = {{{0, 0}, {1, 0}}};
    return f;
  };
  FileParts root;
  root.sheets = {sheet("A", "a.kicad_sch")};
  const auto nets = trace_design(root, load);
  EXPECT_EQ(nets.size(), 3u);  // root, a, b
  EXPECT_EQ(loads, 2);

  DesignLimits tight;
  tight.max_depth = 1;
  EXPECT_EQ(trace_design(root, load, tight).size(), 2u);
  tight = {};
  tight.max_instances = 1;
  EXPECT_EQ(trace_design(root, load, tight).size(), 1u);
  tight = {};
  tight.max_cost = 0;  // no child fits
  EXPECT_EQ(trace_design(root, load, tight).size(), 1u);
}

TEST(TraceDesign, PowerNets) {
  // U1's hidden power input VCC joins the VCC power symbol; power flags
  // (power symbols whose pin is no power input) on two nets keep them apart.
  FileParts root;
  SymbolPart chip = part("U1", 0, 0);
  chip.pins = {{{0, 0}, "14", "VCC", true}};
  SymbolPart flag = power("PWR_FLAG", 50, 50);
  flag.pins[0].global_power = false;
  SymbolPart flag2 = flag;
  flag2.pins[0].at = {80, 80};
  root.symbols = {chip, power("VCC", 50, 50), flag, power("GND", 80, 80), flag2};
  root.wires = {{{50, 50}, {60, 50}}};
  const auto nets = trace_design(root, [](const std::string&) { return std::nullopt; });
  const FileNets& r = nets.at("");
  EXPECT_EQ(r.symbol_pins[0][0], "VCC");
  EXPECT_EQ(r.wires[0], "VCC");
  EXPECT_EQ(r.symbol_pins[2][0], "VCC");
  EXPECT_EQ(r.symbol_pins[4][0], "GND");
}

}  // namespace
}  // namespace vexo::kicad_nets
