#include "eagle_sch/drawing.h"

#include <cmath>
#include <utility>

#include "eagle_sch/xml_view.h"
#include "sheet/svg.h"
#include "sheet/text.h"

namespace vexo::eagle_sch {

namespace {

using sheet::append_fixed3;

enum class Horizontal { kLeft, kCenter, kRight };
enum class Vertical { kBottom, kCenter, kTop };

// Left and right trade places; centre stays.
Horizontal swap_sides(Horizontal h) {
  if (h == Horizontal::kLeft) return Horizontal::kRight;
  if (h == Horizontal::kRight) return Horizontal::kLeft;
  return h;
}

// Top and bottom trade places; centre stays.
Vertical swap_sides(Vertical v) {
  if (v == Vertical::kTop) return Vertical::kBottom;
  if (v == Vertical::kBottom) return Vertical::kTop;
  return v;
}

// Applies the words of an align text such as "center-right" left to right.
void read_align_words(std::string_view align, Horizontal& h, Vertical& v) {
  size_t index = 0;
  size_t start = 0;
  for (;;) {
    const size_t dash = align.find('-', start);
    const std::string_view word = align.substr(start, dash - start);
    if (word == "top") v = Vertical::kTop;
    if (word == "bottom") v = Vertical::kBottom;
    if (word == "left") h = Horizontal::kLeft;
    if (word == "right") h = Horizontal::kRight;
    if (word == "center") {
      if (index == 0) {
        v = Vertical::kCenter;
      } else {
        h = Horizontal::kCenter;
      }
    }
    if (dash == std::string_view::npos) return;
    start = dash + 1;
    ++index;
  }
}

// ` x1="…" y1="…" x2="…" y2="…"`
void append_line_ends(std::string& out, const sheet::Point& a, const sheet::Point& b) {
  sheet::append_number_attr(out, "x1", a.x);
  sheet::append_number_attr(out, "y1", a.y);
  sheet::append_number_attr(out, "x2", b.x);
  sheet::append_number_attr(out, "y2", b.y);
}

// The shape writers below take the resolved cref and colour; each adds the
// placed points it covers.
void draw_wire(std::string& body, pugi::xml_node e, std::string_view cref,
               std::string_view colour, const Placement& placement, PointList& points) {
  const sheet::Point a = apply_placement(placement, attr_number(e, "x1"), attr_number(e, "y1"));
  const sheet::Point b = apply_placement(placement, attr_number(e, "x2"), attr_number(e, "y2"));
  points.push_back(a);
  points.push_back(b);
  body += "<line";
  body += cref;
  append_line_ends(body, a, b);
  body += " stroke=\"";
  body += colour;
  body += "\" stroke-width=\"";
  append_fixed3(body, stroke_width(attr_number(e, "width")));
  body += "\" stroke-linecap=\"round\"/>";
}

void draw_rectangle(std::string& body, pugi::xml_node e, std::string_view cref,
                    std::string_view colour, const Placement& placement, PointList& points) {
  const sheet::Point a = apply_placement(placement, attr_number(e, "x1"), attr_number(e, "y1"));
  const sheet::Point b = apply_placement(placement, attr_number(e, "x2"), attr_number(e, "y2"));
  points.push_back(a);
  points.push_back(b);
  body += "<rect";
  body += cref;
  body += " x=\"";
  append_fixed3(body, std::min(a.x, b.x));
  body += "\" y=\"";
  append_fixed3(body, std::min(a.y, b.y));
  body += "\" width=\"";
  append_fixed3(body, std::fabs(b.x - a.x));
  body += "\" height=\"";
  append_fixed3(body, std::fabs(b.y - a.y));
  body += "\" fill=\"none\" stroke=\"";
  body += colour;
  body += "\" stroke-width=\"0.2\"/>";
}

void draw_circle(std::string& body, pugi::xml_node e, std::string_view cref,
                 std::string_view colour, const Placement& placement, PointList& points) {
  const sheet::Point c = apply_placement(placement, attr_number(e, "x"), attr_number(e, "y"));
  const double r = attr_number(e, "radius");
  points.push_back({c.x - r, c.y - r});
  points.push_back({c.x + r, c.y + r});
  body += "<circle";
  body += cref;
  body += " cx=\"";
  append_fixed3(body, c.x);
  body += "\" cy=\"";
  append_fixed3(body, c.y);
  body += "\" r=\"";
  append_fixed3(body, r);
  body += "\" fill=\"none\" stroke=\"";
  body += colour;
  body += "\" stroke-width=\"";
  append_fixed3(body, stroke_width(attr_number(e, "width")));
  body += "\"/>";
}

// Filled outline through the vertices; fewer than two draw nothing.
void draw_polygon(std::string& body, pugi::xml_node e, std::string_view cref,
                  std::string_view colour, const Placement& placement, PointList& points) {
  std::vector<sheet::Point> vertices;
  for (pugi::xml_node v = first_element_child(e); v; v = next_element_sibling(v)) {
    if (local_name(v) == "vertex")
      vertices.push_back(apply_placement(placement, attr_number(v, "x"), attr_number(v, "y")));
  }
  if (vertices.size() < 2) return;
  points.insert(points.end(), vertices.begin(), vertices.end());
  body += "<path";
  body += cref;
  body += " d=\"";
  append_path_data(body, vertices);
  body += "\" fill=\"";
  body += colour;
  body += "\" fill-opacity=\"";
  body += attr_text(e, "pour") == "solid" ? "0.7" : "0.25";
  body += "\" stroke=\"";
  body += colour;
  body += "\" stroke-width=\"0.15\"/>";
}

// A free text of a symbol or sheet; placeholders are left out.
void draw_text_primitive(std::string& body, pugi::xml_node e, std::string_view cref,
                         std::string_view colour, const Placement& placement,
                         PointList& points) {
  const std::string_view text = element_text(e);
  // Placeholders (>PART, >GATE …) stand for texts the sheet does not show.
  if (text.empty() || text.front() == '>') return;
  const sheet::Point at = apply_placement(placement, attr_number(e, "x"), attr_number(e, "y"));
  const double given = attr_number(e, "size");
  const double size = given > 0 ? given : 1.4;
  const double n = static_cast<double>(sheet::char_count(text));
  points.push_back({at.x, at.y - size});
  points.push_back({at.x + n * size * 0.6, at.y});
  TextSpec spec;
  spec.text = text;
  spec.colour = colour;
  spec.x = at.x;
  spec.y = at.y;
  spec.size = size;
  spec.angle = parse_rotation(attr_text(e, "rot")).angle + placement.angle;
  spec.align = attr_text(e, "align");
  spec.mirror = placement.mirror;
  draw_text(body, cref, spec);
}

}  // namespace

std::string_view layer_colour(double layer, std::string_view fallback) {
  switch (sheet::saturating_trunc_i32(layer)) {
    case 91:
    case 93: return kNetColour;
    case 94: return kSymbolColour;
    case 95: return kNameColour;
    case 96: return kValueColour;
    case 97:
    case 98: return kXrefOutlineColour;
    default: return fallback;
  }
}

TextAnchor resolve_text_anchor(std::string_view align, double angle, bool mirror) {
  if (align.empty()) align = "bottom-left";
  Horizontal h = Horizontal::kLeft;
  Vertical v = Vertical::kBottom;
  if (align == "center") {
    h = Horizontal::kCenter;
    v = Vertical::kCenter;
  } else {
    read_align_words(align, h, v);
  }
  double a = normalize_degrees(angle);
  if (mirror) {
    h = swap_sides(h);
    a = std::fmod(360.0 - a, 360.0);
  }
  if (90 < a && a <= 270) {
    a = a - 180;
    h = swap_sides(h);
    v = swap_sides(v);
  }
  TextAnchor out;
  out.anchor = h == Horizontal::kCenter ? "middle" : h == Horizontal::kRight ? "end" : "start";
  out.baseline = v == Vertical::kCenter ? "central" : v == Vertical::kTop ? "hanging" : "auto";
  out.angle = a;
  return out;
}

void draw_text(std::string& body, std::string_view cref, const TextSpec& spec) {
  if (spec.text.empty()) return;
  const TextAnchor anchor = resolve_text_anchor(spec.align, spec.angle, spec.mirror);
  body += "<text";
  body += cref;
  body += " x=\"";
  append_fixed3(body, spec.x);
  body += "\" y=\"";
  append_fixed3(body, spec.y);
  body += "\" font-size=\"";
  append_fixed3(body, spec.size);
  body += "\" fill=\"";
  body += spec.colour;
  body += "\" text-anchor=\"";
  body += anchor.anchor;
  body += "\" dominant-baseline=\"";
  body += anchor.baseline;
  body += '"';
  if (std::fabs(anchor.angle) > 0.01) {
    body += " transform=\"rotate(";
    sheet::append_fixed(body, anchor.angle, 2);
    body += ' ';
    append_fixed3(body, spec.x);
    body += ' ';
    append_fixed3(body, spec.y);
    body += ")\"";
  }
  body += '>';
  sheet::append_xml_escaped(body, spec.text);
  body += "</text>";
}

void draw_primitive(std::string& body, pugi::xml_node element, std::string_view default_colour,
                    std::string_view escaped_reference, const Placement& placement,
                    PointList& points) {
  std::string cref;
  if (!escaped_reference.empty()) {
    cref = " data-cref=\"";
    cref += escaped_reference;
    cref += '"';
  }
  const std::string_view colour = layer_colour(attr_number(element, "layer"), default_colour);
  const std::string_view name = local_name(element);
  if (name == "wire") {
    draw_wire(body, element, cref, colour, placement, points);
  } else if (name == "rectangle") {
    draw_rectangle(body, element, cref, colour, placement, points);
  } else if (name == "circle") {
    draw_circle(body, element, cref, colour, placement, points);
  } else if (name == "polygon" || name == "polygonshape") {
    draw_polygon(body, element, cref, colour, placement, points);
  } else if (name == "text") {
    draw_text_primitive(body, element, cref, colour, placement, points);
  }
}

void append_path_data(std::string& out, const std::vector<sheet::Point>& points) {
  bool first = true;
  for (const auto& p : points) {
    out += first ? "M " : "L ";
    first = false;
    append_fixed3(out, p.x);
    out += ' ';
    append_fixed3(out, p.y);
    out += ' ';
  }
  out += 'Z';
}

double stroke_width(double width) { return width > 0.15 ? width : 0.15; }

}  // namespace vexo::eagle_sch
