#include "eagle_sch/tables.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "eagle_sch/drawing.h"
#include "eagle_sch/xml_view.h"
#include "sheet/text.h"

namespace vexo::eagle_sch {

namespace {

// Document positions of (library, deviceset, item). An entry found through
// a later library, or later inside the same one, replaces an earlier one,
// whatever order the single walk meets them in.
using Rank = std::array<uint64_t, 3>;

template <class V>
struct Ranked {
  Rank rank;
  V value;
};

template <class V>
using RankedMap = std::unordered_map<std::string, Ranked<V>>;

// Stores `value` unless the key already holds a later-ranked entry.
template <class V>
void put_ranked(RankedMap<V>& map, std::string key, const Rank& rank, V value) {
  auto [it, inserted] = map.try_emplace(std::move(key), Ranked<V>{rank, value});
  if (!inserted && it->second.rank < rank) it->second = Ranked<V>{rank, std::move(value)};
}

// The values without their ranks, once indexing is done.
template <class V>
std::unordered_map<std::string, V> unranked(RankedMap<V>&& map) {
  std::unordered_map<std::string, V> out;
  out.reserve(map.size());
  for (auto& [key, entry] : map) out.emplace(key, std::move(entry.value));
  return out;
}

// a + ":" + b, the form of every table key.
std::string join(std::string_view a, std::string_view b) {
  std::string key(a);
  key += ':';
  key += b;
  return key;
}

// The enclosing libraries of an element, one per name: the innermost
// library of a name outranks every outer one of the same name.
using LibraryScope = std::vector<std::pair<std::string, uint64_t>>;

struct DevicesetScope {
  uint64_t rank = 0;
  LibraryScope libraries;  // the libraries enclosing this deviceset
};

// Builds the index during one walk; libraries and devicesets are opened on
// the way down and closed on the way up, so nesting needs no re-walk.
class Indexer {
 public:
  Indexer(pugi::xml_node schematic, uint64_t max_entries)
      : schematic_(schematic), budget_(max_entries) {}

  // True once more entries were due than the budget allows; the walk then
  // skips all further table work.
  bool exhausted() const { return exhausted_; }

  // Called for every element on the way down, in document order.
  void enter(pugi::xml_node node) {
    const uint64_t rank = ++counter_;
    const std::string_view name = local_name(node);
    if (name == "library") {
      open_library(node, rank);
    } else if (name == "symbol") {
      if (!exhausted_) add_symbol(node, rank);
    } else if (name == "deviceset") {
      open_deviceset(node, rank);
    } else if (name == "gate") {
      if (!exhausted_) add_gate(node, rank);
    } else if (name == "device") {
      if (!exhausted_) add_device(node, rank);
    } else if (name == "part") {
      index_.parts[std::string(attr_text(node, "name"))] = read_part(node);
    } else if (name == "sheet") {
      open_sheets_.push_back(index_.sheets.size());
      index_.sheets.emplace_back().element = node;
    } else if (name == "net") {
      current_sheet().nets.push_back(node);
      open_nets_.push_back(node);
    } else if (name == "bus") {
      current_sheet().busses.push_back(node);
    } else if (name == "pinref") {
      add_pinref(node);
    } else if (name == "plain") {
      current_sheet().plains.push_back(node);
    } else if (name == "instance") {
      current_sheet().instances.push_back(node);
    } else if (name == "attribute") {
      read_global_attribute(node);
    }
  }

  // Called once the element's subtree is done; closes library and
  // deviceset scopes.
  void leave(pugi::xml_node node) {
    const std::string_view name = local_name(node);
    if (name == "library") close_scope(libraries_, open_libraries_);
    if (name == "deviceset") close_scope(devicesets_, open_devicesets_);
    if (name == "sheet" && !open_sheets_.empty()) open_sheets_.pop_back();
    if (name == "net" && !open_nets_.empty()) open_nets_.pop_back();
  }

  // The finished index; the indexer is spent.
  SchematicIndex finish() && {
    index_.symbols = unranked(std::move(symbols_));
    index_.descriptions = unranked(std::move(descriptions_));
    index_.gate_counts = unranked(std::move(gate_counts_));
    index_.gate_symbols = unranked(std::move(gate_symbols_));
    index_.device_packages = unranked(std::move(device_packages_));
    index_.devices = unranked(std::move(devices_));
    return std::move(index_);
  }

 private:
  // An open scope remembers what its name hid, to restore it on closing.
  template <class V>
  struct Open {
    std::string name;
    std::optional<V> hidden;
  };

