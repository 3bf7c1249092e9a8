// Readers of the small pieces many KiCad items share (positions, strokes,
// fills, text effects, properties). Internal to kicad_doc.

#pragma once
#include <string>
#include <string_view>

#include "kicad_doc/kicad_doc.h"
#include "sexpr/tree.h"

namespace vexo::kicad_doc::read {

using sexpr::Node;

// The text of the i-th child (see Node::text); empty when absent.
std::string text_at(Node list, size_t i);

// (KEYWORD yes|no) or a bare KEYWORD among the children: the flag KiCad
// writes either way. `fallback` when neither is written.
bool flag(Node list, std::string_view keyword, bool fallback);

// The i-th child read as an integer; `fallback` when absent, unreadable or
// beyond the int range.
int int_at(Node list, size_t i, int fallback);

// (KEYWORD N) read as an integer; `fallback` when absent or unreadable.
int int_child(Node list, std::string_view keyword, int fallback);

// (KEYWORD N) read as a number; `fallback` when absent or unreadable.
double number_child(Node list, std::string_view keyword, double fallback);

// (KEYWORD X Y): `found` tells whether the list was there.
Point point_child(Node list, std::string_view keyword, bool* found = nullptr);

// (at X Y A) of a list: the position, the angle (0 when not written).
struct At {
  Point at;
  double angle = 0;
  bool found = false;
};
At at_of(Node list);

// The (xy X Y) points of a (pts …) list.
std::vector<Point> points_of(Node pts);

Color color_of(Node color);
// The (stroke …) child of `list`, or the stroke list itself.
Stroke stroke_of(Node list);
Stroke stroke_from(Node stroke);
Fill fill_of(Node list);
// The (effects …) child of `list`, or the effects list itself.
Effects effects_of(Node list);
Effects effects_from(Node effects);
Field field_of(Node property);

// Every (property …) child, in order.
std::vector<Field> fields_of(Node list);

}  // namespace vexo::kicad_doc::read
