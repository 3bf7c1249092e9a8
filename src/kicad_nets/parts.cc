// The document model reduced to what the tracing reads, and the traced names
// written back into it.

#include "kicad_nets/parts.h"

#include "kicad_doc/placement.h"

namespace vexo::kicad_nets {
namespace {

using kicad_doc::Document;
using kicad_doc::find_field;

netlist::Point to_point(kicad_doc::Point p) { return {p.x, p.y}; }

std::string field_value(const std::vector<kicad_doc::Field>& fields, std::string_view name) {
  const kicad_doc::Field* f = find_field(fields, name);
  return f ? f->value : std::string();
}

// A sheet box's name or file field: by its name in any KiCad version, else
// by its id, else by its place (name first, file second), as KiCad writes
// them and as files translated into other languages still order them.
std::string sheet_field(const kicad_doc::ChildSheet& sheet, std::string_view name,
                        std::string_view older_name, int id) {
  if (const auto* f = find_field(sheet.fields, name)) return f->value;
  if (const auto* f = find_field(sheet.fields, older_name)) return f->value;
  for (const kicad_doc::Field& f : sheet.fields)
    if (f.id == id) return f.value;
  return size_t(id) < sheet.fields.size() ? sheet.fields[id].value : std::string();
}

// The library symbol whose units a placed symbol draws; a derived entry
// without units of its own borrows its parent's.
const kicad_doc::LibSymbol* units_of(const kicad_doc::Library& library,
                                     const kicad_doc::LibSymbol* symbol) {
  for (int hops = 0; symbol && symbol->units.empty() && !symbol->extends.empty() && hops < 8;
       ++hops) {
    const size_t colon = symbol->name.rfind(':');
    const std::string prefix = colon == std::string::npos ? "" : symbol->name.substr(0, colon + 1);
    symbol = library.exact(prefix + symbol->extends);
  }
  return symbol;
}

SymbolPart symbol_part(const kicad_doc::PlacedSymbol& placed, const kicad_doc::Library& library,
                       const std::string& project) {
  SymbolPart part;
  part.reference = field_value(placed.fields, "Reference");
  part.value = unescape_name(field_value(placed.fields, "Value"));
  part.uuid = placed.uuid;
  part.unit = placed.unit;
  for (const kicad_doc::SymbolInstance& instance : placed.instances) {
    const SymbolShown shown{instance.reference, instance.unit};
    const auto [it, fresh] = part.shown.emplace(instance.path, shown);
    if (!fresh && !project.empty() && instance.project == project) it->second = shown;
  }
  const kicad_doc::LibSymbol* found = library.find(placed);
  if (!found) return part;
  part.power = found->power;
  const kicad_doc::LibSymbol* drawn = units_of(library, found);
  if (!drawn) return part;
  const kicad_doc::Transform transform(placed.placement);
  for (const kicad_doc::LibUnit& unit : drawn->units) {
    if (unit.body_style != 0 && unit.body_style != placed.body_style) continue;
    for (const kicad_doc::Pin& pin : unit.pins) {
      part.pins.push_back({to_point(transform.apply(pin.at)), pin.number, unescape_name(pin.name),
                           pin.electrical_type == "power_in" && (pin.hide || found->power),
                           unit.unit});
    }
  }
  return part;
}

LabelKind label_kind(kicad_doc::LabelKind kind) {
  switch (kind) {
    case kicad_doc::LabelKind::kGlobal: return LabelKind::kGlobal;
    case kicad_doc::LabelKind::kHierarchical: return LabelKind::kHierarchical;
    case kicad_doc::LabelKind::kDirective: return LabelKind::kDirective;
    case kicad_doc::LabelKind::kLocal: break;
  }
  return LabelKind::kLocal;
}

WirePart wire_part(const kicad_doc::Line& line) {
  // KiCad writes every wire as one segment; a line of fewer points joins
  // nothing but its one point.
  if (line.points.empty()) return {};
  return {to_point(line.points.front()), to_point(line.points.size() > 1 ? line.points[1]
                                                                          : line.points.front())};
}

}  // namespace

FileParts reduce_document(const Document& doc, const std::string& project) {
  FileParts parts;
  parts.uuid = doc.uuid;
  for (const kicad_doc::Line& w : doc.wires) parts.wires.push_back(wire_part(w));
  for (const kicad_doc::Line& b : doc.buses) parts.buses.push_back(wire_part(b));
  for (const kicad_doc::Junction& j : doc.junctions) parts.junctions.push_back(to_point(j.at));
  for (const kicad_doc::NoConnect& nc : doc.no_connects)
    parts.no_connects.push_back(to_point(nc.at));
  for (const kicad_doc::Label& l : doc.labels)
    parts.labels.push_back({to_point(l.at), unescape_name(l.text), label_kind(l.kind)});
  const kicad_doc::Library library(doc.lib_symbols);
  for (const kicad_doc::PlacedSymbol& s : doc.symbols) parts.symbols.push_back(symbol_part(s, library, project));
  for (const kicad_doc::ChildSheet& sheet : doc.sheets) {
    SheetPart& part = parts.sheets.emplace_back();
    part.name = unescape_name(sheet_field(sheet, "Sheetname", "Sheet name", 0));
    part.file = sheet_field(sheet, "Sheetfile", "Sheet file", 1);
    part.uuid = sheet.uuid;
    for (const kicad_doc::SheetPin& pin : sheet.pins)
      part.pins.push_back({to_point(pin.at), unescape_name(pin.name)});
  }
  for (const kicad_doc::BusAlias& alias : doc.bus_aliases) {
    std::vector<std::string> members;
    for (const std::string& m : alias.members) members.push_back(unescape_name(m));
    parts.bus_aliases.emplace(unescape_name(alias.name), std::move(members));
  }
  for (const kicad_doc::SymbolInstance& instance : doc.symbol_instances)
    parts.legacy_shown.emplace(instance.path, SymbolShown{instance.reference, instance.unit});
  return parts;
}

void write_nets(const FileNets& nets, Document& doc) {
  // Indices match when `nets` was traced from this text; a mismatch (the
  // file changed between readings) leaves the extra records unmarked.
  auto put = [](auto& records, const std::vector<std::string>& names) {
    for (size_t i = 0; i < records.size() && i < names.size(); ++i) records[i].net = names[i];
  };
  put(doc.wires, nets.wires);
  put(doc.junctions, nets.junctions);
  put(doc.no_connects, nets.no_connects);
  put(doc.labels, nets.labels);
  for (size_t s = 0; s < doc.sheets.size() && s < nets.sheet_pins.size(); ++s)
    put(doc.sheets[s].pins, nets.sheet_pins[s]);
  // Pin numbers key the map; a number listed twice keeps its first named net.
  for (size_t s = 0; s < doc.symbols.size() && s < nets.symbol_pins.size(); ++s) {
    auto& pin_nets = doc.symbols[s].pin_nets;
    pin_nets.clear();
    for (size_t i = 0; i < nets.symbol_pins[s].size() && i < nets.symbol_numbers[s].size(); ++i)
      if (!nets.symbol_pins[s][i].empty())
        pin_nets.emplace(nets.symbol_numbers[s][i], nets.symbol_pins[s][i]);
  }
}

}  // namespace vexo::kicad_nets
