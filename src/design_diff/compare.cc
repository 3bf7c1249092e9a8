// Matching sheets and parts of two revisions and listing what changed.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <tuple>
#include <unordered_map>

#include "design_diff/design_diff.h"
#include "design_diff/drawn.h"
#include "design_diff/nets.h"

namespace vexo::design_diff {
namespace {

// The largest size_t, used as "no match" because no sheet or part index can reach it.
constexpr size_t kNone = static_cast<size_t>(-1);

// Index pairs: a sheet or part of the old revision and its match in the new
// one; kNone on the side that lacks it.
struct Pair {
  size_t old_index = kNone;
  size_t new_index = kNone;
};

// Greedy in index order: each old sheet takes the first untaken new sheet that passes the current
// test, and the path pass runs over all sheets before the sheet_path pass. The result lists every
// new sheet in new order with its old match or kNone, followed by old sheets left unmatched.
std::vector<Pair> match_sheets(const Revision& a, const Revision& b) {
  std::vector<size_t> new_of_old(a.sheets.size(), kNone);
  std::vector<bool> taken(b.sheets.size(), false);
  // Instance paths first; a design whose root uuid changed still keeps its
  // sheet names, so sheet paths second.
  for (auto same : {+[](const Sheet& x, const Sheet& y) { return x.path == y.path; },
                    +[](const Sheet& x, const Sheet& y) { return x.sheet_path == y.sheet_path; }})
    for (size_t i = 0; i < a.sheets.size(); ++i)
      for (size_t j = 0; j < b.sheets.size() && new_of_old[i] == kNone; ++j)
        if (!taken[j] && same(a.sheets[i], b.sheets[j])) {
          new_of_old[i] = j;
          taken[j] = true;
        }
  // Index 0 on each side is paired only when neither side's index 0 was matched by either pass.
  if (!a.sheets.empty() && !b.sheets.empty() && new_of_old[0] == kNone && !taken[0]) {
    new_of_old[0] = 0;  // the roots are the same sheet whatever their files are called
    taken[0] = true;
  }
  std::vector<Pair> pairs;
  for (size_t j = 0; j < b.sheets.size(); ++j) {
    // A linear search for each new sheet, so this step is quadratic in the sheet count.
    auto it = std::find(new_of_old.begin(), new_of_old.end(), j);
    pairs.push_back({it == new_of_old.end() ? kNone : size_t(it - new_of_old.begin()), j});
  }
  for (size_t i = 0; i < a.sheets.size(); ++i)
    if (new_of_old[i] == kNone) pairs.push_back({i, kNone});
  return pairs;
}

// Empty references and references ending in '?' count as unannotated and are skipped by the
// reference pass.
bool annotated(const std::string& ref) { return !ref.empty() && ref.back() != '?'; }

std::string value_of(const Part& p) {
  // The first field named "Value" wins; a part without one yields empty text.
  for (const auto& [name, value] : p.fields)
    if (name == "Value") return value;
  return {};
}

// Parts by uuid, then by reference and unit, then by symbol, value and spot.
std::vector<Pair> match_parts(const std::vector<Part>& a, const std::vector<Part>& b) {
  std::vector<size_t> new_of_old(a.size(), kNone);
  std::vector<bool> taken(b.size(), false);
  // Each pass indexes the untaken new parts by key, then gives each unmatched old part the first
  // untaken entry with an equal key. Passes run in order, so a part paired by uuid is never
  // reconsidered.
  auto pass = [&](auto key, auto usable) {
    std::unordered_multimap<std::string, size_t> by_key;
    for (size_t j = 0; j < b.size(); ++j)
      if (!taken[j] && usable(b[j])) by_key.emplace(key(b[j]), j);
    for (size_t i = 0; i < a.size(); ++i) {
      if (new_of_old[i] != kNone || !usable(a[i])) continue;
      auto [lo, hi] = by_key.equal_range(key(a[i]));
      for (auto it = lo; it != hi; ++it)
        if (!taken[it->second]) {
          new_of_old[i] = it->second;
          taken[it->second] = true;
          break;
        }
    }
  };
  pass([](const Part& p) { return p.uuid; }, [](const Part& p) { return !p.uuid.empty(); });
  // The separator keeps the fields apart: "R1" unit 12 and "R11" unit 2 give different keys.
  pass([](const Part& p) { return p.reference + "\x1f" + std::to_string(p.unit); },
       [](const Part& p) { return annotated(p.reference); });
  pass([](const Part& p) {
         // Positions are rounded to thousandths (12.7004 becomes 12700), so float noise does not
         // prevent a match.
         return p.symbol + "\x1f" + value_of(p) + "\x1f" + std::to_string(std::llround(p.x * 1000)) + "," +
                std::to_string(std::llround(p.y * 1000));
       },
       [](const Part&) { return true; });
  std::vector<Pair> pairs;
  // Every old part appears in old order with its match or kNone, followed by the new parts that
  // stayed unmatched.
  for (size_t i = 0; i < a.size(); ++i) pairs.push_back({i, new_of_old[i]});
  for (size_t j = 0; j < b.size(); ++j)
    if (!taken[j]) pairs.push_back({kNone, j});
  return pairs;
}

// A tenth of a micrometre: keeps the sums' float noise out of the report.
double tidy(double v) { return std::round(v * 1e4) / 1e4; }

Box box_of(const Part& p) {
  if (p.box)
    return {tidy(p.box->x0), tidy(p.box->y0), tidy(p.box->x1 - p.box->x0), tidy(p.box->y1 - p.box->y0)};
  // A 5.08 by 5.08 box centred on the part's origin.
  return {tidy(p.x - 2.54), tidy(p.y - 2.54), 5.08, 5.08};  // a part whose body is unknown: its origin
}

std::vector<FieldChange> field_changes(const Part& a, const Part& b) {
  // std::map orders the reported fields by name. A field present on one side only is compared
  // against empty text, so adding an empty field reports nothing.
  std::map<std::string, std::pair<std::string, std::string>> both;
  for (const auto& [name, value] : a.fields) both[name].first = value;
  for (const auto& [name, value] : b.fields) both[name].second = value;
  std::vector<FieldChange> out;
  if (a.symbol != b.symbol) out.push_back({"Symbol", a.symbol, b.symbol});
  if (a.dnp != b.dnp) out.push_back({"DNP", a.dnp ? "yes" : "no", b.dnp ? "yes" : "no"});
  for (const auto& [name, values] : both)
    if (values.first != values.second) out.push_back({name, values.first, values.second});
  return out;
}

bool moved(const Part& a, const Part& b) {
  // Compared in thousandths like the match key; mirror is compared exactly.
  return std::llround(a.x * 1000) != std::llround(b.x * 1000) ||
         std::llround(a.y * 1000) != std::llround(b.y * 1000) ||
         std::llround(a.angle * 1000) != std::llround(b.angle * 1000) || a.mirror != b.mirror;
}

struct Where {
  std::string sheet, sheet_path;
};

Change part_change(Kind kind, const Where& where, const Part& part) {
  Change change;
  change.kind = kind;
  change.sheet = where.sheet;
  change.sheet_path = where.sheet_path;
  change.ref = part.reference;
  change.uuid = part.uuid;
  return change;
}

size_t units_of(const std::vector<Part>& parts, const std::string& ref) {
  // Each unit is its own Part with the same reference, so this counts the units.
  return std::count_if(parts.begin(), parts.end(), [&](const Part& p) { return p.reference == ref; });
}

// A unit added to or taken from a part that stays (a header drawn in four
// units replaced by one drawn whole) is a change of that part, not a part
// added or removed: one "Units" change per reference.
void unit_changes(const Sheet& a, const Sheet& b, const std::vector<Pair>& pairs, const Where& where,
                  std::vector<Change>& out, std::vector<bool>& old_done, std::vector<bool>& new_done) {
  std::map<std::string, size_t> first_new;
  // emplace keeps the first index per reference, and that part anchors the single change.
  for (size_t j = 0; j < b.parts.size(); ++j) first_new.emplace(b.parts[j].reference, j);
  std::map<std::string, bool> seen_old;
  for (const auto& p : a.parts) seen_old[p.reference] = true;
  std::map<std::string, bool> reported;
  for (const Pair& p : pairs) {
    const bool removed = p.new_index == kNone, added = p.old_index == kNone;
    if (!removed && !added) continue;
    const std::string& ref = removed ? a.parts[p.old_index].reference : b.parts[p.new_index].reference;
    // Only annotated references present on both sides qualify: four old units of U1 against one
    // new part leave unmatched pairs that all fold into one "Units" change, 4 → 1.
    if (!annotated(ref) || !first_new.count(ref) || !seen_old.count(ref)) continue;
    (removed ? old_done[p.old_index] : new_done[p.new_index]) = true;
    if (reported[ref]) continue;
    reported[ref] = true;
    Change& c = out.emplace_back(part_change(Kind::kPartChanged, where, b.parts[first_new[ref]]));
    c.fields = {{"Units", std::to_string(units_of(a.parts, ref)), std::to_string(units_of(b.parts, ref))}};
    c.at = box_of(b.parts[first_new[ref]]);
  }
}

// One part_changed per part: a unit count change joins the part's field changes.
void join_part_changes(std::vector<Change>& out, size_t from) {
  // Moves the changes from `from` onward out and re-appends them, folding each later part_changed
  // into the first one with the same ref; all other changes keep their order.
  std::vector<Change> kept(std::make_move_iterator(out.begin() + std::ptrdiff_t(from)),
                           std::make_move_iterator(out.end()));
  out.resize(from);
  std::map<std::string, size_t> first;
  for (Change& c : kept) {
    if (c.kind == Kind::kPartChanged) {
      auto [it, fresh] = first.emplace(c.ref, out.size());
      if (!fresh) {
        std::vector<FieldChange>& into = out[it->second].fields;
        into.insert(into.end(), c.fields.begin(), c.fields.end());
        continue;
      }
    }
    out.push_back(std::move(c));
  }
}

void compare_parts(const Sheet& a, const Sheet& b, std::vector<Change>& out) {
  const size_t from = out.size();
  const Where where{b.key, b.sheet_path};
  const std::vector<Pair> pairs = match_parts(a.parts, b.parts);
  std::vector<bool> old_done(a.parts.size(), false), new_done(b.parts.size(), false);
  // Must run before the loop so that the done flags are already set when it checks them.
  unit_changes(a, b, pairs, where, out, old_done, new_done);
  for (const Pair& p : pairs) {
    if (p.new_index == kNone) {
      if (old_done[p.old_index]) continue;
      Change c = part_change(Kind::kPartRemoved, where, a.parts[p.old_index]);
      c.old_at = box_of(a.parts[p.old_index]);
      out.push_back(std::move(c));
      continue;
    }
    const Part& after = b.parts[p.new_index];
    if (p.old_index == kNone) {
      if (new_done[p.new_index]) continue;
      Change c = part_change(Kind::kPartAdded, where, after);
      c.at = box_of(after);
      out.push_back(std::move(c));
      continue;
    }
    const Part& before = a.parts[p.old_index];
    auto add = [&](Kind kind) -> Change& {
      Change& c = out.emplace_back(part_change(kind, where, after));
      c.at = box_of(after);
      c.old_at = box_of(before);
      return c;
    };
    // One matched pair can produce up to three changes, in this order: reannotated, changed,
    // moved.
    if (before.reference != after.reference) add(Kind::kPartReannotated).old_ref = before.reference;
    if (std::vector<FieldChange> fields = field_changes(before, after); !fields.empty())
      add(Kind::kPartChanged).fields = std::move(fields);
    if (moved(before, after)) add(Kind::kPartMoved);
  }
  join_part_changes(out, from);
}

// The pins of one sheet of one revision, keyed so that a matched part's pins
// share keys across revisions: by the new sheet and the new reference.
struct PinKeys {
  // Filled by compare for every matched part, before add_pins reads it.
  std::map<std::pair<size_t, std::string>, std::pair<size_t, std::string>> new_ref;  // old (sheet, ref) → new
};

void add_pins(const Sheet& sheet, size_t sheet_index, bool old_side, const PinKeys& keys,
              std::vector<NetPin>& out) {
  std::map<std::string, Box> boxes;
  // emplace keeps the first part per reference, so pins of a multi-unit part all point at its
  // first unit's box.
  for (const Part& p : sheet.parts) boxes.emplace(p.reference, box_of(p));
  for (const PinOnNet& pin : sheet.pins) {
    NetPin np;
    std::pair<size_t, std::string> id{sheet_index, pin.reference};
    if (old_side) {
      auto it = keys.new_ref.find(id);
      // An unmatched old pin's key starts with kNone, which no new sheet index equals, so it never
      // shares a key with a new pin.
      id = it == keys.new_ref.end() ? std::pair<size_t, std::string>{kNone, "old\x1f" + pin.reference + "\x1f" +
                                                                                  std::to_string(sheet_index)}
                                    : it->second;
    }
    np.key = std::to_string(id.first) + "\x1f" + id.second + "\x1f" + pin.pin;
    np.label = pin.reference + "." + pin.pin;
    np.ref = pin.reference;
    np.pin = pin.pin;
    np.net = pin.net;
    np.sheet = sheet.key;
    np.sheet_path = sheet.sheet_path;
    if (auto it = boxes.find(pin.reference); it != boxes.end()) np.at = it->second;
    out.push_back(std::move(np));
  }
}

// The enumerator order is the sort order of kinds.
int kind_rank(Kind kind) { return static_cast<int>(kind); }

void sort_changes(const Revision& a, const Revision& b, std::vector<Change>& changes) {
  // New sheets are ranked first in new order, then old-only sheets; a change on an unranked sheet
  // sorts last.
  std::map<std::string, size_t> rank;
  for (const Sheet& s : b.sheets) rank.emplace(s.key, rank.size());
  for (const Sheet& s : a.sheets) rank.emplace(s.key, rank.size());
  auto key = [&](const Change& c) {
    auto it = rank.find(c.sheet);
    return std::make_tuple(it == rank.end() ? rank.size() : it->second, kind_rank(c.kind),
                           c.ref.empty() ? c.net : c.ref, c.pin);
  };
  // Ties keep their emission order because the sort is stable, so merged field lists and unit
  // changes stay where they were produced.
  std::stable_sort(changes.begin(), changes.end(),
                   [&](const Change& x, const Change& y) { return key(x) < key(y); });
}

}  // namespace

std::vector<Change> compare(const Revision& a, const Revision& b) {
  std::vector<Change> changes;
  PinKeys keys;
  std::vector<NetPin> old_pins, new_pins;
  for (const Pair& s : match_sheets(a, b)) {
    if (s.old_index == kNone || s.new_index == kNone) {
      const Sheet& only = s.old_index == kNone ? b.sheets[s.new_index] : a.sheets[s.old_index];
      Change c;
      c.kind = s.old_index == kNone ? Kind::kSheetAdded : Kind::kSheetRemoved;
      c.sheet = only.key;
      c.sheet_path = only.sheet_path;
      changes.push_back(std::move(c));
      continue;
    }
    const Sheet& before = a.sheets[s.old_index];
    const Sheet& after = b.sheets[s.new_index];
    // A sheet one side could not read (its warning says why) is not
    // compared: its parts would all read as added or removed.
    if (!before.problem.empty() || !after.problem.empty()) continue;
    compare_parts(before, after, changes);
    // Same inputs as in compare_parts, so this yields the same pairing; each matched part maps its
    // old (sheet, ref) to the new one.
    for (const Pair& p : match_parts(before.parts, after.parts))
      if (p.old_index != kNone && p.new_index != kNone)
        keys.new_ref[{s.old_index, before.parts[p.old_index].reference}] = {s.new_index,
                                                                            after.parts[p.new_index].reference};
    // Any nonzero count becomes a single graphic_only change for the sheet.
    if (size_t count = drawn_difference(before.drawn, after.drawn); count > 0) {
      Change c;
      c.kind = Kind::kGraphicOnly;
      c.sheet = after.key;
      c.sheet_path = after.sheet_path;
      c.count = count;
      changes.push_back(std::move(c));
    }
  }
  // Runs after the sheet loop so that every reference mapping is in place before the old pins are
  // keyed.
  if (a.has_nets && b.has_nets) {
    for (size_t i = 0; i < a.sheets.size(); ++i) add_pins(a.sheets[i], i, true, keys, old_pins);
    for (size_t j = 0; j < b.sheets.size(); ++j) add_pins(b.sheets[j], j, false, keys, new_pins);
    compare_nets(old_pins, new_pins, changes);
  }
  sort_changes(a, b, changes);
  return changes;
}

std::vector<std::pair<std::string, std::string>> matched_sheets(const Revision& a, const Revision& b) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Pair& s : match_sheets(a, b))
    if (s.old_index != kNone && s.new_index != kNone)
      out.emplace_back(b.sheets[s.new_index].key, a.sheets[s.old_index].path);
  return out;
}

bool has_changes(const std::vector<Change>& changes) {
  // Graphic-only differences alone do not count as changes.
  return std::any_of(changes.begin(), changes.end(),
                     [](const Change& c) { return c.kind != Kind::kGraphicOnly; });
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::kSheetAdded: return "sheet_added";
    case Kind::kSheetRemoved: return "sheet_removed";
    case Kind::kPartAdded: return "part_added";
    case Kind::kPartRemoved: return "part_removed";
    case Kind::kPartReannotated: return "part_reannotated";
    case Kind::kPartChanged: return "part_changed";
    case Kind::kPartMoved: return "part_moved";
    case Kind::kPinNetChanged: return "pin_net_changed";
    case Kind::kNetAdded: return "net_added";
    case Kind::kNetRemoved: return "net_removed";
    case Kind::kNetRenamed: return "net_renamed";
    case Kind::kNetMerged: return "net_merged";
    case Kind::kNetSplit: return "net_split";
    case Kind::kGraphicOnly: return "graphic_only";
  }
  // Reached only for a value outside the listed enumerators.
  return "graphic_only";
}

}  // namespace vexo::design_diff
