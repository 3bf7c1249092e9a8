// Placement geometry of EAGLE symbols: rotation texts and the map from
// symbol-local coordinates (y up) to sheet coordinates (y down).
//
// Every formula is evaluated in one fixed order so that the same file draws
// the same numbers, bit for bit, on every build.

#pragma once
#include <string_view>
#include <vector>

#include "sheet/sheet.h"

namespace vexo::eagle_sch {

// π/180 as the one double every angle conversion uses.
inline constexpr double kDegToRad = 0.017453292519943295;

// A `rot` attribute read: "MR90" mirrors and turns by 90°.
struct Rotation {
  bool mirror = false;
  bool spin = false;  // a text turned past 90° is drawn upside down, not flipped upright
  double angle = 0;   // degrees, never negative (the minus sign is dropped)
};

// Mirror flag when the text holds an upper-case "M", spin for an "S"; angle from the ASCII
// digits and dots taken in order ("MR-90.5.5" → "90.5.5" → unreadable → 0).
// Never fails: unreadable text gives 0°.
Rotation parse_rotation(std::string_view rot);

// Where one symbol instance sits: its EAGLE position and rotation.
struct Placement {
  bool mirror = false;
  double x = 0;
  double y = 0;
  double angle = 0;  // degrees, counter-clockwise in EAGLE's y-up frame
};

// Maps a symbol-local point through `p` to the sheet: mirror about the
// symbol's vertical axis, rotate, move, flip y.
sheet::Point apply_placement(const Placement& p, double px, double py);

// How a text of rotation `own` reads once placed by `p`: its direction
// (degrees counter-clockwise) and whether its glyphs come out mirrored,
// standing on the other side of that direction.
struct PlacedText {
  double angle = 0;
  bool mirror = false;
};
PlacedText place_text(const Placement& p, const Rotation& own);

// ((angle mod 360) + 360) mod 360, the dividend's sign kept by mod: an angle
// in [0, 360) for finite input, NaN otherwise.
double normalize_degrees(double angle);

// Accumulates the extent of sheet points, skipping NaN coordinates one by
// one. An empty extent has min +inf and max -inf.
struct Extent {
  double min_x, min_y, max_x, max_y;
  Extent();
  void add(const sheet::Point& p);
  void add_all(const std::vector<sheet::Point>& points);
};

}  // namespace vexo::eagle_sch
