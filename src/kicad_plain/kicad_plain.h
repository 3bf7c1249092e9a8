// The plain drawing of a KiCad sheet (`--drawing plain`): wires, junctions,
// net labels and placed symbols in a fixed palette, drawn from the document
// model.
//
// Each placed symbol is wrapped in <g data-cref="REF"> so the viewer can
// recolour it. Also home of the library primitives that the annotation of
// KiCad's own drawings matches against.

#pragma once
#include <string>
#include <vector>

#include "kicad_doc/kicad_doc.h"
#include "sheet/sheet.h"

namespace vexo::kicad_plain {

// One drawable piece of a library symbol, in library coordinates (y up).
struct SymbolPrimitive {
  enum class Kind { kPolyline, kCircle, kPin };
  Kind kind = Kind::kPolyline;
  std::vector<sheet::Point> points;  // polyline: ≥ 2; circle: centre; pin: connection, far end
  double radius = 0;                 // circles only
};

// The primitives of a library symbol over all its units, in the order
// rectangles (closed five-point polylines), polylines, arc chords (only with
// `arc_chords`: start to end), circles, pins; each kind in file order.
std::vector<SymbolPrimitive> symbol_primitives(const kicad_doc::LibSymbol& symbol, bool arc_chords);

// SVG elements of the whole sheet: wires, junctions, net labels, then one
// <g data-cref="REF"> per placed symbol; empty for an empty document. Linear
// in the document: once the drawing outgrows a limit proportional to the
// source text (only a sheet placing a huge symbol very often gets there),
// symbols get their texts but no more primitives.
std::string plain_drawing(const kicad_doc::Document& doc);

// A frame, name and "File: …" text per child sheet, appended after a
// non-empty plain drawing.
std::string sheet_frames(const std::vector<sheet::SubSheet>& sub_sheets);

}  // namespace vexo::kicad_plain
