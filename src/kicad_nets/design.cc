#include "kicad_nets/design.h"

#include "kicad_nets/buses.h"

#include <deque>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace vexo::kicad_nets {
namespace {

// How strongly an item names its net, weakest first, as KiCad's netlist
// ranks its drivers.
enum Priority : int {
  kPinPriority = 1,
  kSheetPinPriority = 2,
  kHierLabelPriority = 3,
  kLocalLabelPriority = 4,
  kPowerPriority = 5,
  kGlobalLabelPriority = 6,
};

// The nodes of one sheet instance's items, indexed like its FileParts.
struct Instance {
  const FileParts* parts = nullptr;
  std::string file_key;  // "" for the root
  std::string path;      // "/" for the root, "/A/B/" below it
  std::string uuids;     // "/root-uuid/sheet-uuid/…": the key of per-instance references
  std::string legacy_uuids;  // the same without the root's uuid, as older files key them
  size_t depth = 0;
  // Scopes of name keys, short so keys stay small whatever the path: this
  // instance's number, and the sheet box it fills ("parent:box").
  std::string scope;
  std::string box_scope;
  std::vector<size_t> wires, junctions, no_connects, labels;
  std::vector<std::vector<size_t>> symbol_pins, sheet_pins;
  std::vector<SymbolShown> shown;  // per symbol: its reference and unit here
};

bool pin_shown(const PinPart& pin, const SymbolShown& shown) {
  return pin.unit == 0 || pin.unit == shown.unit;
}

// What one instance costs to trace: its items, plus the name texts it
// builds (its path repeats in every name it offers). Bounds memory on
// hostile designs whose long names repeat across many instances.
size_t instance_cost(const FileParts& p, size_t path_size) {
  size_t n = p.wires.size() + p.junctions.size() + p.no_connects.size();
  for (const LabelPart& l : p.labels) n += 1 + path_size + l.name.size();
  for (const SymbolPart& s : p.symbols)
    for (const PinPart& pin : s.pins) n += 1 + s.reference.size() + s.value.size() + pin.number.size();
  for (const SheetPart& s : p.sheets)
    for (const SheetPinPart& pin : s.pins) n += 1 + 2 * path_size + s.name.size() + pin.name.size();
  return n;
}

// The paths an instance keeps, which grow with every level.
size_t path_cost(const Instance& in) { return in.path.size() + in.uuids.size() + in.legacy_uuids.size(); }

class DesignTracer {
 public:
  DesignTracer(const PartsLoader& load, const DesignLimits& limits) : load_(load), limits_(limits) {}

  // Adds the instance `in` of `parts` (its paths set) and walks its children.
  void enter(const FileParts& parts, Instance in, std::vector<std::string>& ancestors);
  DesignTrace finish();

 private:
  size_t add_node(bool marker = false) {
    is_marker_.push_back(marker);
    return sets_.add();
  }
  void add_sheet_items(Instance& in);
  void add_symbols(Instance& in);
  void add_sheet_boxes(Instance& in);
  void add_bus_members(const Instance& in);
  void pair_by_position(const std::vector<size_t>& a, const std::vector<size_t>& b);
  void pair_members(const std::string& name_a, const std::vector<std::string>& a,
                    const std::vector<size_t>& nodes_a, const std::string& name_b,
                    const std::vector<std::string>& b, const std::vector<size_t>& nodes_b);
  void offer_member(const Instance& in, const BusItem& item, const std::string& member,
                    size_t node);
  const FileBuses& buses_of(const FileParts& parts);
  const FileParts* load_once(const std::string& file);
  static FileNets names_of(const Instance& in, const std::vector<std::string>& names);

