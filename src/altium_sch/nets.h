// Connectivity of one Altium sheet: which wires, junctions, pins, net
// labels, power ports, ports and sheet entries form one net, and its name.
//
// Items connect where their connection points coincide, where such a point
// lies on a wire segment, through junctions, and by name: net labels with
// the same text, power ports with the same text (design-wide), ports with
// the same name. A net is named after its first power port, else its first
// net label, else its first port, else its first sheet entry; a net with
// none of these is "Net-(REF-PadN)" after its first pin. A port and the
// sheet entry that stands for it share a name, so a net named by them keeps
// its name from a parent sheet into a child. Labels outrank entries because
// entries of one name on two sheet symbols (one child placed twice) are two
// different nets of the parent.

#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "altium_sch/records.h"

namespace vexo::altium_sch {

struct SheetNets {
  // Per record: the name of the net the record belongs to, or empty (not a
  // connected item, or a net without a name).
  std::vector<std::string> net;
  // Per record, for ports: bit 1 when LOCATION's end is connected, bit 2
  // when the far end is.
  std::vector<uint8_t> port_connected;
};

// Traces the records that `shown` lets through; `kinds` holds each record's
// record_kind. `pin_refs` gives, per record, the reference of a pin's
// component (empty when none); a lone pin touching nothing gets no net.
SheetNets trace_nets(const std::vector<SchRecord>& records, const std::vector<int>& kinds,
                     const std::vector<char>& shown, const std::vector<std::string>& pin_refs);

}  // namespace vexo::altium_sch
