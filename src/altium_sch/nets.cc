/*
 * Groups a sheet's shown records into electrical nets and names them. Tracer's constructor
 * collects the connection points of wires, pins, junctions, labels, power ports, ports and sheet
 * entries. name() then unites records that share a point, whose probe point lies on a wire
 * segment, or that carry the same label or port name. Every record in a group gets the name of the
 * group's best-ranked member. For each port, it also reports which of its two ends touches another
 * record. records, kinds, shown and pin_refs are all indexed by record.
 */
#include "altium_sch/nets.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>

#include "altium_sch/altium_text.h"
#include "altium_sch/geometry.h"

namespace vexo::altium_sch {

namespace {

// Points compared at a thousandth of a millimetre (far beyond any sheet,
// coordinates are clamped so that products of differences cannot overflow).
struct Key {
  int64_t x, y;
  bool operator==(const Key& o) const { return x == o.x && y == o.y; }
};
struct KeyHash {
  size_t operator()(const Key& k) const {
    // Scaling y's hash keeps x and y from combining symmetrically, so (a,b) and (b,a) usually fall
    // into different buckets.
    return std::hash<int64_t>()(k.x) ^ (std::hash<int64_t>()(k.y) * 0x9E3779B97F4A7C15ULL);
  }
};
Key key_of(sheet::Point p) {
  // Clamping keeps llround in range and keeps coordinate differences small enough for the 128-bit
  // cross product.
  constexpr double kLimit = 1e15;
  return {std::llround(std::clamp(p.x * 1000, -kLimit, kLimit)),
          std::llround(std::clamp(p.y * 1000, -kLimit, kLimit))};
}

struct UnionFind {
  std::vector<size_t> parent;
  explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  size_t find(size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  // There is no union by size; a's root is simply hung under b's root.
  void unite(size_t a, size_t b) { parent[find(a)] = find(b); }
};

struct Segment {
  Key a, b;
  size_t record;
};

// The kinds that take part, with the connection points of each.
class Tracer {
 public:
  Tracer(const std::vector<SchRecord>& records, const std::vector<int>& kinds,
         const std::vector<char>& shown)
      : records_(records), kinds_(kinds), uf_(records.size()) {
    for (size_t i = 0; i < records.size(); ++i) {
      // Records not shown take no part in any net.
      if (shown[i]) collect(i);
    }
  }

  SheetNets name(const std::vector<std::string>& pin_refs) {
    // Both passes must finish before any group root is read below.
    connect_points();
    connect_by_name();
    SheetNets out;
    out.net.resize(records_.size());
    out.port_connected.resize(records_.size());
    std::unordered_map<size_t, std::string> names;
    std::unordered_map<size_t, int> rank;
    std::unordered_map<size_t, size_t> members;
    // Group sizes decide whether a pin may name its net.
    for (size_t i : items_) ++members[uf_.find(i)];
    for (size_t i : items_) {
      const size_t root = uf_.find(i);
      auto [r, text] = naming(i, pin_refs, members[root]);
      if (r == 0) continue;
      auto it = rank.find(root);
      // The lowest rank wins. On a tie, the first item in items_ order keeps the name, because the
      // comparison is strict.
      if (it == rank.end() || r < it->second) {
        rank[root] = r;
        names[root] = text;
      }
    }
    for (size_t i : items_) {
      auto it = names.find(uf_.find(i));
      // Items in unnamed groups, and every record that is not an item, keep an empty net name.
      if (it != names.end()) out.net[i] = it->second;
    }
    for (const auto& [i, ends] : port_points_) {
      // Bit 1 means end a touches another record; bit 2 means end b does.
      out.port_connected[i] = static_cast<uint8_t>((touched(ends.first, i) ? 1 : 0) |
                                                   (touched(ends.second, i) ? 2 : 0));
    }
    return out;
  }