  const PartsLoader& load_;
  const DesignLimits& limits_;
  netlist::UnionFind sets_;
  std::vector<bool> is_marker_;  // no-connect flags: on a net, but never what makes one
  std::vector<std::pair<std::string, size_t>> keyed_;
  std::vector<netlist::NameOffer> offers_;
  SymbolShown shown_in(const Instance& in, const SymbolPart& symbol) const;
  std::deque<Instance> instances_;
  std::map<std::string, std::unique_ptr<FileParts>> files_;  // null: unreadable
  size_t cost_ = 0;
  bool exhausted_ = false;  // the cost budget ran out: no further sheet is read
  const std::map<std::string, SymbolShown>* legacy_shown_ = nullptr;  // the root's
  std::map<const FileParts*, FileBuses> buses_;
  BusAliases aliases_;  // of every file read; the first definition of a name wins
};

void DesignTracer::enter(const FileParts& parts, Instance instance,
                         std::vector<std::string>& ancestors) {
  cost_ += instance_cost(parts, instance.path.size()) + path_cost(instance);
  if (!legacy_shown_) legacy_shown_ = &parts.legacy_shown;
  aliases_.insert(parts.bus_aliases.begin(), parts.bus_aliases.end());
  const size_t number = instances_.size();
  Instance& in = instances_.emplace_back(std::move(instance));
  in.parts = &parts;
  in.scope = std::to_string(number);
  for (const SymbolPart& symbol : parts.symbols) in.shown.push_back(shown_in(in, symbol));
  const size_t depth = in.depth;
  add_sheet_items(in);
  add_symbols(in);
  add_sheet_boxes(in);

  for (size_t box = 0; box < parts.sheets.size(); ++box) {
    const SheetPart& sheet = parts.sheets[box];
    if (depth + 1 > limits_.max_depth || instances_.size() >= limits_.max_instances ||
        exhausted_)
      return;
    if (sheet.file.empty()) continue;
    bool cycle = false;
    for (const std::string& a : ancestors) cycle = cycle || a == sheet.file;
    if (cycle) continue;
    const FileParts* child = load_once(sheet.file);
    if (!child) continue;
    Instance next;
    next.file_key = sheet.file;
    next.path = in.path + sheet.name + "/";
    next.uuids = in.uuids + "/" + sheet.uuid;
    next.legacy_uuids = in.legacy_uuids + "/" + sheet.uuid;
    next.depth = depth + 1;
    next.box_scope = in.scope + ":" + std::to_string(box);
    if (cost_ + instance_cost(*child, next.path.size()) + path_cost(next) > limits_.max_cost) {
      // Over budget: the walk ends here, so at most this one file was read
      // in vain (it is kept: an instance entered earlier may share it).
      exhausted_ = true;
      return;
    }
    ancestors.push_back(sheet.file);
    enter(*child, std::move(next), ancestors);
    ancestors.pop_back();
  }
}

const FileParts* DesignTracer::load_once(const std::string& file) {
  auto [it, fresh] = files_.emplace(file, nullptr);
  if (fresh) {
    std::optional<FileParts> parts = load_(file);
    if (parts) it->second = std::make_unique<FileParts>(std::move(*parts));
  }
  return it->second.get();
}

// Wires, junctions, no-connects and labels: their geometry on the sheet and
// the names labels give.
void DesignTracer::add_sheet_items(Instance& in) {
  const FileParts& p = *in.parts;
  netlist::SheetGeometry geometry;
  geometry.ends_join_segments = false;
  for (const WirePart& w : p.wires) {
    in.wires.push_back(add_node());
    geometry.segments.push_back({w.a, w.b, in.wires.back()});
  }
  for (const netlist::Point& j : p.junctions) {
    in.junctions.push_back(add_node());
    geometry.anchors.push_back({j, in.junctions.back()});
  }
  for (const netlist::Point& nc : p.no_connects) {
    in.no_connects.push_back(add_node(true));
    geometry.anchors.push_back({nc, in.no_connects.back()});
  }
  const FileBuses& buses = buses_of(p);
  const std::vector<bool>& on_bus = buses.label_on_bus;
  for (size_t i = 0; i < p.labels.size(); ++i) {
    const LabelPart& label = p.labels[i];
    const size_t node = add_node();
    in.labels.push_back(node);
    if (on_bus[i]) continue;
    geometry.anchors.push_back({label.at, node});
    if (label.name.empty()) continue;
    const std::string local = in.path + label.name;
    switch (label.kind) {
      case LabelKind::kLocal:
        keyed_.push_back({"L" + in.scope + "/" + label.name, node});
        offers_.push_back({node, kLocalLabelPriority, in.depth, local});
        break;
      case LabelKind::kHierarchical:
        // Joins the parent's sheet pin and, like a local label, its namesakes
        // on this sheet.
        keyed_.push_back({"L" + in.scope + "/" + label.name, node});
        if (!in.box_scope.empty()) keyed_.push_back({"H" + in.box_scope + "/" + label.name, node});
        offers_.push_back({node, kHierLabelPriority, in.depth, local});
        break;
      case LabelKind::kGlobal:
        keyed_.push_back({"G" + label.name, node});
        offers_.push_back({node, kGlobalLabelPriority, in.depth, label.name});
        break;
      case LabelKind::kDirective:
        break;
    }
  }
  // The pins and sheet pins join this geometry in their own steps; keep it.
  for (size_t s = 0; s < p.symbols.size(); ++s) {
    std::vector<size_t>& nodes = in.symbol_pins.emplace_back();
    for (const PinPart& pin : p.symbols[s].pins) {
      nodes.push_back(add_node());
      // Pins of units not shown here stay alone, so on no net.
      if (pin_shown(pin, in.shown[s])) geometry.anchors.push_back({pin.at, nodes.back()});
    }
  }
  for (size_t s = 0; s < p.sheets.size(); ++s) {
    std::vector<size_t>& nodes = in.sheet_pins.emplace_back();
    for (size_t i = 0; i < p.sheets[s].pins.size(); ++i) {
      nodes.push_back(add_node());
      if (!buses.sheet_pin_bus[s][i]) geometry.anchors.push_back({p.sheets[s].pins[i].at, nodes.back()});
    }
  }
  netlist::connect_sheet(geometry, sets_);
}

// How a symbol shows in one instance of its sheet: its own entry for that
// instance path, else the root's table of older files, else its Reference
// field and placed unit.
SymbolShown DesignTracer::shown_in(const Instance& in, const SymbolPart& symbol) const {
  SymbolShown out{symbol.reference, symbol.unit};
  const SymbolShown* entry = nullptr;
  if (const auto it = symbol.shown.find(in.uuids);
      it != symbol.shown.end() && !it->second.reference.empty())
    entry = &it->second;
  if (!entry && legacy_shown_ && !symbol.uuid.empty()) {
    const auto it = legacy_shown_->find(in.legacy_uuids + "/" + symbol.uuid);
    if (it != legacy_shown_->end()) entry = &it->second;
  }
  if (entry && !entry->reference.empty()) out.reference = entry->reference;
  if (entry && entry->unit > 0) out.unit = entry->unit;
  return out;
}

// Pin names: power inputs of power symbols and hidden power inputs name
// global nets; other pins of parts offer KiCad's fallback name after their
// part and pad; other pins of power symbols (power flags) name nothing.
void DesignTracer::add_symbols(Instance& in) {
  const FileParts& p = *in.parts;
  for (size_t s = 0; s < p.symbols.size(); ++s) {
    const SymbolPart& symbol = p.symbols[s];
    for (size_t i = 0; i < symbol.pins.size(); ++i) {
      const PinPart& pin = symbol.pins[i];
      if (!pin_shown(pin, in.shown[s])) continue;
      const size_t node = in.symbol_pins[s][i];
      std::string global;
      if (pin.global_power) global = symbol.power && !symbol.value.empty() ? symbol.value : pin.name;
      if (!global.empty()) {
        keyed_.push_back({"G" + global, node});
        offers_.push_back({node, kPowerPriority, in.depth, global});
      } else if (!symbol.power) {
        offers_.push_back({node, kPinPriority, in.depth,
                           "Net-(" + in.shown[s].reference + "-Pad" + pin.number + ")"});
      }
    }
  }
}

// Sheet pins name their net on this sheet and meet the child's
// hierarchical labels of their name.
void DesignTracer::add_sheet_boxes(Instance& in) {
  const FileParts& p = *in.parts;
  for (size_t s = 0; s < p.sheets.size(); ++s) {
    const std::string box_scope = in.scope + ":" + std::to_string(s);
    for (size_t i = 0; i < p.sheets[s].pins.size(); ++i) {
      const std::string& name = p.sheets[s].pins[i].name;
      if (name.empty() || buses_of(p).sheet_pin_bus[s][i]) continue;
      const size_t node = in.sheet_pins[s][i];
      keyed_.push_back({"H" + box_scope + "/" + name, node});
      offers_.push_back({node, kSheetPinPriority, in.depth, in.path + name});
    }
  }
}

std::vector<std::string> pick(const std::vector<size_t>& nodes,
                              const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(nodes.size());
  for (size_t node : nodes) out.push_back(names[node]);
  return out;
}

FileNets DesignTracer::names_of(const Instance& in, const std::vector<std::string>& names) {
  FileNets out;
  out.sheet_path = in.path;
  out.file = in.file_key;
  out.shown = in.shown;
  out.wires = pick(in.wires, names);
  out.junctions = pick(in.junctions, names);
  out.no_connects = pick(in.no_connects, names);
  out.labels = pick(in.labels, names);
  for (const auto& pins : in.symbol_pins) out.symbol_pins.push_back(pick(pins, names));
  for (size_t s = 0; s < in.parts->symbols.size(); ++s) {
    const SymbolPart& symbol = in.parts->symbols[s];
    std::vector<std::string>& numbers = out.symbol_numbers.emplace_back();
    std::vector<std::string>& pin_names = out.symbol_pin_names.emplace_back();
    std::vector<bool>& shown = out.symbol_pin_shown.emplace_back();
    for (const PinPart& pin : symbol.pins) {
      numbers.push_back(pin.number);
      pin_names.push_back(pin.name);
      shown.push_back(pin_shown(pin, in.shown[s]));
    }
    out.symbol_power.push_back(symbol.power);
  }
  for (const auto& pins : in.sheet_pins) out.sheet_pins.push_back(pick(pins, names));
  return out;
}

const FileBuses& DesignTracer::buses_of(const FileParts& parts) {
  auto it = buses_.find(&parts);
  if (it == buses_.end()) it = buses_.emplace(&parts, find_buses(parts)).first;
  return it->second;
}

// A bus member stands for the net of its name where the item carrying it
// names nets: a local or hierarchical label on its sheet (and, for the
// latter, the parent's sheet pin), a global label everywhere, a sheet pin
// in the box it sits on.
void DesignTracer::offer_member(const Instance& in, const BusItem& item, const std::string& member,
                                size_t node) {
  if (item.is_sheet_pin) {
    keyed_.push_back({"H" + in.scope + ":" + std::to_string(item.sheet) + "/" + member, node});
    offers_.push_back({node, kSheetPinPriority, in.depth, in.path + member});
    return;
  }
  switch (in.parts->labels[item.index].kind) {
    case LabelKind::kLocal:
      keyed_.push_back({"L" + in.scope + "/" + member, node});
      offers_.push_back({node, kLocalLabelPriority, in.depth, in.path + member});
      break;
    case LabelKind::kHierarchical:
      keyed_.push_back({"L" + in.scope + "/" + member, node});
      if (!in.box_scope.empty()) keyed_.push_back({"H" + in.box_scope + "/" + member, node});
      offers_.push_back({node, kHierLabelPriority, in.depth, in.path + member});
      break;
    case LabelKind::kGlobal:
      keyed_.push_back({"G" + member, node});
      offers_.push_back({node, kGlobalLabelPriority, in.depth, member});
      break;
    case LabelKind::kDirective:
      break;
  }
}

namespace {

// The part of a member name after its group's prefix ("SFP0.TX_P" → "TX_P").
std::string local_member(const std::string& member) {
  const size_t dot = member.find('.');
  return dot == std::string::npos ? member : member.substr(dot + 1);
}

// Distinct bus names on one bus whose members are paired with each other;
// real buses carry one or two.
constexpr size_t kMaxBusNamesPaired = 16;

}  // namespace

// The items of one bus carry one set of nets: members of two items of one
// name pair up in order, as do those of two vectors; otherwise they pair by
// name, then by name within their group.
void DesignTracer::add_bus_members(const Instance& in) {
  const FileParts& p = *in.parts;
  for (const std::vector<BusItem>& bus : buses_of(p).buses) {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> members;
    std::vector<std::vector<size_t>> nodes;
    for (const BusItem& item : bus) {
      names.push_back(item.is_sheet_pin ? p.sheets[item.sheet].pins[item.index].name
                                        : p.labels[item.index].name);
      members.push_back(bus_members(names.back(), aliases_));
      cost_ += members.back().size() * (1 + in.path.size());
      if (cost_ > limits_.max_cost) return;
      std::vector<size_t>& mine = nodes.emplace_back();
      for (const std::string& member : members.back()) {
        mine.push_back(add_node());
        offer_member(in, item, member, mine.back());
      }
    }
    // Items of one name pair with the first of that name; the first items
    // of distinct names pair with each other (a bounded number of them).
    std::map<std::string, size_t> first_named;
    std::vector<size_t> distinct;
    for (size_t k = 0; k < bus.size(); ++k) {
      const auto [it, fresh] = first_named.emplace(names[k], k);
      if (!fresh) {
        pair_by_position(nodes[it->second], nodes[k]);
        continue;
      }
      for (size_t j = 0; j < distinct.size() && j < kMaxBusNamesPaired; ++j)
        pair_members(names[distinct[j]], members[distinct[j]], nodes[distinct[j]], names[k],
                     members[k], nodes[k]);
      distinct.push_back(k);
    }
  }
}

void DesignTracer::pair_by_position(const std::vector<size_t>& a, const std::vector<size_t>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) sets_.unite(a[i], b[i]);
}

