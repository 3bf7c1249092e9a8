// The pieces behind annotate_drawing: grid keys, affine transforms, the
// reference geometry recomputed from the schematic, and the matching of a
// drawing's shapes against it.
//
// KiCad's own SVG export knows nothing of components. The annotation
// recomputes where every placed symbol's segments, circles, pins and visible
// property texts lie and matches the drawing's shapes against that on a
// 1/20 mm grid by hashing integer keys, so a stroke costs a few map lookups.
// Internal to the kicad_annotate module; exposed here so the tests can reach it.

#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kicad_doc/kicad_doc.h"
#include "sheet/sheet.h"

namespace vexo::kicad_annotate {

// v·20 rounded half away from zero, saturated to the signed 32-bit range;
// NaN gives 0.
int32_t grid_units(double v);

// A segment on the grid, end points ordered so that a segment and its
// reverse share the key.
struct SegmentKey {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const SegmentKey&) const = default;
};
SegmentKey segment_key(sheet::Point p, sheet::Point q);

// A circle on the grid: centre and radius.
struct CircleKey {
  int32_t x = 0, y = 0, r = 0;
  bool operator==(const CircleKey&) const = default;
};
CircleKey circle_key(sheet::Point centre, double r);

struct SegmentKeyHash {
  size_t operator()(const SegmentKey& k) const;
};
struct CircleKeyHash {
  size_t operator()(const CircleKey& k) const;
};

// An SVG affine matrix: x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// r·t: t applies first to points.
Affine compose(const Affine& r, const Affine& t);
sheet::Point apply(const Affine& m, sheet::Point p);

// `current` followed by every translate/scale/rotate of a transform
// attribute's value, left to right. Unknown functions (matrix, skew) and
// unreadable arguments leave the matrix as it was; never fails.
Affine apply_transform_attribute(const Affine& current, std::string_view value);

// Index of a reference in ReferenceGeometry::references.
using RefIndex = uint32_t;

// A point tied to the component it belongs to.
struct Anchor {
  RefIndex ref = 0;
  sheet::Point at;
};

// Everything the drawing is matched against, built once per schematic.
// References are stored once; maps and anchors refer to them by index.
struct ReferenceGeometry {
  std::vector<std::string> references;
  std::unordered_map<std::string, RefIndex> index;  // reference → its index
  std::unordered_map<SegmentKey, RefIndex, SegmentKeyHash> segments;
  std::unordered_map<CircleKey, RefIndex, CircleKeyHash> circles;
  std::vector<Anchor> property_anchors;  // visible Reference / Value texts
  std::vector<Anchor> pin_anchors;       // pin far ends and midpoints
  std::vector<sheet::Point> exclusion_points;  // net labels, power values

  // The index of `reference`, adding it when new.
  RefIndex intern(const std::string& reference);
};

// Segments, circles and anchors of every placed symbol of a document; empty
// for a document with no usable symbols.
ReferenceGeometry build_reference_geometry(const kicad_doc::Document& doc);

// The component whose segments the points of a path outline (drawn under
// matrix m) fall on: most votes, ties to the reference that first reached the
// top count. Without votes, two or more points are tried as a circle whose
// box they span (±1 grid step, first key found). Nothing when unmatched.
std::optional<RefIndex> match_points(const std::vector<sheet::Point>& points, const Affine& m,
                                     const ReferenceGeometry& geometry);

// The points of SVG path data as the annotation reads it: every command as
// absolute, only M/L (pairs) and A (end point) add points, Z repeats the
// first point, and a comma does not separate numbers.
std::vector<sheet::Point> path_points(std::string_view data);

// match_points of path_points(data).
std::optional<RefIndex> match_path(std::string_view data, const Affine& m,
                                   const ReferenceGeometry& geometry);

// A drawn circle: centre mapped by m, radius as written; tried with every
// integer of the key shifted by -1, 0, +1 and the last key found wins.
std::optional<RefIndex> match_circle(sheet::Point centre, double r, const Affine& m,
                                     const ReferenceGeometry& geometry);

// Finds anchors near a point fast: a uniform grid over the finite anchors,
// falling back to a plain scan when a query spans more cells than anchors.
class AnchorIndex {
 public:
  explicit AnchorIndex(std::vector<Anchor> anchors);
  // The anchor inside `box` (bounds inclusive) nearest to `centre`; among
  // equally near ones the first in list order.
  std::optional<RefIndex> nearest_in(const sheet::BBox& box, sheet::Point centre) const;
  // True when some anchor lies strictly closer than `reach` to `centre` in
  // both x and y.
  bool any_near(sheet::Point centre, double reach) const;

 private:
  template <class Fn>
  void visit(const sheet::BBox& box, Fn&& fn) const;
  std::vector<Anchor> anchors_;
  std::unordered_map<uint64_t, std::vector<uint32_t>> cells_;
};

// The component a stroked text whose strokes span `box` names: nothing when
// the box is not finite or its centre is within 1.5 of an exclusion point;
// else the nearest property anchor within the box widened by 1.5, else the
// nearest pin anchor within it widened by 1.6.
struct TextAttribution {
  explicit TextAttribution(const ReferenceGeometry& geometry);
  std::optional<RefIndex> attribute(const sheet::BBox& box) const;

  AnchorIndex properties;
  AnchorIndex pins;
  AnchorIndex exclusions;  // anchors with no reference of their own
};

// What one annotation did, for tests and benchmarks.
struct AnnotationStats {
  size_t symbol_strokes = 0;       // reddish path/rect/circle outside texts
  size_t tagged_strokes = 0;       // of those, given a data-cref
  size_t text_groups = 0;          // stroked-text groups
  size_t tagged_text_groups = 0;   // of those, attributed to a component
};

// annotate_drawing, also counting what it did into `stats`.
std::string annotate_with_stats(std::string_view drawing, const kicad_doc::Document& doc,
                                AnnotationStats& stats);

// `tag` with ` data-cref="REF"` (escaped) inserted before its closing "/>"
// or ">", white space before that closing dropped; unchanged when the tag
// ends in neither.
std::string add_cref(std::string_view tag, std::string_view reference);

// True for RRGGBB whose red exceeds both green and blue by more than 20;
// false for anything that is not six hexadecimal digits.
bool is_reddish(std::string_view rrggbb);

// The content between the drawing's first <svg ...> start tag and its last
// "</svg>" (the end when none); empty when there is no usable svg element.
std::string_view inner_content(std::string_view drawing);

}  // namespace vexo::kicad_annotate