 private:
  // Several records may share one key; connect_points unites them.
  void add_point(sheet::Point p, size_t record) { at_[key_of(p)].push_back(record); }

  void collect(size_t i) {
    const SchRecord& r = records_[i];
    const int kind = kinds_[i];
    if (kind == 27) {
      const std::vector<sheet::Point> points = path_points(r);
      // A wire with fewer than two vertices takes no part at all.
      if (points.size() < 2) return;
      items_.push_back(i);
      for (size_t k = 0; k < points.size(); ++k) {
        add_point(points[k], i);
        if (k > 0) segments_.push_back({key_of(points[k - 1]), key_of(points[k]), i});
      }
      // Only a wire's two endpoints probe. An interior vertex joins others only by coinciding with
      // their points, or by their probes landing on this wire's segments.
      probes_.push_back({key_of(points.front()), i});
      probes_.push_back({key_of(points.back()), i});
    } else if (kind == 2) {
      // A pin connects at its tip, not at its body end.
      add_item(i, pin_ends(r).tip);
    } else if (kind == 29 || kind == 25 || kind == 17) {
      add_item(i, location(r));
    } else if (kind == 18) {
      const PortEnds ends = port_ends(r);
      add_item(i, ends.a);
      // End b is a point and a probe but not a separate item, so the port appears in items_ once.
      add_point(ends.b, i);
      probes_.push_back({key_of(ends.b), i});
      port_points_[i] = {key_of(ends.a), key_of(ends.b)};
    } else if (kind == 16) {
      const std::optional<uint64_t> owner = owner_index(r);
      // The record at owner index + 1 must exist and be a sheet symbol (kind 15); otherwise the
      // entry takes no part.
      if (!owner || *owner + 1 >= records_.size() || kinds_[*owner + 1] != 15) return;
      add_item(i, sheet_entry_place(r, sheet_symbol_box(records_[*owner + 1])).at);
    }
  }

  void add_item(size_t i, sheet::Point p) {
    items_.push_back(i);
    add_point(p, i);
    probes_.push_back({key_of(p), i});
  }

  // Is `k` connected to anything but record `self`?
  bool touched(Key k, size_t self) const {
    auto it = at_.find(k);
    if (it != at_.end()) {
      for (size_t other : it->second) {
        if (other != self) return true;
      }
    }
    // Only wires have segments, so for a port any segment through k counts as a connection.
    for (const Segment& s : segments_) {
      if (on_segment(k, s)) return true;
    }
    return false;
  }

  static bool on_segment(Key p, const Segment& s) {
    const int64_t minx = std::min(s.a.x, s.b.x), maxx = std::max(s.a.x, s.b.x);
    const int64_t miny = std::min(s.a.y, s.b.y), maxy = std::max(s.a.y, s.b.y);
    if (p.x < minx || p.x > maxx || p.y < miny || p.y > maxy) return false;
    const __int128 cross = static_cast<__int128>(s.b.x - s.a.x) * (p.y - s.a.y) -
                           static_cast<__int128>(s.b.y - s.a.y) * (p.x - s.a.x);
    // Within a thousandth of a millimetre of the line.
    const double length = std::hypot(double(s.b.x - s.a.x), double(s.b.y - s.a.y));
    // The cross product divided by length is the distance from the line in key units. For
    // (0,0)-(1000,0), point (500,1) gives 1000 ≤ 1000 and lies on it, while (500,2) gives 2000 and
    // does not.
    return std::fabs(static_cast<double>(cross)) <= length * 1.0;
  }

