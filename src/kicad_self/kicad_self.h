// The built-in KiCad renderer: a plain drawing of wires, junctions, net
// labels and placed symbols, used when no drawing of KiCad's own is at hand.
//
// Each placed symbol is wrapped in <g data-cref="REF"> so the viewer can
// recolour it. Also home of the library primitives that the annotation of
// KiCad's own drawings matches against.

#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sheet/sheet.h"

namespace vexo::kicad_self {

// One drawable piece of a library symbol, in library coordinates (y up).
struct SymbolPrimitive {
  enum class Kind { kPolyline, kCircle, kPin };
  Kind kind = Kind::kPolyline;
  std::vector<sheet::Point> points;  // polyline: ≥ 2; circle: centre; pin: connection, far end
  double radius = 0;                 // circles only
};

// Library symbols by full name, and the short-name map built from them.
struct SymbolLibrary {
  std::unordered_map<std::string, std::vector<SymbolPrimitive>> symbols;
  std::unordered_map<std::string, std::string> short_names;
  // Exact name first, then through the short name; nullptr when absent.
  const std::vector<SymbolPrimitive>* find(std::string_view lib_id) const;
};

// Primitives of every symbol of the first lib_symbols block: rectangles as
// closed five-point polylines, polylines, circles, pins. With arc_chords,
// each arc also adds the two-point polyline from its start to its end.
SymbolLibrary collect_symbol_library(std::string_view text, bool arc_chords);

// SVG elements of the whole sheet: wires, junctions, net labels, then one
// <g data-cref="REF"> per placed symbol; empty for an empty or unrecognised
// text. Linear in the text: once the drawing outgrows a limit proportional
// to the text (only a sheet placing a huge symbol very often gets there),
// symbols get their texts but no more primitives.
std::string self_render(std::string_view text);

// A frame, name and "File: …" text per child sheet, appended after a
// non-empty self_render result.
std::string sheet_frames(const std::vector<sheet::SubSheet>& sub_sheets);

}  // namespace vexo::kicad_self
