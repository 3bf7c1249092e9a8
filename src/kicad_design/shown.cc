// Which reference, unit and value a symbol shows in one sheet instance, and
// making a sheet's model show one instance.

#include "kicad_design/walk.h"

namespace vexo::kicad_design {
namespace {

using kicad_doc::SymbolInstance;

// The instance data of `symbol` for `path`: the root project's entry when
// the symbol records any for that project, else any project's entry for the
// path (a project renamed since the file was saved).
const SymbolInstance* entry_for(const std::vector<SymbolInstance>& instances,
                                const std::string& path, const std::string& project) {
  bool has_project = false;
  for (const SymbolInstance& inst : instances) has_project = has_project || inst.project == project;
  for (const SymbolInstance& inst : instances) {
    if (inst.path != path || inst.reference.empty()) continue;
    if (!has_project || inst.project == project) return &inst;
  }
  return nullptr;
}

void set_field(std::vector<kicad_doc::Field>& fields, std::string_view name,
               const std::string& value) {
  for (kicad_doc::Field& f : fields)
    if (f.name == name) {
      f.value = value;
      return;
    }
}

}  // namespace

std::vector<ShownSymbol> resolve_symbols(const FileRecord& file, const std::string& path,
                                         const std::string& legacy_path, const std::string& project,
                                         const std::vector<SymbolInstance>& legacy_table) {
  std::vector<ShownSymbol> out;
  out.reserve(file.symbols.size());
  for (const SymbolRecord& symbol : file.symbols) {
    ShownSymbol shown;
    if (const SymbolInstance* inst = entry_for(symbol.instances, path, project)) {
      shown.reference = inst->reference;
      shown.unit = inst->unit;
    } else if (!symbol.uuid.empty()) {
      const std::string key = legacy_path + "/" + symbol.uuid;
      for (const SymbolInstance& inst : legacy_table)
        if (inst.path == key && !inst.reference.empty()) {
          shown.reference = inst.reference;
          shown.unit = inst.unit;
          shown.value = inst.value;
          break;
        }
    }
    out.push_back(std::move(shown));
  }
  return out;
}

void show_instance(kicad_doc::Document& doc, const std::vector<ShownSymbol>& shown) {
  if (shown.size() != doc.symbols.size()) return;
  for (size_t i = 0; i < shown.size(); ++i) {
    const ShownSymbol& s = shown[i];
    if (s.reference.empty()) continue;
    kicad_doc::PlacedSymbol& symbol = doc.symbols[i];
    set_field(symbol.fields, "Reference", s.reference);
    if (!s.value.empty()) set_field(symbol.fields, "Value", s.value);
    if (s.unit > 0) symbol.unit = s.unit;
    // The drawing picks a reference among the recorded instances: leave it
    // only this one to pick.
    SymbolInstance only{{}, {}, s.reference, s.unit > 0 ? s.unit : symbol.unit, s.value, {}};
    symbol.instances.assign(1, std::move(only));
  }
  // The root's table of older files keys the root's own instance: it would
  // agree, but a child's model shown as an instance must not consult it.
  doc.symbol_instances.clear();
}

void show_as_root(kicad_doc::Document& doc, const std::string& project) {
  if (doc.uuid.empty() && doc.symbol_instances.empty()) return;
  const FileRecord record = file_record(doc);
  show_instance(doc, resolve_symbols(record, "/" + doc.uuid, "", project, doc.symbol_instances));
}

}  // namespace vexo::kicad_design