  void connect_points() {
    for (const auto& [k, list] : at_) {
      // Every record listed at one key joins the first one listed there.
      for (size_t j = 1; j < list.size(); ++j) uf_.unite(list[0], list[j]);
    }
    // Segments by row and column, so that probing a point is cheap on the
    // usual right-angled wiring.
    std::unordered_map<int64_t, std::vector<const Segment*>> rows, columns;
    std::vector<const Segment*> slanted;
    for (const Segment& s : segments_) {
      // Horizontal segments are keyed by y and vertical ones by x. All others need the full
      // on_segment test for each probe.
      if (s.a.y == s.b.y) rows[s.a.y].push_back(&s);
      else if (s.a.x == s.b.x) columns[s.a.x].push_back(&s);
      else slanted.push_back(&s);
    }
    // On a row or column, lying within the segment's span is enough.
    auto probe_straight = [&](int64_t along, size_t record, const std::vector<const Segment*>& list,
                              bool row) {
      for (const Segment* s : list) {
        const int64_t a = row ? s->a.x : s->a.y, b = row ? s->b.x : s->b.y;
        if (s->record != record && along >= std::min(a, b) && along <= std::max(a, b)) {
          uf_.unite(record, s->record);
        }
      }
    };
    for (const auto& [k, record] : probes_) {
      if (auto it = rows.find(k.y); it != rows.end()) probe_straight(k.x, record, it->second, true);
      if (auto it = columns.find(k.x); it != columns.end()) probe_straight(k.y, record, it->second, false);
      for (const Segment* s : slanted) {
        if (s->record != record && on_segment(k, *s)) uf_.unite(record, s->record);
      }
    }
  }

  void connect_by_name() {
    std::map<std::pair<std::string, std::string>, size_t> first;
    for (size_t i : items_) {
      const SchRecord& r = records_[i];
      const int kind = kinds_[i];
      std::string name;
      if (kind == 25 || kind == 17) name = record_text(r, "TEXT");
      else if (kind == 18) name = record_text(r, "NAME");
      // Only kinds 25, 17 and 18 with a non-empty name join by name.
      if (name.empty()) continue;
      // Labels and power ports of one name meet; ports meet other ports.
      const std::string group = kind == 18 ? "port" : "net";
      auto [it, inserted] = first.emplace(std::make_pair(group, name), i);
      if (!inserted) uf_.unite(i, it->second);
    }
  }

  // Rank (1 best, 0 none) and name an item gives its net.
  std::pair<int, std::string> naming(size_t i, const std::vector<std::string>& pin_refs,
                                     size_t members) const {
    auto named = [](int rank, std::string text) {
      return text.empty() ? std::pair<int, std::string>{0, ""} : std::pair{rank, std::move(text)};
    };
    const SchRecord& r = records_[i];
    const int kind = kinds_[i];
    if (kind == 17) return named(1, strip_overbars(record_text(r, "TEXT")));
    if (kind == 25) return named(2, strip_overbars(record_text(r, "TEXT")));
    if (kind == 18) return named(3, strip_overbars(record_text(r, "NAME")));
    if (kind == 16) return named(4, strip_overbars(record_text(r, "NAME")));
    // A pin names its net only when the group has another member and the pin has a reference. R1
    // with designator 2 gives "Net-(R1-Pad2)".
    if (kind == 2 && members > 1 && !pin_refs[i].empty()) {
      return {5, "Net-(" + pin_refs[i] + "-Pad" + record_text(r, "DESIGNATOR") + ")"};
    }
    return {0, ""};
  }

  const std::vector<SchRecord>& records_;
  const std::vector<int>& kinds_;
  UnionFind uf_;
  std::vector<size_t> items_;
  std::unordered_map<Key, std::vector<size_t>, KeyHash> at_;
  std::vector<Segment> segments_;
  std::vector<std::pair<Key, size_t>> probes_;
  std::map<size_t, std::pair<Key, Key>> port_points_;
};

}  // namespace

// shown and pin_refs must have an entry for every record. pin_refs is read only for pins.
SheetNets trace_nets(const std::vector<SchRecord>& records, const std::vector<int>& kinds,
                     const std::vector<char>& shown, const std::vector<std::string>& pin_refs) {
  Tracer tracer(records, kinds, shown);
  return tracer.name(pin_refs);
}

}  // namespace vexo::altium_sch
