#include "kicad_nets/kicad_nets.h"

#include <gtest/gtest.h>

#include <map>

#include "testing.h"

namespace vexo::kicad_nets {
namespace {

// The two-sheet fixture: a root with a sheet box "Child" (pin SIG) and the
// child file it names. See testdata/ for the drawing; the nets are:
//   /Child/SIG  root R1.1, the sheet pin; child hierarchical label, R10.1
//   GND, +3V3   power symbols on both sheets
//   GSIG        a global label on root R4.1 and on child R11.1
//   /LOC        a local label on a T of wires: root R2.2 and R3.1
//   Net-(R2-Pad1)  root R2.1 and R4.2, no label
std::optional<std::string> fixture(const std::string& file) {
  const auto path = testing::source_dir() / "src/kicad_nets/testdata" / file;
  if (!std::filesystem::is_regular_file(path)) return std::nullopt;
  return testing::read_file(path);
}

// Renders are asked for in the order given, sharing one context as embed does.
// Also checks the sheet path each file is named under.
std::map<std::string, kicad_doc::Document> drawn(const std::vector<std::string>& files) {
  DesignContext context;
  context.load = fixture;
  context.root_file = "nets_root.kicad_sch";
  std::map<std::string, kicad_doc::Document> out;
  for (const std::string& file : files) {
    kicad_doc::Document doc = kicad_doc::build_document(*fixture(file.empty() ? context.root_file : file));
    DesignContext mine = context;
    mine.file = file;
    EXPECT_EQ(assign_nets(doc, &mine), file.empty() ? "/" : "/Child/");
    out.emplace(file, std::move(doc));
  }
  return out;
}

using PinNets = std::map<std::string, std::string>;

TEST(AssignNets, HierarchicalFixtureHasOneNameOnEverySheet) {
  // Root first, as embed draws; then child first, as when a child is drawn
  // before its root: the names must not depend on the order.
  for (const auto& order : std::vector<std::vector<std::string>>{
           {"", "nets_child.kicad_sch"}, {"nets_child.kicad_sch", ""}}) {
    auto docs = drawn(order);
    const kicad_doc::Document& root = docs.at("");
    const kicad_doc::Document& child = docs.at("nets_child.kicad_sch");
    ASSERT_EQ(root.symbols.size(), 7u);
    EXPECT_EQ(root.symbols[0].pin_nets, (PinNets{{"1", "/Child/SIG"}, {"2", "GND"}}));
    EXPECT_EQ(root.symbols[2].pin_nets, (PinNets{{"1", "Net-(R2-Pad1)"}, {"2", "/LOC"}}));
    EXPECT_EQ(root.symbols[3].pin_nets, (PinNets{{"1", "/LOC"}, {"2", "+3V3"}}));
    EXPECT_EQ(root.symbols[5].pin_nets, (PinNets{{"1", "GSIG"}, {"2", "Net-(R2-Pad1)"}}));
    EXPECT_EQ(root.symbols[6].pin_nets, PinNets{});  // R5: nothing attached
    EXPECT_EQ(root.symbols[4].pin_nets, (PinNets{{"1", "+3V3"}}));
    EXPECT_EQ(root.sheets[0].pins[0].net, "/Child/SIG");
    EXPECT_EQ(root.junctions[0].net, "/LOC");
    for (const auto& label : root.labels) EXPECT_EQ(label.net, label.text == "LOC" ? "/LOC" : "GSIG");
    for (const auto& wire : root.wires) EXPECT_FALSE(wire.net.empty());

    ASSERT_EQ(child.symbols.size(), 4u);
    EXPECT_EQ(child.symbols[0].pin_nets, (PinNets{{"1", "/Child/SIG"}, {"2", "+3V3"}}));
    EXPECT_EQ(child.symbols[2].pin_nets, (PinNets{{"1", "GSIG"}, {"2", "GND"}}));
    EXPECT_EQ(child.labels[0].net, "/Child/SIG");
    EXPECT_EQ(child.labels[1].net, "GSIG");
  }
}

TEST(AssignNets, AFileAloneIsItsOwnRoot) {
  kicad_doc::Document child = kicad_doc::build_document(*fixture("nets_child.kicad_sch"));
  EXPECT_EQ(assign_nets(child, nullptr), "/");
  EXPECT_EQ(child.symbols[0].pin_nets.at("1"), "/SIG");

  // A root that cannot be read leaves the child on its own too.
  DesignContext context;
  context.load = [](const std::string&) { return std::nullopt; };
  context.root_file = "missing.kicad_sch";
  context.file = "nets_child.kicad_sch";
  kicad_doc::Document again = kicad_doc::build_document(*fixture("nets_child.kicad_sch"));
  EXPECT_EQ(assign_nets(again, &context), "/");
  EXPECT_EQ(again.symbols[0].pin_nets.at("1"), "/SIG");
}

// A root placing one child twice (boxes A and B), a bus between the boxes'
// bus pins, and the child's test points; see InstancesOfOneFile.
const char* kInstanceRoot = R"((kicad_sch (version 20231120) (uuid "r")
  (lib_symbols (symbol "L:TP" (symbol "TP_1_1"
    (pin passive line (at 0 0 0) (length 0) (name "~") (number "1")))))
  (bus_alias "PAIR" (members "D[0..1]"))
  (symbol (lib_id "L:TP") (at 30 30 0) (unit 1) (uuid "t1")
    (property "Reference" "TP?" (at 0 0 0))
    (instances (project "other" (path "/r" (reference "TP99") (unit 1)))
               (project "p" (path "/r" (reference "TP1") (unit 1)))))
  (wire (pts (xy 30 30) (xy 35 30)))
  (label "D0" (at 35 30 0))
  (bus (pts (xy 50 55) (xy 100 55)))
  (label "{PAIR}" (at 70 55 0))
  (sheet (at 30 50) (size 20 20) (uuid "sa")
    (property "Sheetname" "A") (property "Sheetfile" "child.kicad_sch")
    (pin "D[0..1]" input (at 50 55 0)))
  (sheet (at 100 50) (size 20 20) (uuid "sb")
    (property "Sheetname" "B") (property "Sheetfile" "child.kicad_sch")
    (pin "D[0..1]" input (at 100 55 180)))))";

