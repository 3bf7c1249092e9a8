// PlacedBoxCache: boxes of placed library outlines without transforming the
// same outline again for every placement.
//
// Adding a finite coordinate is monotonic in floating point, so
// min(x + u_i) = x + min(u_i) bit for bit: the extents relative to the origin
// can be shared by all placements with the same angle and mirror. Only a
// non-finite origin (where x + u_i may be NaN for some points only) is
// computed point by point.

#include <bit>
#include <cmath>
#include <limits>

#include "kicad_doc/placement.h"

namespace vexo::kicad_doc {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

void widen(sheet::BBox& b, Point p) {
  b.x0 = std::fmin(b.x0, p.x);
  b.y0 = std::fmin(b.y0, p.y);
  b.x1 = std::fmax(b.x1, p.x);
  b.y1 = std::fmax(b.y1, p.y);
}

}  // namespace

size_t PlacedBoxCache::KeyHash::operator()(const Key& k) const {
  size_t h = std::hash<const void*>()(k.outline);
  h ^= std::hash<uint64_t>()(k.angle_bits) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h ^ static_cast<size_t>(k.mirror);
}

bool PlacedBoxCache::spend(size_t points) {
  if (points > budget_) {
    budget_ = 0;
    return false;
  }
  budget_ -= points;
  return true;
}

std::optional<sheet::BBox> PlacedBoxCache::box(const void* outline,
                                               const std::vector<Point>& points,
                                               const Placement& placement) {
  if (points.empty()) return std::nullopt;
  const Transform t(placement);
  sheet::BBox b{kInf, kInf, -kInf, -kInf};
  if (!std::isfinite(placement.x) || !std::isfinite(placement.y)) {
    if (!spend(points.size())) return std::nullopt;
    for (const auto& p : points) widen(b, t.apply(p));
    return b;
  }
  const Key key{outline, std::bit_cast<uint64_t>(placement.angle), placement.mirror};
  auto it = relative_.find(key);
  if (it == relative_.end()) {
    if (!spend(points.size())) return std::nullopt;
    sheet::BBox rel{kInf, kInf, -kInf, -kInf};
    for (const auto& p : points) widen(rel, t.offset(p));
    it = relative_.emplace(key, rel).first;
  }
  const sheet::BBox& rel = it->second;
  return sheet::BBox{placement.x + rel.x0, placement.y + rel.y0, placement.x + rel.x1,
                     placement.y + rel.y1};
}

}  // namespace vexo::kicad_doc
