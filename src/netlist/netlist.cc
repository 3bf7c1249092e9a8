#include "netlist/netlist.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace vexo::netlist {

size_t UnionFind::add() {
  parent_.push_back(parent_.size());
  rank_.push_back(0);
  return parent_.size() - 1;
}

size_t UnionFind::find(size_t node) {
  size_t root = node;
  while (parent_[root] != root) root = parent_[root];
  while (parent_[node] != root) node = std::exchange(parent_[node], root);
  return root;
}

void UnionFind::unite(size_t a, size_t b) {
  a = find(a);
  b = find(b);
  if (a == b) return;
  if (rank_[a] < rank_[b]) std::swap(a, b);
  parent_[b] = a;
  if (rank_[a] == rank_[b]) ++rank_[a];
}

namespace {

// Grid units per millimetre, and the largest coordinate kept: 2^30 units
// (107 m) keeps every product of the line arithmetic below 2^63.
constexpr double kUnitsPerMm = 10000.0;
constexpr double kLimit = double(int64_t{1} << 30);
// Point lookups allowed against slanted lines on one sheet; real sheets use
// one or two slants, so only crafted input reaches it.
constexpr size_t kSlantLookupBudget = size_t{1} << 22;

int64_t to_grid(double mm) {
  const double units = mm * kUnitsPerMm;
  if (std::isnan(units)) return 0;
  return std::llround(std::clamp(units, -kLimit, kLimit));
}

struct GridPoint {
  int64_t x = 0;
  int64_t y = 0;
  bool operator==(const GridPoint&) const = default;
};

struct GridPointHash {
  size_t operator()(const GridPoint& p) const {
    return std::hash<int64_t>()(p.x) * 1000003u ^ std::hash<int64_t>()(p.y);
  }
};

GridPoint to_grid(const Point& p) { return {to_grid(p.x), to_grid(p.y)}; }

// A stretch of one line covered by touching or overlapping segments, all of
// whose nodes are already joined; `node` stands for them.
struct Cluster {
  int64_t lo = 0;
  int64_t hi = 0;
  size_t node = 0;
};

// Every line of one direction (dx, dy), keyed by its offset dy·x − dx·y; a
// point's position along its line is dx·x + dy·y.
struct Direction {
  int64_t dx = 0;
  int64_t dy = 0;
  size_t segment_count = 0;
  std::unordered_map<int64_t, std::vector<Cluster>> lines;
};

// Sorts each line's stretches and merges those that touch, joining their nodes.
void merge_lines(Direction& direction, UnionFind& sets) {
  for (auto& [offset, stretches] : direction.lines) {
    std::sort(stretches.begin(), stretches.end(),
              [](const Cluster& a, const Cluster& b) { return a.lo < b.lo; });
    std::vector<Cluster> merged;
    for (const Cluster& s : stretches) {
      if (!merged.empty() && s.lo <= merged.back().hi) {
        merged.back().hi = std::max(merged.back().hi, s.hi);
        sets.unite(merged.back().node, s.node);
      } else {
        merged.push_back(s);
      }
    }
    stretches = std::move(merged);
  }
}

// Lines grouped by reduced direction, each direction's lines merged.
std::vector<Direction> index_lines(const std::vector<Segment>& segments, UnionFind& sets) {
  std::map<std::pair<int64_t, int64_t>, Direction> by_direction;
  for (const Segment& s : segments) {
    const GridPoint a = to_grid(s.a), b = to_grid(s.b);
    int64_t dx = b.x - a.x, dy = b.y - a.y;
    if (dx == 0 && dy == 0) continue;
    const int64_t g = std::gcd(dx, dy);
    dx /= g;
    dy /= g;
    if (dx < 0 || (dx == 0 && dy < 0)) dx = -dx, dy = -dy;
    Direction& d = by_direction[{dx, dy}];
    d.dx = dx;
    d.dy = dy;
    ++d.segment_count;
    const int64_t ta = dx * a.x + dy * a.y, tb = dx * b.x + dy * b.y;
    d.lines[dy * a.x - dx * a.y].push_back({std::min(ta, tb), std::max(ta, tb), s.node});
  }
  std::vector<Direction> out;
  for (auto& [key, d] : by_direction) {
    merge_lines(d, sets);
    out.push_back(std::move(d));
  }
  return out;
}

bool is_axis(const Direction& d) { return d.dx == 0 || d.dy == 0; }

// Joins `node` to the stretch of `direction` that holds `p`, if any.
void join_on_line(const Direction& direction, GridPoint p, size_t node, UnionFind& sets) {
  const auto line = direction.lines.find(direction.dy * p.x - direction.dx * p.y);
  if (line == direction.lines.end()) return;
  const int64_t t = direction.dx * p.x + direction.dy * p.y;
  const std::vector<Cluster>& stretches = line->second;
  auto after = std::upper_bound(stretches.begin(), stretches.end(), t,
                                [](int64_t v, const Cluster& c) { return v < c.lo; });
  if (after == stretches.begin()) return;
  const Cluster& holder = *std::prev(after);
  if (t <= holder.hi) sets.unite(holder.node, node);
}

}  // namespace

