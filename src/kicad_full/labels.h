// Internals shared by the labels and the sheet pins: a label's frame (its
// anchor and quarter turn) and the hierarchical shapes.

#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "kicad_full/draw.h"

namespace vexo::kicad_full {

// Local coordinates along a label: x runs away from the anchor in the
// label's direction (0 right, 1 up, 2 left, 3 down), y down of it.
struct LabelFrame {
  Point origin;
  int quarter = 0;
  Point map(Point local) const;
};

LabelFrame label_frame(Point at, double angle);

// A readable, vertically centred text starting `start` along the frame.
void frame_text(std::string& out, const LabelFrame& f, std::string_view text,
                const kicad_doc::Effects& effects, double start, std::string_view colour,
                std::string_view extra = "");

// A closed outline of local points.
void append_outline(std::string& out, const LabelFrame& f, const std::vector<Point>& local,
                    std::string_view colour, std::string_view extra = "");

// The hierarchical shape (input, output, bidirectional, tri_state, passive)
// of glyph height `s`, from the anchor along +x.
std::vector<Point> hier_shape(std::string_view shape, double s);

}  // namespace vexo::kicad_full