  // Makes `value` the visible scope of `name` until the matching close.
  template <class V>
  static void open_scope(std::unordered_map<std::string, V>& visible,
                         std::vector<Open<V>>& stack, std::string name, V value) {
    Open<V> frame{name, std::nullopt};
    if (auto it = visible.find(name); it != visible.end()) frame.hidden = std::move(it->second);
    visible[name] = std::move(value);
    stack.push_back(std::move(frame));
  }

  // Restores what the innermost open scope hid.
  template <class V>
  static void close_scope(std::unordered_map<std::string, V>& visible,
                          std::vector<Open<V>>& stack) {
    if (stack.empty()) return;
    Open<V>& frame = stack.back();
    if (frame.hidden) {
      visible[frame.name] = std::move(*frame.hidden);
    } else {
      visible.erase(frame.name);
    }
    stack.pop_back();
  }

  // The innermost open <sheet>, else the sheet of what lies outside every
  // sheet, begun where the first such item is met.
  SheetItems& current_sheet() {
    if (!open_sheets_.empty()) return index_.sheets[open_sheets_.back()];
    if (!loose_sheet_) {
      loose_sheet_ = index_.sheets.size();
      index_.sheets.emplace_back();
    }
    return index_.sheets[*loose_sheet_];
  }

  // A pinref inside a net ties its pin to that net.
  void add_pinref(pugi::xml_node node) {
    if (open_nets_.empty()) return;
    index_.pin_nets[pin_key(attr_text(node, "part"), attr_text(node, "gate"),
                            attr_text(node, "pin"))] = attr_text(open_nets_.back(), "name");
  }

  // <schematic><attributes><attribute name="LAST_DATE_TIME" value="…"/>.
  void read_global_attribute(pugi::xml_node node) {
    const pugi::xml_node list = node.parent();
    if (local_name(list) != "attributes" || list.parent() != schematic_) return;
    if (equals_ascii_nocase(attr_text(node, "name"), "LAST_DATE_TIME"))
      index_.date = attr_text(node, "value");
  }

  void open_library(pugi::xml_node node, uint64_t rank) {
    open_scope(libraries_, open_libraries_, std::string(attr_text(node, "name")), rank);
  }

  // symbols[L:name] for every enclosing library L.
  void add_symbol(pugi::xml_node node, uint64_t rank) {
    const std::string_view name = attr_text(node, "name");
    for (const auto& [library, library_rank] : libraries_) {
      if (!spend(1)) return;
      put_ranked(symbols_, join(library, name), Rank{library_rank, rank, 0}, node);
    }
  }

  // Records the deviceset's description for every enclosing library and
  // opens its scope for the gates and devices below it.
  void open_deviceset(pugi::xml_node node, uint64_t rank) {
    DevicesetScope scope{rank, {}};
    if (spend(libraries_.size())) scope.libraries.assign(libraries_.begin(), libraries_.end());
    const std::string name(attr_text(node, "name"));
    pugi::xml_node description = first_element_child(node);
    while (description && local_name(description) != "description")
      description = next_element_sibling(description);
    if (description) {
      const std::string text(element_text(description));
      for (const auto& [library, library_rank] : scope.libraries) {
        if (!spend(1)) break;
        put_ranked(descriptions_, join(library, name), Rank{library_rank, rank, 0}, text);
      }
    }
    const size_t gates = count_gates(node);
    for (const auto& [library, library_rank] : scope.libraries) {
      if (!spend(1)) break;
      put_ranked(gate_counts_, join(library, name), Rank{library_rank, rank, 0}, gates);
    }
    open_scope(devicesets_, open_devicesets_, name, std::move(scope));
  }

  // gate_symbols[L:D:gate] := L:symbol for every enclosing L and D.
  void add_gate(pugi::xml_node node, uint64_t rank) {
    const std::string_view gate = attr_text(node, "name");
    const std::string_view symbol = attr_text(node, "symbol");
    for (const auto& [deviceset, scope] : devicesets_) {
      if (!spend(1)) return;  // enclosing devicesets cost work even outside libraries
      for (const auto& [library, library_rank] : scope.libraries) {
        if (!spend(1)) return;
        put_ranked(gate_symbols_, join(join(library, deviceset), gate),
                   Rank{library_rank, scope.rank, rank}, join(library, symbol));
      }
    }
  }

  // device_packages[L:D:device] := package for every enclosing L and D.
  void add_device(pugi::xml_node node, uint64_t rank) {
    const std::string_view device = attr_text(node, "name");
    const std::string package(attr_text(node, "package"));
    for (const auto& [deviceset, scope] : devicesets_) {
      if (!spend(1)) return;  // enclosing devicesets cost work even outside libraries
      for (const auto& [library, library_rank] : scope.libraries) {
        if (!spend(1)) return;
        const std::string key = join(join(library, deviceset), device);
        const Rank at{library_rank, scope.rank, rank};
        put_ranked(device_packages_, key, at, package);
        put_ranked(devices_, key, at, node);
      }
    }
  }

