/*
 * Finds net changes between two revisions from pin membership alone. compare_nets indexes each
 * side's pins by net and by key, then computes partners both ways into a Matching that drives
 * every decision. New-side nets give added, merged and renamed changes, and old-side nets give
 * removed and split ones. Pins whose net moved outside a partner pair then give pin changes, all
 * appended to `out` in that order.
 */
#include "design_diff/nets.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace vexo::design_diff {
namespace {

// A pin alone keeps KiCad's made-up name of an unconnected pin: on no net.
std::string net_of(const NetPin& pin) {
  return pin.net.starts_with("unconnected-(") ? std::string() : pin.net;
}

// Names KiCad makes up after a pin: they change with every re-annotation,
// so a change between two of them is no rename.
bool made_up(const std::string& name) { return name.starts_with("Net-("); }

// `pins` points into the vector given to index, which must outlive this; `net_of_key` lists every
// key of this revision, with a pin on no net mapped to "".
struct Nets {
  std::map<std::string, std::vector<const NetPin*>> pins;  // by net name
  std::unordered_map<std::string, std::string> net_of_key;
};

Nets index(const std::vector<NetPin>& pins) {
  Nets nets;
  for (const NetPin& pin : pins) {
    const std::string net = net_of(pin);
    nets.net_of_key[pin.key] = net;
    if (!net.empty()) nets.pins[net].push_back(&pin);
  }
  return nets;
}

// For each net of `from`, the net of `to` holding most of its pins; a net
// sharing none has no partner. Ties go to the same name, then the first.
std::map<std::string, std::string> partners(const Nets& from, const Nets& to) {
  // Only a larger count or the same name replaces the pick, and `shared` runs in name order, so
  // "first" means first by name. Example: old A's pins sit two on new B and one on new A; A takes
  // 1, then B takes 2, so B wins.
  std::map<std::string, std::string> best;
  for (const auto& [name, pins] : from.pins) {
    std::map<std::string, size_t> shared;
    for (const NetPin* pin : pins) {
      auto it = to.net_of_key.find(pin->key);
      if (it != to.net_of_key.end() && !it->second.empty()) ++shared[it->second];
    }
    size_t most = 0;
    for (const auto& [other, count] : shared)
      if (count > most || (count == most && other == name)) {
        most = count;
        best[name] = other;
      }
  }
  return best;
}

std::string partner(const std::map<std::string, std::string>& of, const std::string& name) {
  auto it = of.find(name);
  return it == of.end() ? std::string() : it->second;
}

std::vector<std::string> labels(const std::vector<const NetPin*>& pins) {
  std::vector<std::string> out;
  for (const NetPin* pin : pins) out.push_back(pin->label);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// `where` must not be empty, as min_element is dereferenced; taking the pin with the smallest
// label makes the reported sheet the same whatever the pin order.
Change net_change(Kind kind, const std::string& name, const std::vector<const NetPin*>& where) {
  Change change;
  change.kind = kind;
  change.net = name;
  const NetPin* first = *std::min_element(where.begin(), where.end(), [](const NetPin* a, const NetPin* b) {
    return a->label < b->label;
  });
  change.sheet = first->sheet;
  change.sheet_path = first->sheet_path;
  return change;
}

struct Matching {
  const Nets& old_nets;
  const Nets& new_nets;
  std::map<std::string, std::string> forward;   // old net → new net
  std::map<std::string, std::string> backward;  // new net → old net
};

// `sources` gathers, per new net, the old nets whose forward partner it is. A new net with no
// backward partner was added, two or more sources make a merge, and mutual partners under
// different names make a rename, unless both names are made up.
void new_side_changes(const Matching& m, std::vector<Change>& out) {
  std::map<std::string, std::vector<std::string>> sources;
  for (const auto& [old_name, new_name] : m.forward) sources[new_name].push_back(old_name);
  for (const auto& [name, pins] : m.new_nets.pins) {
    const std::string old_name = partner(m.backward, name);
    const std::vector<std::string>& from = sources[name];
    Change change;
    if (old_name.empty()) {
      change = net_change(Kind::kNetAdded, name, pins);
    } else if (from.size() >= 2) {
      change = net_change(Kind::kNetMerged, name, pins);
      change.old_nets = from;
      change.new_nets = {name};
      std::vector<const NetPin*> before;
      for (const std::string& o : from)
        before.insert(before.end(), m.old_nets.pins.at(o).begin(), m.old_nets.pins.at(o).end());
      change.old_pins = labels(before);
    } else if (partner(m.forward, old_name) == name && old_name != name && !(made_up(old_name) && made_up(name))) {
      change = net_change(Kind::kNetRenamed, name, pins);
      change.old_name = old_name;
      change.new_name = name;
      change.old_pins = labels(m.old_nets.pins.at(old_name));
    } else {
      continue;
    }
    change.new_pins = labels(pins);
    out.push_back(std::move(change));
  }
}

// Mirrors new_side_changes: no forward partner means removed, and two or more new nets naming it
// as backward partner mean split, placed at the first of them by name.
void old_side_changes(const Matching& m, std::vector<Change>& out) {
  std::map<std::string, std::vector<std::string>> products;
  for (const auto& [new_name, old_name] : m.backward) products[old_name].push_back(new_name);
  for (const auto& [name, pins] : m.old_nets.pins) {
    const std::vector<std::string>& into = products[name];
    Change change;
    if (partner(m.forward, name).empty()) {
      change = net_change(Kind::kNetRemoved, name, pins);
    } else if (into.size() >= 2) {
      change = net_change(Kind::kNetSplit, name, m.new_nets.pins.at(into.front()));
      change.old_nets = {name};
      change.new_nets = into;
      std::vector<const NetPin*> after;
      for (const std::string& n : into)
        after.insert(after.end(), m.new_nets.pins.at(n).begin(), m.new_nets.pins.at(n).end());
      change.new_pins = labels(after);
    } else {
      continue;
    }
    change.old_pins = labels(pins);
    out.push_back(std::move(change));
  }
}

// A pin changed net when its old and new nets are not partners either way
// (a rename, merge or split moves no pin by itself), or it joined or left
// every net.
void pin_changes(const Matching& m, const std::vector<NetPin>& new_pins, std::vector<Change>& out) {
  // Pins whose key the old revision lacks are skipped; only pins present on both sides can have
  // moved.
  for (const NetPin& pin : new_pins) {
    auto it = m.old_nets.net_of_key.find(pin.key);
    if (it == m.old_nets.net_of_key.end()) continue;
    const std::string& before = it->second;
    const std::string after = net_of(pin);
    // A pin on old A now on new B is reported only if neither A's forward partner is B nor B's
    // backward partner is A; joining or leaving every net is always reported.
    if (before == after) continue;
    if (!before.empty() && !after.empty() &&
        (partner(m.forward, before) == after || partner(m.backward, after) == before))
      continue;
    Change change;
    change.kind = Kind::kPinNetChanged;
    change.sheet = pin.sheet;
    change.sheet_path = pin.sheet_path;
    change.ref = pin.ref;
    change.pin = pin.pin;
    change.old_net = before;
    change.new_net = after;
    change.at = pin.at;
    out.push_back(std::move(change));
  }
}

}  // namespace

void compare_nets(const std::vector<NetPin>& old_pins, const std::vector<NetPin>& new_pins,
                  std::vector<Change>& out) {
  const Nets old_nets = index(old_pins);
  const Nets new_nets = index(new_pins);
  Matching m{old_nets, new_nets, partners(old_nets, new_nets), partners(new_nets, old_nets)};
  new_side_changes(m, out);
  old_side_changes(m, out);
  pin_changes(m, new_pins, out);
}

}  // namespace vexo::design_diff
