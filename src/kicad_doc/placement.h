// Placing library geometry on the sheet: the one transform every KiCad
// consumer uses, and boxes of placed outlines computed without repeating the
// work for every placement.

#pragma once
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kicad_doc/kicad_doc.h"

namespace vexo::kicad_doc {

// Maps a library point (y up) to the sheet (y down): rotate by the angle,
// mirror-x negates v, mirror-y negates u, then translate. The sine and
// cosine are computed once per placement; every consumer gets the same bits.
struct Transform {
  explicit Transform(const Placement& placement);
  // (u, v): the rotated and mirrored point before translation.
  Point offset(Point library_point) const;
  Point apply(Point library_point) const;
  Placement placement;
  double cos_theta = 1, sin_theta = 0;
};

Point place_point(const Placement& placement, Point library_point);

// The far end of a library pin (library coordinates): `length` along its
// angle from its connection point.
Point pin_end(const Pin& pin);

// Boxes (min x, min y, max x, max y) of library outlines placed on the
// sheet, equal to the minimum and maximum over the placed points (NaN
// ignored). The extents relative to the origin are cached per outline, angle
// and mirror, and the points transformed for uncached outlines are counted
// against a budget, so a sheet that places a huge symbol at many different
// angles still costs time linear in the budget. One cache per sheet.
class PlacedBoxCache {
 public:
  explicit PlacedBoxCache(uint64_t point_budget) : budget_(point_budget) {}
  // `outline` identifies `points` and must stay alive while the cache is
  // used. Nothing when `points` is empty or the budget is spent.
  std::optional<sheet::BBox> box(const void* outline, const std::vector<Point>& points,
                                 const Placement& placement);

 private:
  struct Key {
    const void* outline;
    uint64_t angle_bits;
    Mirror mirror;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  bool spend(size_t points);
  std::unordered_map<Key, sheet::BBox, KeyHash> relative_;
  uint64_t budget_;
};

}  // namespace vexo::kicad_doc
