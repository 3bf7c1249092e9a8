// Which items of one sheet file belong to which bus.
//
// Internal to kicad_nets. Bus segments join at their ends and where an end
// or a connection point lies on another, like wires; labels, sheet pins
// and hierarchical labels on them carry the bus's members. The tracing
// (design.cc) joins the members of the items of one bus, per instance.

#pragma once
#include <cstddef>
#include <vector>

#include "kicad_nets/parts.h"

namespace vexo::kicad_nets {

// An item that carries bus members: a label (`sheet` unused) or a sheet pin.
struct BusItem {
  bool is_sheet_pin = false;
  size_t sheet = 0;  // sheet pins: the box
  size_t index = 0;  // the label, or the pin on its box
};

// The buses of one file.
struct FileBuses {
  // Labels kept out of the nets: those on a bus and those with a bus name.
  std::vector<bool> label_on_bus;
  // Sheet pins with a bus name, kept out of the nets: [sheet][pin].
  std::vector<std::vector<bool>> sheet_pin_bus;
  // The items of each connected bus whose names are bus names; an item not
  // on any bus segment stands as a bus of its own.
  std::vector<std::vector<BusItem>> buses;
};

FileBuses find_buses(const FileParts& parts);

}  // namespace vexo::kicad_nets