  // The <gate> elements of the deviceset's <gates> lists.
  static size_t count_gates(pugi::xml_node deviceset) {
    size_t gates = 0;
    for (pugi::xml_node list = first_element_child(deviceset); list;
         list = next_element_sibling(list)) {
      if (local_name(list) != "gates") continue;
      for (pugi::xml_node g = first_element_child(list); g; g = next_element_sibling(g))
        if (local_name(g) == "gate") ++gates;
    }
    return gates;
  }

  // Spends `units` of the budget; false, for good, once it runs short.
  bool spend(uint64_t units) {
    if (exhausted_ || units > budget_) {
      exhausted_ = true;
      return false;
    }
    budget_ -= units;
    return true;
  }

  pugi::xml_node schematic_;
  uint64_t budget_;
  bool exhausted_ = false;
  std::vector<size_t> open_sheets_;     // indexes into index_.sheets
  std::optional<size_t> loose_sheet_;
  std::vector<pugi::xml_node> open_nets_;
  uint64_t counter_ = 0;
  SchematicIndex index_;
  std::unordered_map<std::string, uint64_t> libraries_;  // open, by name: innermost rank
  std::vector<Open<uint64_t>> open_libraries_;
  std::unordered_map<std::string, DevicesetScope> devicesets_;  // open, by name: innermost
  std::vector<Open<DevicesetScope>> open_devicesets_;
  RankedMap<pugi::xml_node> symbols_;
  RankedMap<std::string> descriptions_;
  RankedMap<size_t> gate_counts_;
  RankedMap<std::string> gate_symbols_;
  RankedMap<std::string> device_packages_;
  RankedMap<pugi::xml_node> devices_;
};

}  // namespace

PartRecord read_part(pugi::xml_node part) {
  PartRecord record;
  record.library = attr_text(part, "library");
  record.deviceset = attr_text(part, "deviceset");
  record.device = attr_text(part, "device");
  record.value = attr_text(part, "value");
  record.shown_value = part.attribute("value") ? record.value : record.deviceset + record.device;
  for (pugi::xml_node a = first_element_child(part); a; a = next_element_sibling(a)) {
    if (local_name(a) != "attribute") continue;
    const std::string name = sheet::to_upper_unicode(attr_text(a, "name"));
    record.attributes[name] = attr_text(a, "value");
    if (name.find("LCSC") != std::string::npos || name.find("JLC") != std::string::npos) {
      record.lcsc = attr_text(a, "value");
    } else if (name.find("DATASHEET") != std::string::npos) {
      record.datasheet = attr_text(a, "value");
    }
  }
  return record;
}

std::string pin_key(std::string_view part, std::string_view gate, std::string_view pin) {
  std::string key(part);
  key += '\0';
  key += gate;
  key += '\0';
  key += pin;
  return key;
}

std::string_view net_id(const SchematicIndex& index, std::string_view raw) {
  auto it = index.net_ids.find(std::string(raw));
  return it == index.net_ids.end() ? raw : std::string_view(it->second);
}

namespace {

// Fills index.net_ids: "!RESET" is named RESET unless a net RESET (or
// another spelling of it) exists too; then each keeps its raw name, so two
// nets never share one name.
void name_nets(SchematicIndex& index) {
  std::unordered_map<std::string, std::string> first_raw;  // stripped → a raw name
  std::unordered_map<std::string, bool> clashes;           // stripped → clash seen
  for (const SheetItems& sheet : index.sheets) {
    for (pugi::xml_node net : sheet.nets) {
      const std::string raw(attr_text(net, "name"));
      const std::string stripped = strip_overbars(raw);
      auto [it, inserted] = first_raw.try_emplace(stripped, raw);
      if (!inserted && it->second != raw) clashes[stripped] = true;
      index.net_ids.try_emplace(raw, stripped);
    }
  }
  for (auto& [raw, id] : index.net_ids)
    if (clashes.count(id)) id = raw;
}

}  // namespace

Result<SchematicIndex> index_schematic(pugi::xml_node schematic, uint64_t max_entries) {
  Indexer indexer(schematic, max_entries);
  walk_elements(
      schematic, [&](pugi::xml_node n) { indexer.enter(n); },
      [&](pugi::xml_node n) { indexer.leave(n); });
  if (indexer.exhausted()) return Error("eagle: libraries nested too deeply to index");
  SchematicIndex index = std::move(indexer).finish();
  name_nets(index);
  return index;
}

}  // namespace vexo::eagle_sch
