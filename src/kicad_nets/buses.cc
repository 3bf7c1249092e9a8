/*
 * Groups the bus items of one sheet file. Bus segments, labels and sheet pins become union-find
 * nodes, and the sheet geometry joins the ones that touch. Labels and sheet pins with bus names
 * are then collected per connected set. Labels touching a bus segment are flagged too, so the
 * caller keeps them out of ordinary nets.
 */
#include "kicad_nets/buses.h"

#include <map>

#include "kicad_nets/names.h"

namespace vexo::kicad_nets {

FileBuses find_buses(const FileParts& parts) {
  FileBuses out;
  netlist::UnionFind sets;
  netlist::SheetGeometry geometry;
  geometry.ends_join_segments = false;  // a bus tee takes a junction, like a wire's
  // Segment nodes are added first, so nodes 0 to buses.size()-1 are the segments; the loop marking
  // bus sets relies on this.
  for (const WirePart& b : parts.buses) geometry.segments.push_back({b.a, b.b, sets.add()});
  const size_t first_label = sets.size();
  for (const LabelPart& l : parts.labels) geometry.anchors.push_back({l.at, sets.add()});
  std::vector<std::vector<size_t>> pin_nodes;
  for (const SheetPart& s : parts.sheets) {
    std::vector<size_t>& nodes = pin_nodes.emplace_back();
    for (const SheetPinPart& pin : s.pins) {
      nodes.push_back(sets.add());
      geometry.anchors.push_back({pin.at, nodes.back()});
    }
  }
  netlist::connect_sheet(geometry, sets);

  std::vector<bool> on_bus(sets.size(), false);
  for (size_t i = 0; i < parts.buses.size(); ++i) on_bus[sets.find(i)] = true;
  // Bus items grouped by their set; the map keeps the order stable.
  std::map<size_t, std::vector<BusItem>> by_set;
  out.label_on_bus.resize(parts.labels.size());
  for (size_t i = 0; i < parts.labels.size(); ++i) {
    const size_t set = sets.find(first_label + i);
    const bool bus_name = is_bus_name(parts.labels[i].name);
    // A label on a bus whose own name is not a bus name is flagged, yet it becomes no bus item.
    out.label_on_bus[i] = on_bus[set] || bus_name;
    if (bus_name) by_set[set].push_back({false, 0, i});
  }
  for (size_t s = 0; s < parts.sheets.size(); ++s) {
    std::vector<bool>& flags = out.sheet_pin_bus.emplace_back();
    for (size_t p = 0; p < parts.sheets[s].pins.size(); ++p) {
      flags.push_back(is_bus_name(parts.sheets[s].pins[p].name));
      if (flags.back()) by_set[sets.find(pin_nodes[s][p])].push_back({true, s, p});
    }
  }
  // Only sets holding a bus-named item get an entry.
  for (auto& [set, items] : by_set) out.buses.push_back(std::move(items));
  return out;
}

}  // namespace vexo::kicad_nets
