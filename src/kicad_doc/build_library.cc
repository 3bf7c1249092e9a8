// Library symbols: (lib_symbols (symbol "Lib:Name" … (symbol "Name_1_1" …))).

#include <cmath>

#include "kicad_doc/build.h"
#include "kicad_doc/read_common.h"

namespace vexo::kicad_doc {

namespace {

using sexpr::Node;

// "Name_U_B" → unit U, body style B (0 and 0 when the suffix is not there).
void unit_numbers(std::string_view name, LibUnit& unit) {
  // The digits after the last underscore are taken. The suffix is rejected when there is no
  // underscore, no digits, more than 8 digits, or any non-digit. On success the suffix is cut from
  // `s`.
  auto trailing_int = [](std::string_view& s, int& out) {
    const size_t under = s.rfind('_');
    if (under == std::string_view::npos || under + 1 == s.size() || s.size() - under > 9) return false;
    int v = 0;
    for (size_t i = under + 1; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    out = v;
    s = s.substr(0, under);
    return true;
  };
  std::string_view rest = name;
  int body = 0, number = 0;
  // The last suffix is the body style and the one before it the unit. "R_2_1" gives body 1, then
  // unit 2. "R_1" alone fails the second step, so both stay 0 even though `rest` was trimmed.
  if (trailing_int(rest, body) && trailing_int(rest, number)) {
    unit.unit = number;
    unit.body_style = body;
  }
}

PinShape pin_shape(std::string_view word) {
  if (word == "inverted") return PinShape::kInverted;
  if (word == "clock") return PinShape::kClock;
  if (word == "inverted_clock") return PinShape::kInvertedClock;
  if (word == "input_low") return PinShape::kInputLow;
  if (word == "clock_low") return PinShape::kClockLow;
  if (word == "output_low") return PinShape::kOutputLow;
  if (word == "edge_clock_high") return PinShape::kEdgeClockHigh;
  if (word == "non_logic") return PinShape::kNonLogic;
  // "line" and any unknown word both map to kLine.
  return PinShape::kLine;
}

Pin pin_of(Node node) {
  Pin p;
  p.electrical_type = node.at(1).is_atom() ? node.at(1).text() : std::string();
  // The written name is kept even when it maps to kLine.
  if (Node shape = node.at(2); shape.is_atom()) {
    p.shape_name = shape.text();
    p.shape = pin_shape(p.shape_name);
  }
  const read::At at = read::at_of(node);
  p.at = at.at;
  p.angle = at.angle;
  // A missing length gives 2.54, the struct's own default.
  p.length = read::number_child(node, "length", 2.54);
  p.hide = read::flag(node, "hide", false);
  if (Node name = node.child("name")) {
    p.name = read::text_at(name, 1);
    p.name_effects = read::effects_of(name);
  }
  if (Node number = node.child("number")) {
    p.number = read::text_at(number, 1);
    p.number_effects = read::effects_of(number);
  }
  return p;
}

// Adds `node` to `unit` when it is a graphic item or a pin; false otherwise.
bool add_item(Node node, LibUnit& unit) {
  const std::string_view head = node.head();
  if (head == "pin") {
    unit.pins.push_back(pin_of(node));
    return true;
  }
  std::optional<Graphic> g = graphic_of(node);
  if (!g) return false;
  unit.graphics.push_back(std::move(*g));
  return true;
}

LibSymbol lib_symbol_of(Node node) {
  LibSymbol s;
  s.name = read::text_at(node, 1);
  s.extends = read::text_at(node.child("extends"), 1);
  s.power = static_cast<bool>(node.child("power"));
  if (Node names = node.child("pin_names")) {
    // A missing offset keeps the struct's 0.508.
    s.pin_names_offset = read::number_child(names, "offset", s.pin_names_offset);
    s.pin_names_hide = read::flag(names, "hide", false);
  }
  if (Node numbers = node.child("pin_numbers")) s.pin_numbers_hide = read::flag(numbers, "hide", false);
  s.in_bom = read::flag(node, "in_bom", true);
  s.on_board = read::flag(node, "on_board", true);
  s.fields = read::fields_of(node);
  // Items written directly in the symbol rather than in a unit gather here. They become a leading
  // unit 0, body 0, only when some graphic or pin was found.
  LibUnit direct;
  for (Node c = node.first(); c; c = c.next()) {
    if (!c.is_list()) continue;
    if (c.head() == "symbol") {
      LibUnit unit;
      unit.name = read::text_at(c, 1);
      // The unit and body style come from the name suffix, or stay 0 when it does not parse.
      unit_numbers(unit.name, unit);
      for (Node item = c.first(); item; item = item.next())
        if (item.is_list()) add_item(item, unit);
      s.units.push_back(std::move(unit));
    } else {
      // Properties and flags pass through here too; add_item drops them as neither pins nor
      // graphics.
      add_item(c, direct);
    }
  }
  if (!direct.graphics.empty() || !direct.pins.empty())
    s.units.insert(s.units.begin(), std::move(direct));
  return s;
}

}  // namespace

std::optional<Graphic> graphic_of(Node node) {
  using Kind = Graphic::Kind;
  const std::string_view head = node.head();
  Graphic g;
  // Rectangles, circles and arcs lacking a required point, or a circle lacking its radius, give
  // nothing. Polylines and beziers are kept even with no points.
  if (head == "rectangle") {
    g.kind = Kind::kRectangle;
    bool has_start = false, has_end = false;
    const Point start = read::point_child(node, "start", &has_start);
    const Point end = read::point_child(node, "end", &has_end);
    if (!has_start || !has_end) return std::nullopt;
    g.points = {start, end};
  } else if (head == "circle") {
    g.kind = Kind::kCircle;
    bool has_centre = false;
    const Point centre = read::point_child(node, "center", &has_centre);
    Node radius = node.child("radius");
    if (!has_centre || !radius) return std::nullopt;
    g.points = {centre};
    g.radius = radius.number_at(1);
  } else if (head == "arc") {
    g.kind = Kind::kArc;
    bool s = false, m = false, e = false;
    g.points = {read::point_child(node, "start", &s), read::point_child(node, "mid", &m),
                read::point_child(node, "end", &e)};
    if (!s || !m || !e) return std::nullopt;
  } else if (head == "polyline" || head == "bezier") {
    g.kind = head == "polyline" ? Kind::kPolyline : Kind::kBezier;
    g.points = read::points_of(node.child("pts"));
  } else if (head == "text" || head == "text_box") {
    g.kind = head == "text" ? Kind::kText : Kind::kTextBox;
    g.text = read::text_at(node, 1);
    const read::At at = read::at_of(node);
    g.angle = at.angle;
    if (g.kind == Kind::kText) {
      g.points = {at.at};
    } else if (node.child("start")) {
      // A text box is stored as two corners. (start)/(end) are used when written, else at plus
      // size: at (5,5) with size (10,2) gives (5,5) and (15,7).
      g.points = {read::point_child(node, "start"), read::point_child(node, "end")};
    } else {
      const Point size = read::point_child(node, "size");
      g.points = {at.at, {at.at.x + size.x, at.at.y + size.y}};
    }
    g.effects = read::effects_of(node);
  } else {
    return std::nullopt;
  }
  // Stroke and fill are read for every kind, texts included.
  g.stroke = read::stroke_of(node);
  g.fill = read::fill_of(node);
  return g;
}

std::vector<LibSymbol> lib_symbols_of(Node lib_symbols) {
  std::vector<LibSymbol> out;
  for (Node c = lib_symbols.first(); c; c = c.next())
    if (c.is_list() && c.head() == "symbol") out.push_back(lib_symbol_of(c));
  return out;
}

}  // namespace vexo::kicad_doc
