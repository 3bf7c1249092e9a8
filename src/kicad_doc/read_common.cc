// Positions, strokes, fills, effects and properties as KiCad 6 to 9 write them.

#include <cmath>

#include "kicad_doc/read_common.h"

namespace vexo::kicad_doc::read {

std::string text_at(Node list, size_t i) { return list.at(i).text(); }

// A (KEYWORD …) list is checked before a bare word, so (hide no) returns false even when a bare
// hide also appears among the children.
bool flag(Node list, std::string_view keyword, bool fallback) {
  if (Node c = list.child(keyword)) {
    const std::string_view v = c.at(1).raw();
    return v != "no";  // (hide) and (hide yes) both set the flag
  }
  if (list.has_word(keyword)) return true;
  return fallback;
}

int int_at(Node list, size_t i, int fallback) {
  // An absent or non-numeric child turns into the fallback here and then passes the range test;
  // NaN and infinities fail isfinite and also give the fallback.
  const double v = list.at(i).number().value_or(fallback);
  if (!std::isfinite(v) || v < -2147483647.0 || v > 2147483647.0) return fallback;
  // Within ±2147483647 the cast truncates toward zero, so 3.9 reads as 3 and -3.9 as -3.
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
  // found reports only whether the keyword list exists; a list with missing coordinates still
  // counts as found.
  if (found) *found = static_cast<bool>(c);
  return {c.number_at(1), c.number_at(2)};
}

At at_of(Node list) {
  At out;
  // Without an (at …) child, found stays false and the position and angle keep their defaults.
  if (Node at = list.child("at")) {
    out.found = true;
    out.at = {at.number_at(1), at.number_at(2)};
    out.angle = at.number_at(3);
  }
  return out;
}

std::vector<Point> points_of(Node pts) {
  std::vector<Point> out;
  // Only (xy X Y) lists are taken, so the result can be shorter than the list's children.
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
  // A colour whose four channels are all zero counts as unset, so callers fall back to their own
  // default for (color 0 0 0 0).
  c.set = c.r != 0 || c.g != 0 || c.b != 0 || c.a != 0;
  return c;
}

Stroke stroke_of(Node list) { return stroke_from(list.child("stroke")); }

Stroke stroke_from(Node stroke) {
  Stroke s;
  if (!stroke) return s;
  s.width = number_child(stroke, "width", 0);
  // An absent or unrecognised type leaves the Stroke's default type; fill_of treats its type the
  // same way.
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

namespace {

// Any second element other than no, including none at all, means yes.
bool yes(Node flag_list) { return flag_list.at(1).raw() != "no"; }

void read_font(Node font, Effects& e) {
  for (Node c = font.first(); c; c = c.next()) {
    if (!c.is_list()) {
      const std::string_view word = c.raw();
      if (word == "bold") e.bold = true;
      else if (word == "italic") e.italic = true;
      continue;
    }
    const std::string_view head = c.head();
    if (head == "size") {
      // Height comes first in (size H W); each missing number keeps the value already in e.
      e.size_h = c.number_at(1, e.size_h);
      e.size_w = c.number_at(2, e.size_w);
    } else if (head == "face") {
      e.face = text_at(c, 1);
    } else if (head == "thickness") {
      e.thickness = c.number_at(1, 0);
    } else if (head == "bold") {
      e.bold = yes(c);
    } else if (head == "italic") {
      e.italic = yes(c);
    } else if (head == "line_spacing") {
      e.line_spacing = c.number_at(1, 1);
    } else if (head == "color") {
      e.color = color_of(c);
    }
  }
}

void read_justify(Node justify, Effects& e) {
  // first() is the justify head itself, so reading starts at its second element; unknown words are
  // ignored and later words override earlier ones, e.g. (justify left right) ends right.
  for (Node w = justify.first().next(); w; w = w.next()) {
    const std::string_view word = w.raw();
    if (word == "left") e.h = HJustify::kLeft;
    else if (word == "right") e.h = HJustify::kRight;
    else if (word == "top") e.v = VJustify::kTop;
    else if (word == "bottom") e.v = VJustify::kBottom;
    else if (word == "mirror") e.mirror = true;
  }
}

}  // namespace

Effects effects_of(Node list) { return effects_from(list.child("effects")); }

Effects effects_from(Node effects) {
  Effects e;
  // bare tracks a plain hide word and hidden_yes any (hide …) list that is not (hide no); only the
  // first font and the first justify list are read.
  bool bare = false, hidden_yes = false;
  bool font_seen = false, justify_seen = false;
  for (Node c = effects.first(); c; c = c.next()) {
    if (!c.is_list()) {
      bare = bare || c.raw() == "hide";
      continue;
    }
    const std::string_view head = c.head();
    if (head == "font" && !font_seen) {
      font_seen = true;
      read_font(c, e);
    } else if (head == "justify" && !justify_seen) {
      justify_seen = true;
      read_justify(c, e);
    } else if (head == "hide") {
      hidden_yes = hidden_yes || yes(c);
    }
  }
  e.hide = bare || hidden_yes;
  // hide_bare_only marks hiding that rests on the bare word alone: (effects hide) sets both hide
  // and hide_bare_only, while (effects (hide yes)) sets hide only.
  e.hide_bare_only = bare && !hidden_yes;
  return e;
}

Field field_of(Node property) {
  Field f;
  f.name = text_at(property, 1);
  f.value = text_at(property, 2);
  // Only the first at, effects and id children are read and later duplicates are ignored, while
  // every hide and show_name list is read, the last show_name winning.
  bool effects_seen = false, at_seen = false, id_seen = false, hide_yes = false;
  for (Node c = property.first(); c; c = c.next()) {
    if (!c.is_list()) continue;
    const std::string_view head = c.head();
    if (head == "at" && !at_seen) {
      at_seen = f.has_at = true;
      f.at = {c.number_at(1), c.number_at(2)};
      f.angle = c.number_at(3);
    } else if (head == "effects" && !effects_seen) {
      effects_seen = true;
      f.effects = effects_from(c);
    } else if (head == "id" && !id_seen) {
      id_seen = true;
      // An id that is missing, unreadable or out of int range becomes -1.
      f.id = int_at(c, 1, -1);
    } else if (head == "hide") {
      hide_yes = hide_yes || yes(c);
    } else if (head == "show_name") {
      f.show_name = yes(c);
    }
  }
  // A (hide yes) on the property itself overrides its effects, so a bare hide inside the effects
  // is no longer the only reason for hiding.
  if (hide_yes) {
    f.effects.hide = true;
    f.effects.hide_bare_only = false;
  }
  return f;
}

std::vector<Field> fields_of(Node list) {
  std::vector<Field> out;
  for (Node c = list.first(); c; c = c.next())
    if (c.is_list() && c.head() == "property") out.push_back(field_of(c));
  return out;
}

}  // namespace vexo::kicad_doc::read
