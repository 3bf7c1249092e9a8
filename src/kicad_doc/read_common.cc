// Positions, strokes, fills, effects and properties as KiCad 6 to 9 write them.

#include <cmath>

#include "kicad_doc/read_common.h"

namespace vexo::kicad_doc::read {

std::string text_at(Node list, size_t i) { return list.at(i).text(); }

bool flag(Node list, std::string_view keyword, bool fallback) {
  if (Node c = list.child(keyword)) {
    const std::string_view v = c.at(1).raw();
    return v != "no";  // (hide) and (hide yes) both set the flag
  }
  if (list.has_word(keyword)) return true;
  return fallback;
}

int int_at(Node list, size_t i, int fallback) {
  const double v = list.at(i).number().value_or(fallback);
  if (!std::isfinite(v) || v < -2147483647.0 || v > 2147483647.0) return fallback;
  return static_cast<int>(v);
}

int int_child(Node list, std::string_view keyword, int fallback) {
  return int_at(list.child(keyword), 1, fallback);
}

double number_child(Node list, std::string_view keyword, double fallback) {
  return list.child(keyword).number_at(1, fallback);
}

Point point_child(Node list, std::string_view keyword, bool* found) {
  Node c = list.child(keyword);
  if (found) *found = static_cast<bool>(c);
  return {c.number_at(1), c.number_at(2)};
}

At at_of(Node list) {
  At out;
  if (Node at = list.child("at")) {
    out.found = true;
    out.at = {at.number_at(1), at.number_at(2)};
    out.angle = at.number_at(3);
  }
  return out;
}

std::vector<Point> points_of(Node pts) {
  std::vector<Point> out;
  for (Node c = pts.first(); c; c = c.next())
    if (c.is_list() && c.head() == "xy") out.push_back({c.number_at(1), c.number_at(2)});
  return out;
}

Color color_of(Node color) {
  Color c;
  if (!color) return c;
  c.r = color.number_at(1);
  c.g = color.number_at(2);
  c.b = color.number_at(3);
  c.a = color.number_at(4);
  c.set = c.r != 0 || c.g != 0 || c.b != 0 || c.a != 0;
  return c;
}

Stroke stroke_of(Node list) {
  Stroke s;
  Node stroke = list.child("stroke");
  if (!stroke) return s;
  s.width = number_child(stroke, "width", 0);
  const std::string_view type = stroke.child("type").at(1).raw();
  if (type == "solid") s.type = StrokeType::kSolid;
  else if (type == "dash") s.type = StrokeType::kDash;
  else if (type == "dot") s.type = StrokeType::kDot;
  else if (type == "dash_dot") s.type = StrokeType::kDashDot;
  else if (type == "dash_dot_dot") s.type = StrokeType::kDashDotDot;
  s.color = color_of(stroke.child("color"));
  return s;
}

Fill fill_of(Node list) {
  Fill f;
  Node fill = list.child("fill");
  if (!fill) return f;
  const std::string_view type = fill.child("type").at(1).raw();
  if (type == "outline") f.type = FillType::kOutline;
  else if (type == "background") f.type = FillType::kBackground;
  else if (type == "color") f.type = FillType::kColor;
  f.color = color_of(fill.child("color"));
  return f;
}

Effects effects_of(Node list) {
  Effects e;
  Node effects = list.child("effects");
  if (!effects) return e;
  if (Node font = effects.child("font")) {
    e.face = text_at(font.child("face"), 1);
    if (Node size = font.child("size")) {
      e.size_h = size.number_at(1, e.size_h);
      e.size_w = size.number_at(2, e.size_w);
    }
    e.thickness = number_child(font, "thickness", 0);
    e.bold = flag(font, "bold", false);
    e.italic = flag(font, "italic", false);
    e.line_spacing = number_child(font, "line_spacing", 1);
    e.color = color_of(font.child("color"));
  }
  if (Node justify = effects.child("justify")) {
    for (Node w = justify.first().next(); w; w = w.next()) {
      const std::string_view word = w.raw();
      if (word == "left") e.h = HJustify::kLeft;
      else if (word == "right") e.h = HJustify::kRight;
      else if (word == "top") e.v = VJustify::kTop;
      else if (word == "bottom") e.v = VJustify::kBottom;
      else if (word == "mirror") e.mirror = true;
    }
  }
  const bool bare = effects.has_word("hide");
  const Node hide = effects.child("hide");
  const bool yes = hide && hide.at(1).raw() != "no";
  e.hide = bare || yes;
  e.hide_bare_only = bare && !yes;
  return e;
}

Field field_of(Node property) {
  Field f;
  f.name = text_at(property, 1);
  f.value = text_at(property, 2);
  f.id = int_child(property, "id", -1);
  const At at = at_of(property);
  f.at = at.at;
  f.angle = at.angle;
  f.has_at = at.found;
  f.effects = effects_of(property);
  if (Node hide = property.child("hide"); hide && hide.at(1).raw() != "no") {
    f.effects.hide = true;
    f.effects.hide_bare_only = false;
  }
  f.show_name = flag(property, "show_name", false);
  return f;
}

std::vector<Field> fields_of(Node list) {
  std::vector<Field> out;
  for (Node c = list.first(); c; c = c.next())
    if (c.is_list() && c.head() == "property") out.push_back(field_of(c));
  return out;
}

}  // namespace vexo::kicad_doc::read
