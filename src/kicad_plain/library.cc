// The library primitives shared by the plain drawing and the annotation of
// KiCad's own drawings.

#include "kicad_doc/placement.h"
#include "kicad_plain/kicad_plain.h"

namespace vexo::kicad_plain {

namespace {

using kicad_doc::Graphic;

// Calls fn on every graphic of one kind, unit by unit and in each unit's order, so each kind comes
// out in file order.
template <class Fn>
void for_each_graphic(const kicad_doc::LibSymbol& symbol, Graphic::Kind kind, Fn&& fn) {
  for (const auto& unit : symbol.units)
    for (const Graphic& g : unit.graphics)
      if (g.kind == kind) fn(g);
}

}  // namespace

// Output order is fixed: rectangles, polylines, arc chords (only when arc_chords is set), circles,
// then pins. render's SymbolDrawing builds outlines from these points and passes false.
std::vector<SymbolPrimitive> symbol_primitives(const kicad_doc::LibSymbol& symbol, bool arc_chords) {
  using Kind = SymbolPrimitive::Kind;
  std::vector<SymbolPrimitive> out;
  for_each_graphic(symbol, Graphic::Kind::kRectangle, [&](const Graphic& g) {
    const double x1 = g.points[0].x, y1 = g.points[0].y, x2 = g.points[1].x, y2 = g.points[1].y;
    // Corners (0,0) and (2,1) become the closed path (0,0),(2,0),(2,1),(0,1),(0,0).
    out.push_back({Kind::kPolyline, {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}}, 0});
  });
  for_each_graphic(symbol, Graphic::Kind::kPolyline, [&](const Graphic& g) {
    // Polylines with fewer than two points are dropped.
    if (g.points.size() >= 2) out.push_back({Kind::kPolyline, g.points, 0});
  });
  if (arc_chords) {
    for_each_graphic(symbol, Graphic::Kind::kArc, [&](const Graphic& g) {
      // An arc becomes the straight segment from points[0] to points[2]; points[1] is not used.
      out.push_back({Kind::kPolyline, {g.points[0], g.points[2]}, 0});
    });
  }
  for_each_graphic(symbol, Graphic::Kind::kCircle, [&](const Graphic& g) {
    out.push_back({Kind::kCircle, {g.points[0]}, g.radius});
  });
  // Each pin becomes a segment from its position to the end given by pin_end.
  for (const auto& unit : symbol.units)
    for (const auto& pin : unit.pins) out.push_back({Kind::kPin, {pin.at, kicad_doc::pin_end(pin)}, 0});
  return out;
}

}  // namespace vexo::kicad_plain