void DesignTracer::pair_members(const std::string& name_a, const std::vector<std::string>& a,
                                const std::vector<size_t>& nodes_a, const std::string& name_b,
                                const std::vector<std::string>& b,
                                const std::vector<size_t>& nodes_b) {
  if (is_vector_bus(name_a) && is_vector_bus(name_b)) return pair_by_position(nodes_a, nodes_b);
  std::map<std::string, size_t> by_name, by_local;
  for (size_t i = 0; i < a.size(); ++i) {
    by_name.emplace(a[i], nodes_a[i]);
    by_local.emplace(local_member(a[i]), nodes_a[i]);
  }
  for (size_t i = 0; i < b.size(); ++i) {
    auto it = by_name.find(b[i]);
    if (it == by_name.end()) {
      it = by_local.find(local_member(b[i]));
      if (it == by_local.end()) continue;
    }
    sets_.unite(it->second, nodes_b[i]);
  }
}

DesignTrace DesignTracer::finish() {
  for (const Instance& in : instances_) add_bus_members(in);
  netlist::connect_by_key(keyed_, sets_);
  std::vector<std::string> names = netlist::name_nets(offers_, sets_);
  // A net needs two items beside its no-connect flags: a pin on its own is
  // unconnected, whatever it would be called.
  std::unordered_map<size_t, size_t> members;
  std::unordered_set<size_t> flagged;  // sets holding a no-connect flag
  for (size_t node = 0; node < sets_.size(); ++node) {
    if (!is_marker_[node]) ++members[sets_.find(node)];
    else flagged.insert(sets_.find(node));
  }
  // A net that only pins name and that carries a no-connect flag is
  // "unconnected-(…)", as KiCad calls it.
  std::unordered_set<std::string> pin_names;
  for (const netlist::NameOffer& offer : offers_)
    if (offer.priority == kPinPriority) pin_names.insert(offer.name);
  for (size_t node = 0; node < names.size(); ++node) {
    const size_t set = sets_.find(node);
    if (members[set] < 2) names[node].clear();
    else if (flagged.count(set) && pin_names.count(names[node]))
      names[node] = "unconnected-" + names[node].substr(4);
  }

  DesignTrace out;
  for (const Instance& in : instances_) {
    // Sheet boxes that share a uuid (copied by hand) still get a key each.
    std::string key = in.uuids;
    while (out.by_instance.count(key)) key += "+";
    out.order.push_back(key);
    out.first_of_file.emplace(in.file_key, key);
    out.by_instance.emplace(key, names_of(in, names));
  }
  return out;
}

}  // namespace

std::map<std::string, FileNets> trace_design(const FileParts& root, const PartsLoader& load,
                                             const DesignLimits& limits) {
  DesignTrace trace = trace_instances(root, load, limits);
  std::map<std::string, FileNets> out;
  for (const auto& [file, path] : trace.first_of_file)
    out.emplace(file, std::move(trace.by_instance.at(path)));
  return out;
}

DesignTrace trace_instances(const FileParts& root, const PartsLoader& load,
                            const DesignLimits& limits) {
  DesignTracer tracer(load, limits);
  std::vector<std::string> ancestors = {""};
  Instance top;
  top.path = "/";
  top.uuids = "/" + root.uuid;
  tracer.enter(root, std::move(top), ancestors);
  return tracer.finish();
}

}  // namespace vexo::kicad_nets
