// The lookup tables of an EAGLE schematic (embedded libraries and the parts
// list) and the elements to draw, gathered in one walk below <schematic>.
//
// Keys are texts joined by ":" ("lib:symbol", "lib:deviceset:gate"). Where
// several entries share a key, the one the document declares last wins, with
// libraries ordered before what lies inside them.

#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "sheet/result.h"

namespace vexo::eagle_sch {

// What a `part` element says about a placed part. Texts are empty when
// absent.
struct PartRecord {
  std::string library;
  std::string deviceset;
  std::string device;
  std::string value;
  // The value the sheet shows: `value`, or the deviceset and device names
  // joined when the part has no value attribute, as EAGLE shows it.
  std::string shown_value;
  std::string lcsc;       // from an attribute whose name holds LCSC or JLC
  std::string datasheet;  // from an attribute whose name holds DATASHEET
  // Every attribute's value by its upper-cased name (a later one wins), for
  // the texts of a smashed instance.
  std::unordered_map<std::string, std::string> attributes;
};

// What one sheet draws, in document order.
struct SheetItems {
  pugi::xml_node element;  // the <sheet>; null for what lies outside every sheet
  std::vector<pugi::xml_node> nets;
  std::vector<pugi::xml_node> busses;
  std::vector<pugi::xml_node> plains;
  std::vector<pugi::xml_node> instances;
};

// Everything the drawing needs. Node handles point into the document, which
// must outlive this record.
struct SchematicIndex {
  std::unordered_map<std::string, pugi::xml_node> symbols;         // lib:symbol
  std::unordered_map<std::string, std::string> descriptions;       // lib:deviceset
  std::unordered_map<std::string, size_t> gate_counts;             // lib:deviceset
  std::unordered_map<std::string, std::string> gate_symbols;       // lib:ds:gate → lib:symbol
  std::unordered_map<std::string, std::string> device_packages;    // lib:ds:device
  std::unordered_map<std::string, pugi::xml_node> devices;         // lib:ds:device
  std::unordered_map<std::string, PartRecord> parts;               // part name
  // One entry per <sheet>, in file order. What lies outside every sheet
  // forms a sheet of its own where it is first met.
  std::vector<SheetItems> sheets;
  // The raw name of the net each pin joins, by pin_key(part, gate, pin),
  // from the nets' pinrefs; a pin named by several nets keeps the last.
  std::unordered_map<std::string, std::string> pin_nets;
  std::string date;  // a global LAST_DATE_TIME attribute; empty when absent
  // The design-wide name of every net by its raw name: the name without
  // overbar marks, or the raw name where two raw names would strip alike.
  std::unordered_map<std::string, std::string> net_ids;
};

// The design-wide name of the net named `raw`; `raw` itself when unknown.
std::string_view net_id(const SchematicIndex& index, std::string_view raw);

// The key of one instance pin in SchematicIndex::pin_nets.
std::string pin_key(std::string_view part, std::string_view gate, std::string_view pin);

// Every library (and deviceset) enclosing a symbol, gate or device gets its
// own entry, so scopes nested inside one another multiply the work; real
// files need about one unit per item. This bounds what a crafted nesting
// can cost.
inline constexpr uint64_t kMaxTableEntries = 4'000'000;

// Walks `schematic`'s subtree once, iteratively. Missing names and values
// read as empty text; fails with "eagle: libraries nested too deeply to
// index" only when the tables would take more than `max_entries` units of
// work (one per entry written or enclosing scope visited).
Result<SchematicIndex> index_schematic(pugi::xml_node schematic,
                                       uint64_t max_entries = kMaxTableEntries);

// The PartRecord of one `part` element, lcsc and datasheet taken from its
// `attribute` children (a later match overwrites an earlier one).
PartRecord read_part(pugi::xml_node part);

}  // namespace vexo::eagle_sch
