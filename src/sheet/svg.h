// SVG text helpers shared by every drawing, and the interactive composition.
//
// The composed document is one line: the reader's svg start tag, the
// background rectangle, <g class="vexo-sheet"> with the drawing, the
// invisible overlay of component hotspots and child-sheet links, "</svg>".
// The viewer relies on exactly these classes and attributes.

#pragma once
#include <string>
#include <string_view>

#include "sheet/sheet.h"

namespace vexo::sheet {

// Fixed point with exactly three decimals; the sign of a negative zero is
// kept (-0.000). NaN is written "NaN", infinities "inf" and "-inf".
void append_fixed3(std::string& out, double value);
std::string fixed3(double value);

// Fixed point with `decimals` digits after the point, same rules.
void append_fixed(std::string& out, double value, int decimals);

// ` name="value"` with the value in three decimals: the one attribute form
// every drawing writes for coordinates and sizes.
void append_number_attr(std::string& out, std::string_view name, double value);

// "&" → "&amp;", "<" → "&lt;", ">" → "&gt;", '"' → "&quot;"; the apostrophe
// stays.
void append_xml_escaped(std::string& out, std::string_view text);
std::string xml_escape(std::string_view text);

// `<svg xmlns="http://www.w3.org/2000/svg" viewBox="x y w h"
// preserveAspectRatio="xMidYMid meet"` + extra_attributes + ">".
// extra_attributes starts with a space when not empty.
std::string svg_start_tag(const ViewBox& view_box, std::string_view extra_attributes);

// The overlay group: one transparent hotspot per component, then one link per
// child sheet, each at least 0.5 × 0.5.
std::string build_overlay(const SheetMeta& meta);

// A red cross over a sheet box (child sheet symbol) whose child was not
// read, and the reason ("file missing") inside it: the box still shows where
// the sheet would be, and nobody takes the empty box for an empty sheet.
void append_unread_sheet_mark(std::string& out, const BBox& box, std::string_view problem);

// start tag + background (fill) + sheet group around body + overlay + "</svg>".
std::string compose_sheet_svg(std::string_view start_tag, std::string_view fill,
                              const ViewBox& view_box, std::string_view body,
                              const SheetMeta& meta);

}  // namespace vexo::sheet
