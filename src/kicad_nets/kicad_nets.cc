/*
 * Adapts the design walk to KiCad documents. `DesignNets::trace` reduces the root document, and
 * each child's text read through the sheet-text loader, into parts, then walks them once into a
 * shared `DesignTrace`. The query methods look instances up by uuid path, or look a file name up
 * through its first instance. `traced_design` and `assign_nets` store one trace in the
 * `DesignContext`'s shared optional, so the first render of a design traces it and later renders
 * reuse it. A document with no reachable design is traced as its own root with an empty loader.
 */
#include "kicad_nets/kicad_nets.h"

#include <set>

#include "kicad_legacy/kicad_legacy.h"
#include "kicad_nets/design.h"
#include "kicad_nets/parts.h"

namespace vexo::kicad_nets {

namespace {

// The project a root file belongs to: its file name without the extension,
// as KiCad names the project file beside it.
std::string project_of(const std::string& root_file) {
  // Example: "dir/board.kicad_sch" gives "board". Because `rfind` takes the last dot,
  // "a.b.kicad_sch" gives "a.b", and a name with no dot stays whole.
  const size_t slash = root_file.find_last_of("/\\");
  std::string name = slash == std::string::npos ? root_file : root_file.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

DesignNets DesignNets::trace(const kicad_doc::Document& root, const SheetTextLoader& load,
                             const std::string& project) {
  // The lambda holds references to the caller's `load` and `project`, so it is only valid while
  // `trace` runs.
  const PartsLoader load_parts = [&load, &project](const std::string& file) -> std::optional<FileParts> {
    // With an empty loader every child is unreadable, so each sheet stays a closed box and the
    // root stands alone.
    if (!load) return std::nullopt;
    std::optional<std::string> text = load(file);
    if (!text) return std::nullopt;
    // Children are reduced under the root's project, so that project's instance data wins on every
    // sheet.
    return reduce_document(kicad_legacy::document_of(*text, load, file), project);
  };
  DesignNets out;
  out.trace_ = std::make_shared<const DesignTrace>(
      trace_instances(reduce_document(root, project), load_parts));
  return out;
}

namespace {

const FileNets* find_instance(const DesignTrace* trace, const std::string& path) {
  if (!trace) return nullptr;
  const auto it = trace->by_instance.find(path);
  return it == trace->by_instance.end() ? nullptr : &it->second;
}

// A file placed twice answers with the names of its first instance in walk order.
const FileNets* find_file(const DesignTrace* trace, const std::string& file) {
  if (!trace) return nullptr;
  const auto it = trace->first_of_file.find(file);
  return it == trace->first_of_file.end() ? nullptr : find_instance(trace, it->second);
}

}  // namespace

// Returns false and leaves `doc` unchanged when the trace never reached `file`.
bool DesignNets::apply(const std::string& file, kicad_doc::Document& doc) const {
  const FileNets* nets = find_file(trace_.get(), file);
  if (nets) write_nets(*nets, doc);
  return nets != nullptr;
}

std::optional<std::string> DesignNets::sheet_path(const std::string& file) const {
  const FileNets* nets = find_file(trace_.get(), file);
  if (!nets) return std::nullopt;
  return nets->sheet_path;
}

std::vector<std::string> DesignNets::instances() const {
  return trace_ ? trace_->order : std::vector<std::string>();
}

bool DesignNets::apply_instance(const std::string& path, kicad_doc::Document& doc) const {
  const FileNets* nets = find_instance(trace_.get(), path);
  if (nets) write_nets(*nets, doc);
  return nets != nullptr;
}

std::optional<std::string> DesignNets::instance_file(const std::string& path) const {
  const FileNets* nets = find_instance(trace_.get(), path);
  if (!nets) return std::nullopt;
  return nets->file;
}

std::optional<std::string> DesignNets::instance_sheet_path(const std::string& path) const {
  const FileNets* nets = find_instance(trace_.get(), path);
  if (!nets) return std::nullopt;
  return nets->sheet_path;
}

std::vector<PinNet> DesignNets::instance_pins(const std::string& path) const {
  std::vector<PinNet> out;
  const FileNets* nets = find_instance(trace_.get(), path);
  if (!nets) return out;
  for (size_t s = 0; s < nets->symbol_pins.size(); ++s) {
    const SymbolShown& shown = nets->shown[s];
    // Reads `shown` and `symbol_power` by the same index as `symbol_pins`. Power symbols, empty
    // references and '#' references are skipped, and within a part only pins flagged in
    // `symbol_pin_shown` are listed.
    if (nets->symbol_power[s] || shown.reference.empty() || shown.reference[0] == '#') continue;
    for (size_t i = 0; i < nets->symbol_pins[s].size(); ++i)
      if (nets->symbol_pin_shown[s][i])
        out.push_back({shown.reference, nets->symbol_numbers[s][i], nets->symbol_pins[s][i],
                       nets->symbol_pin_names[s][i]});
  }
  return out;
}

std::vector<std::string> DesignNets::instance_nets(const std::string& path) const {
  // A set keeps the result sorted with each name once. Empty names, meaning no net, are dropped.
  std::set<std::string> names;
  const FileNets* nets = find_instance(trace_.get(), path);
  if (!nets) return {};
  auto take = [&](const std::vector<std::string>& list) {
    for (const std::string& name : list)
      if (!name.empty()) names.insert(name);
  };
  take(nets->wires);
  take(nets->junctions);
  take(nets->labels);
  for (const auto& pins : nets->sheet_pins) take(pins);
  for (size_t s = 0; s < nets->symbol_pins.size(); ++s)
    for (size_t i = 0; i < nets->symbol_pins[s].size(); ++i)
      if (nets->symbol_pin_shown[s][i] && !nets->symbol_pins[s][i].empty())
        names.insert(nets->symbol_pins[s][i]);
  return {names.begin(), names.end()};
}

const DesignNets* traced_design(const DesignContext& context) {
  // On the first call this traces and stores the result in the shared optional. When the root
  // cannot be read it stays empty, so a later call tries again.
  std::optional<DesignNets>& traced = *context.traced;
  if (traced) return &*traced;
  std::optional<std::string> root_text = context.load ? context.load(context.root_file) : std::nullopt;
  if (!root_text) return nullptr;
  traced = DesignNets::trace(kicad_legacy::document_of(*root_text, context.load, context.root_file),
                             context.load, project_of(context.root_file));
  return &*traced;
}

std::string assign_nets(kicad_doc::Document& doc, const DesignContext* context) {
  if (!context) {
    DesignNets::trace(doc, nullptr).apply("", doc);
    return "/";
  }
  std::optional<DesignNets>& traced = *context->traced;
  if (!traced) {
    // An empty `file` means `doc` is the root itself, so it is traced directly instead of
    // rereading the root file.
    if (context->file.empty()) {
      traced = DesignNets::trace(doc, context->load, project_of(context->root_file));
    } else {
      // A child drawn first: its design is traced from the root's file.
      traced_design(*context);
    }
  }
  // The instance path is tried first, then the first instance of the file. The dereference holds
  // because `apply_instance` just found the same path.
  if (traced && !context->instance.empty() && traced->apply_instance(context->instance, doc))
    return *traced->instance_sheet_path(context->instance);
  if (traced && traced->apply(context->file, doc)) return *traced->sheet_path(context->file);
  // Reached when the root is unreadable or the trace did not reach this file: it is traced as its
  // own root under "/".
  DesignNets::trace(doc, nullptr).apply("", doc);
  return "/";
}

}  // namespace vexo::kicad_nets