void connect_sheet(const SheetGeometry& sheet, UnionFind& sets) {
  std::vector<std::pair<GridPoint, size_t>> points;
  points.reserve(sheet.anchors.size() + 2 * sheet.segments.size());
  for (const Anchor& a : sheet.anchors) points.push_back({to_grid(a.at), a.node});
  for (const Segment& s : sheet.segments) {
    points.push_back({to_grid(s.a), s.node});
    points.push_back({to_grid(s.b), s.node});
  }

  std::unordered_map<GridPoint, size_t, GridPointHash> first_at;
  std::unordered_set<GridPoint, GridPointHash> anchored;
  if (!sheet.ends_join_segments)
    for (const Anchor& a : sheet.anchors) anchored.insert(to_grid(a.at));
  for (const auto& [p, node] : points) {
    auto [it, fresh] = first_at.emplace(p, node);
    if (!fresh) sets.unite(it->second, node);
  }

  std::vector<Direction> directions = index_lines(sheet.segments, sets);
  // Busiest slants first, so a budget cut drops the rarest.
  std::stable_sort(directions.begin(), directions.end(), [](const Direction& a, const Direction& b) {
    return a.segment_count > b.segment_count;
  });
  size_t slant_lookups = 0;
  for (const Direction& d : directions) {
    if (!is_axis(d)) {
      if (slant_lookups + first_at.size() > kSlantLookupBudget) continue;
      slant_lookups += first_at.size();
    }
    // Points of one position are already joined: one lookup each suffices.
    for (const auto& [p, node] : first_at)
      if (sheet.ends_join_segments || anchored.count(p)) join_on_line(d, p, node, sets);
  }
}

void connect_by_key(const std::vector<std::pair<std::string, size_t>>& keyed, UnionFind& sets) {
  std::unordered_map<std::string, size_t> first;
  for (const auto& [key, node] : keyed) {
    auto [it, fresh] = first.emplace(key, node);
    if (!fresh) sets.unite(it->second, node);
  }
}

namespace {

bool better(const NameOffer& a, const NameOffer& b) {
  if (a.priority != b.priority) return a.priority > b.priority;
  if (a.depth != b.depth) return a.depth < b.depth;
  return a.name < b.name;
}

}  // namespace

std::vector<std::string> name_nets(const std::vector<NameOffer>& offers, UnionFind& sets) {
  std::unordered_map<size_t, const NameOffer*> best;
  for (const NameOffer& offer : offers) {
    if (offer.node >= sets.size()) continue;
    const NameOffer*& held = best[sets.find(offer.node)];
    if (!held || better(offer, *held)) held = &offer;
  }
  std::vector<std::string> names(sets.size());
  for (size_t node = 0; node < names.size(); ++node) {
    const auto it = best.find(sets.find(node));
    if (it != best.end()) names[node] = it->second->name;
  }
  return names;
}

}  // namespace vexo::netlist
