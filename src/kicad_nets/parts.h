// What the net tracing needs of one KiCad sheet file, and what it hands back.
//
// Internal to kicad_nets: the document model is reduced to these records
// (parts.cc) so the tracing (design.cc) reads positions and names only, and
// the nets it finds are written back by the same record indices.

#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kicad_doc/kicad_doc.h"
#include "kicad_nets/names.h"
#include "netlist/netlist.h"

namespace vexo::kicad_nets {

// One pin of a placed unit: its connection point on the sheet.
struct PinPart {
  netlist::Point at;
  std::string number;
  std::string name;
  // A power input that is hidden or on a power symbol joins a global net:
  // the power symbol's value, else the pin's name.
  bool global_power = false;
  int unit = 0;  // the unit it belongs to; 0: every unit
};

// One placed symbol, its pins already placed through the library geometry.
// How a symbol appears in one sheet instance.
struct SymbolShown {
  std::string reference;
  int unit = 0;  // 0: as placed
};

// One placed symbol with the pins of every unit (of its body style), placed.
// Which unit an instance shows can differ per sheet instance.
struct SymbolPart {
  std::string reference;  // the Reference field: the fallback for every instance
  std::string value;
  int unit = 1;           // as placed, when no instance says otherwise
  bool power = false;  // a power symbol: no part, its power pins name nets by value
  std::vector<PinPart> pins;
  std::string uuid;
  // Per sheet instance path of uuids, as the symbol itself lists them.
  std::map<std::string, SymbolShown> shown;
};

enum class LabelKind { kLocal, kGlobal, kHierarchical, kDirective };

struct LabelPart {
  netlist::Point at;
  std::string name;
  LabelKind kind = LabelKind::kLocal;
};

struct SheetPinPart {
  netlist::Point at;
  std::string name;
};

// A child-sheet box: its name (a path component), its file as written and
// its pins.
struct SheetPart {
  std::string name;
  std::string file;
  std::vector<SheetPinPart> pins;
  std::string uuid;
};

struct WirePart {
  netlist::Point a;
  netlist::Point b;
};

// The connectable records of one file, each list in the document's order;
// every name decoded (unescape_name).
struct FileParts {
  std::vector<WirePart> wires;
  std::vector<WirePart> buses;
  std::vector<netlist::Point> junctions;
  std::vector<netlist::Point> no_connects;
  std::vector<LabelPart> labels;
  std::vector<SymbolPart> symbols;
  std::vector<SheetPart> sheets;
  std::string uuid;
  // A root file's table of older files: path of sheet uuids and symbol uuid
  // (without the root's uuid) → how that symbol shows there.
  std::map<std::string, SymbolShown> legacy_shown;
  BusAliases bus_aliases;
};

// Net names for one file, indexed like its FileParts (empty: no net).
struct FileNets {
  std::string sheet_path;  // of the instance traced: "/" for the root, "/A/B/" below
  std::string file;        // as its parent's box writes it; "" for the root
  std::vector<SymbolShown> shown;  // per symbol: its reference and unit in this instance
  std::vector<std::string> wires;
  std::vector<std::string> junctions;
  std::vector<std::string> no_connects;
  std::vector<std::string> labels;
  std::vector<std::vector<std::string>> symbol_pins;  // [symbol][pin], as listed
  std::vector<std::vector<std::string>> symbol_numbers;  // the pins' numbers, alike
  std::vector<std::vector<std::string>> symbol_pin_names;  // the pins' names, alike
  std::vector<std::vector<bool>> symbol_pin_shown;       // of the unit this instance shows
  std::vector<bool> symbol_power;                         // per symbol: a power symbol
  std::vector<std::vector<std::string>> sheet_pins;   // [sheet][pin]
};

// The records of `doc` the tracing reads, pins placed on the sheet. Where a
// symbol lists one instance path for several projects, `project`'s entry
// wins, else the first.
FileParts reduce_document(const kicad_doc::Document& doc, const std::string& project = "");

// Writes `nets` into the records of `doc`, the file they were traced for.
void write_nets(const FileNets& nets, kicad_doc::Document& doc);

}  // namespace vexo::kicad_nets
