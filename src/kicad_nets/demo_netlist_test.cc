// Net names checked against KiCad's own: the demo projects installed with
// KiCad carry boards whose pads hold the net names KiCad gave the schematic
// (the KiCad 6 demos and the KiCad 9 ones alike). Skipped where the demos
// are not installed.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "kicad_nets/kicad_nets.h"
#include "sexpr/tree.h"
#include "testing.h"

namespace vexo::kicad_nets {
namespace {

namespace fs = std::filesystem;
using PadNets = std::map<std::pair<std::string, std::string>, std::string>;

const fs::path kDemos = "/usr/share/kicad/demos";

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Names agree, or both name the net after a pin and the board spells it as
// newer KiCad versions do, after the pin's name ("Net-(D1-K)",
// "unconnected-(U1-PA0-Pad3)"), where the names here keep the pad number
// ("Net-(D1-Pad1)").
bool same_name(const std::string& ours, const std::string& board) {
  auto starts = [](const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; };
  if (ours == board) return true;
  if (starts(ours, "unconnected-(") && starts(board, "unconnected-(")) return true;
  return starts(ours, "Net-(") && starts(board, "Net-(") && board.find("-Pad") == std::string::npos;
}

// (reference, pad) → net name of every pad on a net, read from a board.
PadNets board_nets(const std::string& text) {
  PadNets out;
  sexpr::Tree tree(text);
  for (sexpr::Node footprint : sexpr::children(tree.root().first())) {
    if (footprint.head() != "footprint") continue;
    std::string reference;
    for (sexpr::Node item : sexpr::children(footprint)) {
      if (item.head() == "fp_text" && item.at(1).text() == "reference") reference = item.at(2).text();
      if (item.head() == "property" && item.at(1).text() == "Reference") reference = item.at(2).text();
    }
    for (sexpr::Node pad : sexpr::children(footprint)) {
      if (pad.head() != "pad") continue;
      const std::string net = pad.child("net").at(2).text();
      // The board keeps escapes in net names; the traced names are decoded.
      if (!net.empty()) out[{reference, pad.at(1).text()}] = replace_all(net, "{slash}", "/");
    }
  }
  return out;
}

// The reference a symbol shows in the sheet instance `path` (newer files) or
// `legacy_path` (older files' table in the root).
std::string shown_reference(const kicad_doc::PlacedSymbol& s, const std::string& path,
                            const std::map<std::string, std::string>& legacy,
                            const std::string& legacy_path) {
  for (const auto& instance : s.instances)
    if (instance.path == path && !instance.reference.empty()) return instance.reference;
  if (auto it = legacy.find(legacy_path + "/" + s.uuid); it != legacy.end()) return it->second;
  const kicad_doc::Field* f = kicad_doc::find_field(s.fields, "Reference");
  return f ? f->value : "";
}

// (reference, pin) → net of the root and of the first instance of each
// child it names, drawn as embed draws them.
PadNets schematic_nets(const fs::path& root_path) {
  const fs::path dir = root_path.parent_path();
  DesignContext context;
  context.root_file = root_path.filename().string();
  context.load = [dir](const std::string& file) -> std::optional<std::string> {
    if (!fs::is_regular_file(dir / file)) return std::nullopt;
    return testing::read_file(dir / file);
  };
  const std::string root_text = testing::read_file(root_path);
  const kicad_doc::Document root = kicad_doc::build_document(root_text);
  std::map<std::string, std::string> legacy;
  for (const auto& instance : root.symbol_instances) legacy[instance.path] = instance.reference;

  std::vector<std::pair<std::string, std::string>> files = {{"", ""}};  // (file, sheet uuid)
  std::set<std::string> seen;
  for (const kicad_doc::ChildSheet& sheet : root.sheets) {
    const kicad_doc::Field* file = sheet.fields.size() > 1 ? &sheet.fields[1] : nullptr;
    if (file && seen.insert(file->value).second) files.push_back({file->value, sheet.uuid});
  }
  PadNets out;
  for (const auto& [file, sheet_uuid] : files) {
    const std::string text = file.empty() ? root_text : *context.load(file);
    kicad_doc::Document doc = kicad_doc::build_document(text);
    DesignContext mine = context;
    mine.file = file;
    assign_nets(doc, &mine);
    const std::string path = "/" + root.uuid + (file.empty() ? "" : "/" + sheet_uuid);
    const std::string legacy_path = file.empty() ? "" : "/" + sheet_uuid;
    for (const kicad_doc::PlacedSymbol& s : doc.symbols) {
      const std::string reference = shown_reference(s, path, legacy, legacy_path);
      if (reference.empty() || reference[0] == '#') continue;
      for (const auto& [pin, net] : s.pin_nets) out[{reference, pin}] = net;
    }
  }
  return out;
}

TEST(DemoNetlists, NamesMatchKiCadsBoards) {
  // Designs whose nets need no bus: every name must match. (Older power
  // symbols whose value differs from their pin name, and nets joined only
  // through buses, are left to other designs.)
  const char* designs[] = {"complex_hierarchy", "flat_hierarchy", "ecc83", "sonde xilinx",
                           "pic_programmer", "test_xil_95108"};
  size_t checked = 0;
  for (const char* name : designs) {
    const fs::path root = kDemos / name / (std::string(name) + ".kicad_sch");
    const fs::path board = kDemos / name / (std::string(name) + ".kicad_pcb");
    if (!fs::is_regular_file(root) || !fs::is_regular_file(board)) continue;
    const PadNets kicad = board_nets(testing::read_file(board));
    for (const auto& [pad, net] : schematic_nets(root)) {
      const auto it = kicad.find(pad);
      if (it == kicad.end()) continue;  // a pin without a pad (or a pad numbered otherwise)
      if (!same_name(net, it->second))
        ADD_FAILURE() << name << " " << pad.first << " pin " << pad.second << ": " << net
                      << " where the board has " << it->second;
      ++checked;
    }
  }
  if (checked == 0) GTEST_SKIP() << "KiCad's demo projects are not installed";
  EXPECT_GT(checked, 400u);
}

}  // namespace
}  // namespace vexo::kicad_nets
