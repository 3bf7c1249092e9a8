// Stroked texts: which component a text belongs to, found through the
// anchors near it.

#include <algorithm>
#include <cmath>

#include "kicad_annotate/annotate.h"

namespace vexo::kicad_annotate {

namespace {

// Cells a few text heights wide: a text box and its margin touch a handful.
constexpr double kCellSize = 4.0;
// Clamping cell indices to ±2^30 keeps each index plus the 2^31 offset in cell_key within 32 bits,
// even for huge coordinates.
constexpr double kCellLimit = 1 << 30;

// Floor, not truncation, gives negative coordinates their own cells: with 4-wide cells, -0.5 falls
// in cell -1, 3.9 in cell 0 and 4.0 in cell 1.
int64_t cell_of(double v) {
  return static_cast<int64_t>(std::clamp(std::floor(v / kCellSize), -kCellLimit, kCellLimit));
}

// Offsetting both indices by 2^31 makes them non-negative, so x fills the high and y the low 32
// bits and distinct cells never share a key.
uint64_t cell_key(int64_t cx, int64_t cy) {
  return (static_cast<uint64_t>(cx + (int64_t{1} << 31)) << 32) |
         static_cast<uint64_t>(cy + (int64_t{1} << 31));
}

bool finite(const sheet::BBox& b) {
  return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
}

bool finite(sheet::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

sheet::BBox widened(const sheet::BBox& b, double margin) {
  return {b.x0 - margin, b.y0 - margin, b.x1 + margin, b.y1 + margin};
}

// Exclusion points carry reference 0; only any_near reads them, and it returns no reference.
std::vector<Anchor> unowned(const std::vector<sheet::Point>& points) {
  std::vector<Anchor> anchors;
  anchors.reserve(points.size());
  for (const auto& p : points) anchors.push_back({0, p});
  return anchors;
}

}  // namespace

AnchorIndex::AnchorIndex(std::vector<Anchor> anchors) : anchors_(std::move(anchors)) {
  for (uint32_t i = 0; i < anchors_.size(); ++i) {
    const sheet::Point at = anchors_[i].at;
    // Non-finite anchors can never lie in a finite box; the plain scan still
    // sees them and rejects them.
    if (finite(at)) cells_[cell_key(cell_of(at.x), cell_of(at.y))].push_back(i);
  }
}

template <class Fn>
void AnchorIndex::visit(const sheet::BBox& box, Fn&& fn) const {
  const bool usable = finite(box) && box.x0 <= box.x1 && box.y0 <= box.y1;
  const int64_t lx = usable ? cell_of(box.x0) : 0, hx = usable ? cell_of(box.x1) : 0;
  const int64_t ly = usable ? cell_of(box.y0) : 0, hy = usable ? cell_of(box.y1) : 0;
  const double cells = (static_cast<double>(hx - lx) + 1) * (static_cast<double>(hy - ly) + 1);
  // A non-finite or inverted box, or one over more cells than there are anchors, gets a scan of
  // every anchor, so a query costs at most one pass; with 10 anchors, a box over 4 × 3 = 12 cells
  // is scanned.
  if (!usable || cells > static_cast<double>(anchors_.size())) {
    for (uint32_t i = 0; i < anchors_.size(); ++i) fn(i);
    return;
  }
  for (int64_t cx = lx; cx <= hx; ++cx)
    for (int64_t cy = ly; cy <= hy; ++cy)
      if (auto it = cells_.find(cell_key(cx, cy)); it != cells_.end())
        for (uint32_t i : it->second) fn(i);
}

std::optional<RefIndex> AnchorIndex::nearest_in(const sheet::BBox& box, sheet::Point centre) const {
  std::optional<uint32_t> best;
  double best_d2 = 0;
  visit(box, [&](uint32_t i) {
    const sheet::Point a = anchors_[i].at;
    // Cells are visited whole, a superset of the box, so containment is checked exactly here; this
    // also rejects the non-finite anchors the plain scan meets.
    if (!(a.x >= box.x0 && a.x <= box.x1 && a.y >= box.y0 && a.y <= box.y1)) return;
    const double dx = a.x - centre.x, dy = a.y - centre.y;
    const double d2 = dx * dx + dy * dy;
    // Visiting order is by cell; list order decides between equals.
    if (!best || d2 < best_d2 || (d2 == best_d2 && i < *best)) {
      best = i;
      best_d2 = d2;
    }
  });
  if (!best) return std::nullopt;
  return anchors_[*best].ref;
}

bool AnchorIndex::any_near(sheet::Point centre, double reach) const {
  bool found = false;
  const sheet::BBox around{centre.x - reach, centre.y - reach, centre.x + reach, centre.y + reach};
  visit(around, [&](uint32_t i) {
    const sheet::Point a = anchors_[i].at;
    // Strict inequality: an anchor exactly reach away in x or in y does not count.
    if (std::fabs(a.x - centre.x) < reach && std::fabs(a.y - centre.y) < reach) found = true;
  });
  return found;
}

TextAttribution::TextAttribution(const ReferenceGeometry& geometry)
    : properties(geometry.property_anchors),
      pins(geometry.pin_anchors),
      exclusions(unowned(geometry.exclusion_points)) {}

std::optional<RefIndex> TextAttribution::attribute(const sheet::BBox& box) const {
  if (!finite(box)) return std::nullopt;
  const sheet::Point centre{(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2};
  // Exclusions come first, so a text near a net label or power value stays unattributed even with
  // a property anchor inside its box; pins are asked only when no property anchor is found.
  if (exclusions.any_near(centre, 1.5)) return std::nullopt;
  // Example: box (10,10)–(12,11) has centre (11,10.5) and searches property anchors in
  // (8.5,8.5)–(13.5,12.5).
  if (auto ref = properties.nearest_in(widened(box, 1.5), centre)) return ref;
  return pins.nearest_in(widened(box, 1.6), centre);
}

}  // namespace vexo::kicad_annotate