const char* kInstanceChild = R"((kicad_sch (version 20231120) (uuid "c")
  (lib_symbols (symbol "L:TP" (symbol "TP_1_1"
    (pin passive line (at 0 0 0) (length 0) (name "~") (number "1")))))
  (bus (pts (xy 10 10) (xy 20 10)))
  (hierarchical_label "D[0..1]" (at 10 10 0))
  (symbol (lib_id "L:TP") (at 40 40 0) (unit 1) (uuid "t10")
    (property "Reference" "TP?" (at 0 0 0))
    (instances (project "p" (path "/r/sa" (reference "TP10") (unit 1))
                            (path "/r/sb" (reference "TP20") (unit 1)))))
  (wire (pts (xy 40 40) (xy 45 40)))
  (label "D0" (at 45 40 0))
  (symbol (lib_id "L:TP") (at 60 40 0) (unit 1) (uuid "t11")
    (property "Reference" "TP?" (at 0 0 0))
    (instances (project "p" (path "/r/sa" (reference "TP11") (unit 1))
                            (path "/r/sb" (reference "TP21") (unit 1)))))
  (wire (pts (xy 60 40) (xy 65 40)))
  (label "L{slash}X" (at 65 40 0))))";

TEST(DesignNets, InstancesOfOneFile) {
  const SheetTextLoader load = [](const std::string& file) -> std::optional<std::string> {
    if (file == "child.kicad_sch") return kInstanceChild;
    return std::nullopt;
  };
  const DesignNets nets = DesignNets::trace(kicad_doc::build_document(kInstanceRoot), load, "p");
  ASSERT_EQ(nets.instances(), (std::vector<std::string>{"/r", "/r/sa", "/r/sb"}));
  auto pins = [&](const std::string& path) {
    std::map<std::string, std::string> out;
    for (const PinNet& p : nets.instance_pins(path)) out[p.reference + "." + p.pin] = p.net;
    return out;
  };
  // D0 runs from the root through the bus (its label an alias) into both
  // instances; each instance keeps its own references and local names,
  // escapes decoded; the root project's references win.
  EXPECT_EQ(pins("/r"), (PinNets{{"TP1.1", "/D0"}}));
  EXPECT_EQ(pins("/r/sa"), (PinNets{{"TP10.1", "/D0"}, {"TP11.1", "/A/L/X"}}));
  EXPECT_EQ(pins("/r/sb"), (PinNets{{"TP20.1", "/D0"}, {"TP21.1", "/B/L/X"}}));
  // What each instance holds: the bus and its labels carry no net.
  EXPECT_EQ(nets.instance_nets("/r/sa"), (std::vector<std::string>{"/A/L/X", "/D0"}));
  EXPECT_TRUE(nets.instance_nets("/r/nowhere").empty());
  EXPECT_EQ(nets.instance_pins("/r/sa").front().name, "~");
  EXPECT_EQ(nets.instance_file("/r/sb"), "child.kicad_sch");
  EXPECT_EQ(nets.instance_sheet_path("/r/sb"), "/B/");

  kicad_doc::Document child = kicad_doc::build_document(kInstanceChild);
  ASSERT_TRUE(nets.apply_instance("/r/sb", child));
  EXPECT_EQ(child.symbols[1].pin_nets.at("1"), "/B/L/X");
  EXPECT_EQ(child.labels[0].net, "");  // the bus label
  ASSERT_TRUE(nets.apply("child.kicad_sch", child));  // per file: the first instance
  EXPECT_EQ(child.symbols[1].pin_nets.at("1"), "/A/L/X");

  EXPECT_FALSE(nets.apply_instance("/r/nowhere", child));
  EXPECT_TRUE(nets.instance_pins("/r/nowhere").empty());
  EXPECT_EQ(nets.instance_file("/r/nowhere"), std::nullopt);
}

TEST(AssignNets, PinsArePlacedThroughRotationMirrorAndUnit) {
  // One two-unit part: unit 2's pin sits at library (5.08, 0). Placed at
  // (100, 100) rotated 90 and mirrored, it lands at (100, 105.08), where a
  // wire to a label waits; unit 1's pin (library (-5.08, 0)) is not drawn.
  const std::string text = R"((kicad_sch (version 20230121)
    (lib_symbols (symbol "L:U"
      (symbol "U_1_1" (pin passive line (at -5.08 0 0) (length 2.54) (name "A") (number "1")))
      (symbol "U_2_1" (pin passive line (at 5.08 0 180) (length 2.54) (name "B") (number "2")))))
    (symbol (lib_id "L:U") (at 100 100 90) (mirror x) (unit 2)
      (property "Reference" "U1" (at 0 0 0)))
    (wire (pts (xy 100 105.08) (xy 100 110)))
    (label "OUT" (at 100 110 0))
    (wire (pts (xy 100 94.92) (xy 100 90)))
    (label "NOPE" (at 100 90 0))))";
  kicad_doc::Document doc = kicad_doc::build_document(text);
  assign_nets(doc, nullptr);
  EXPECT_EQ(doc.symbols[0].pin_nets, (PinNets{{"2", "/OUT"}}));
}

}  // namespace
}  // namespace vexo::kicad_nets
