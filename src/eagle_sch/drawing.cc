/*
 * Turns EAGLE schematic primitive elements into SVG markup appended to a sheet body, and records
 * the placed points each shape covers so the caller can derive component boxes and the view box.
 * draw_primitive builds the optional data-cref attribute once, picks the colour from the element's
 * layer, and dispatches on the element's local name to one shape writer; other names write
 * nothing. Each writer maps EAGLE coordinates through apply_placement, whose output has y flipped,
 * so what it writes and pushes is in sheet coordinates. Wires go through append_wire, which writes
 * a line or an arc; frames draw their zone bands through draw_frame_side; texts resolve
 * placeholders from SheetFields before draw_text.
 */
#include "eagle_sch/drawing.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "eagle_sch/xml_view.h"
#include "sheet/svg.h"
#include "sheet/text.h"

namespace vexo::eagle_sch {

namespace {

using sheet::append_fixed3;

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
  // A mirrored placement turns the arc the other way.
  const double curve = attr_number(e, "curve") * (placement.mirror ? -1 : 1);
  // Any style other than "longdash" passes an empty dash array, which append_wire treats as a
  // solid stroke.
  append_wire(body, cref, colour, a, b, curve, attr_number(e, "width"), points,
              attr_text(e, "style") == "longdash" ? kLongDash : "");
}

// EAGLE fills rectangles; one turned by its own `rot` turns about its centre.
void draw_rectangle(std::string& body, pugi::xml_node e, std::string_view cref,
                    std::string_view colour, const Placement& placement, PointList& points) {
  const double x1 = attr_number(e, "x1"), y1 = attr_number(e, "y1");
  const double x2 = attr_number(e, "x2"), y2 = attr_number(e, "y2");
  const double angle = parse_rotation(attr_text(e, "rot")).angle;
  // Angles 0, 360 and -360 all take this axis-aligned branch. Taking the min corner and absolute
  // sizes makes corner order irrelevant: x1=2,y1=3,x2=-1,y2=1 gives x=-1, y=-3, width 3, height 2.
  if (std::fmod(angle, 360.0) == 0) {
    const sheet::Point a = apply_placement(placement, x1, y1);
    const sheet::Point b = apply_placement(placement, x2, y2);
    points.push_back(a);
    points.push_back(b);
    body += "<rect";
    body += cref;
    sheet::append_number_attr(body, "x", std::min(a.x, b.x));
    sheet::append_number_attr(body, "y", std::min(a.y, b.y));
    sheet::append_number_attr(body, "width", std::fabs(b.x - a.x));
    sheet::append_number_attr(body, "height", std::fabs(b.y - a.y));
    body += " fill=\"";
    body += colour;
    body += "\"/>";
    return;
  }
  // An unmirrored placement at the rectangle's centre turned by its own angle, fed with each
  // corner's offset from that centre.
  const Placement turn{false, (x1 + x2) / 2, (y1 + y2) / 2, angle};
  std::vector<sheet::Point> corners;
  for (const auto& [cx, cy] : {std::pair{x1, y1}, std::pair{x2, y1}, std::pair{x2, y2},
                               std::pair{x1, y2}}) {
    // Turned in the symbol's frame (y up), then placed.
    const sheet::Point turned = apply_placement(turn, cx - turn.x, cy - turn.y);
    // apply_placement returns y flipped, so turned.y is negated back to y-up before the outer
    // placement. For R90, corner (2,3) has offset (1.5,1), turns to (-0.5,-3.5), is fed as
    // (-0.5,3.5) and lands at (-0.5,-3.5).
    corners.push_back(apply_placement(placement, turned.x, -turned.y));
  }
  points.insert(points.end(), corners.begin(), corners.end());
  body += "<path";
  body += cref;
  body += " d=\"";
  append_path_data(body, corners);
  body += "\" fill=\"";
  body += colour;
  body += "\"/>";
}

void draw_circle(std::string& body, pugi::xml_node e, std::string_view cref,
                 std::string_view colour, const Placement& placement, PointList& points) {
  const sheet::Point c = apply_placement(placement, attr_number(e, "x"), attr_number(e, "y"));
  const double r = attr_number(e, "radius");
  // Two opposite corners of the bounding square stand for the circle in the extents.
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
  // A circle of width 0 is a filled disc.
  const double width = attr_number(e, "width");
  if (width == 0) {
    body += "\" fill=\"";
    body += colour;
    body += "\"/>";
    return;
  }
  body += "\" fill=\"none\" stroke=\"";
  body += colour;
  body += "\" stroke-width=\"";
  append_fixed3(body, stroke_width(width));
  body += "\"/>";
}

// Filled outline through the vertices, as EAGLE fills every polygon of a
// sheet; fewer than two draw nothing.
void draw_polygon(std::string& body, pugi::xml_node e, std::string_view cref,
                  std::string_view colour, const Placement& placement, PointList& points) {
  std::vector<sheet::Point> vertices;
  // Only vertex children count, and any curve on a vertex is ignored: the outline is straight
  // segments.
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
  body += "\" stroke=\"";
  body += colour;
  body += "\" stroke-width=\"";
  append_fixed3(body, stroke_width(attr_number(e, "width")));
  body += "\" stroke-linejoin=\"round\"/>";
}

// Draws a frame's zone dividers and labels along one bordered side: `count`
// zones between `from` and `to` along the side, the border band between
// `outer` and `inner` across it. `vertical` sides run down the sheet.
void draw_frame_side(std::string& body, std::string_view cref, std::string_view colour,
                     bool vertical, int count, double from, double to, double outer,
                     double inner) {
  // The caller passes count of at least 1 and from < to, so step is positive and finite.
  const double step = (to - from) / count;
  TextSpec label;
  label.colour = colour;
  // Labels fill 60 % of the band; in the 4 mm band of draw_frame that is 2.4.
  label.size = std::fabs(inner - outer) * 0.6;
  label.align = "center";
  for (int i = 0; i < count; ++i) {
    const double start = from + step * i;
    // A divider opens every zone but the first, so count zones get count - 1 dividers.
    if (i > 0) {
      const sheet::Point a = vertical ? sheet::Point{outer, start} : sheet::Point{start, outer};
      const sheet::Point b = vertical ? sheet::Point{inner, start} : sheet::Point{start, inner};
      body += "<line";
      body += cref;
      append_line_ends(body, a, b);
      body += " stroke=\"";
      body += colour;
      body += "\" stroke-width=\"0.150\"/>";
    }
    // Columns count 1, 2, … left to right; rows A, B, … top to bottom.
    const std::string text = vertical ? std::string(1, static_cast<char>('A' + i % 26))
                                      : std::to_string(i + 1);
    label.text = text;
    // Each label sits in the middle of its zone along the side and in the middle of the band
    // across it.
    label.x = vertical ? (outer + inner) / 2 : start + step / 2;
    label.y = vertical ? start + step / 2 : (outer + inner) / 2;
    draw_text(body, cref, label);
  }
}

// A drawing frame: its outline and, on each side whose border is on, a
// 4 mm band divided into numbered columns or lettered rows.
void draw_frame(std::string& body, pugi::xml_node e, std::string_view cref,
                std::string_view colour, const Placement& placement, PointList& points) {
  const sheet::Point a = apply_placement(placement, attr_number(e, "x1"), attr_number(e, "y1"));
  const sheet::Point b = apply_placement(placement, attr_number(e, "x2"), attr_number(e, "y2"));
  const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
  const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
  // The negated comparisons reject zero, negative and NaN sizes alike.
  if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) return;
  points.push_back({x0, y0});
  points.push_back({x1, y1});
  constexpr double kBorder = 4;
  // A side's border is on unless its attribute is exactly "no"; an absent attribute counts as on.
  const auto on = [&](const char* side) { return attr_text(e, side) != "no"; };
  const double left = on("border-left") ? x0 + kBorder : x0;
  const double right = on("border-right") ? x1 - kBorder : x1;
  // y0 is the smaller sheet y, the top edge on screen.
  const double top = on("border-top") ? y0 + kBorder : y0;
  const double bottom = on("border-bottom") ? y1 - kBorder : y1;
  const auto rect = [&](double rx0, double ry0, double rx1, double ry1) {
    body += "<rect";
    body += cref;
    sheet::append_number_attr(body, "x", rx0);
    sheet::append_number_attr(body, "y", ry0);
    sheet::append_number_attr(body, "width", rx1 - rx0);
    sheet::append_number_attr(body, "height", ry1 - ry0);
    body += " fill=\"none\" stroke=\"";
    body += colour;
    body += "\" stroke-width=\"0.2\"/>";
  };
  rect(x0, y0, x1, y1);
  // With no border on any side only the outline is drawn.
  if (left == x0 && right == x1 && top == y0 && bottom == y1) return;
  // A frame too small for its borders, e.g. under 8 mm wide with both side borders, stops after
  // the outline.
  if (!(right > left) || !(bottom > top)) return;
  rect(left, top, right, bottom);
  // Zone counts past what a sheet can show are clamped, so no file can ask
  // for millions of labels.
  const auto zones = [&](const char* name) {
    // Values are truncated and capped: 2.7 gives 2, 1e9 gives 100, anything below 1 or NaN gives
    // 0.
    const double n = attr_number(e, name);
    return n >= 1 ? static_cast<int>(std::min(n, 100.0)) : 0;
  };
  const int columns = zones("columns"), rows = zones("rows");
  if (columns > 0) {
    // Columns are labelled in the top band and in the bottom band, each only where that border is
    // on.
    if (top > y0) draw_frame_side(body, cref, colour, false, columns, left, right, y0, top);
    if (bottom < y1) draw_frame_side(body, cref, colour, false, columns, left, right, y1, bottom);
  }
  if (rows > 0) {
    if (left > x0) draw_frame_side(body, cref, colour, true, rows, top, bottom, x0, left);
    if (right < x1) draw_frame_side(body, cref, colour, true, rows, top, bottom, x1, right);
  }
}

// A free text of a symbol or sheet. Placeholders (>PART, >GATE …) stand
// for texts the sheet does not show, except the frame's, which show their
// values.
void draw_text_primitive(std::string& body, pugi::xml_node e, std::string_view cref,
                         std::string_view colour, const Placement& placement,
                         PointList& points, const SheetFields& fields) {
  std::string_view text = element_text(e);
  std::optional<std::string> filled;
  // A leading '>' marks a placeholder; one placeholder_text does not resolve draws nothing and
  // adds no points.
  if (!text.empty() && text.front() == '>') {
    filled = placeholder_text(text, fields);
    if (!filled) return;
    text = *filled;
  }
  // An empty text, given or substituted, draws nothing and adds no points.
  if (text.empty()) return;
  const sheet::Point at = apply_placement(placement, attr_number(e, "x"), attr_number(e, "y"));
  const double given = attr_number(e, "size");
  TextSpec spec;
  spec.text = text;
  spec.colour = colour;
  spec.x = at.x;
  spec.y = at.y;
  // Missing, zero, negative or NaN sizes all fall back to 1.4.
  spec.size = given > 0 ? given : 1.4;
  const Rotation rotation = parse_rotation(attr_text(e, "rot"));
  // place_text combines the placement's turn and mirror with the text's own rot into the angle and
  // mirror to write.
  const PlacedText placed = place_text(placement, rotation);
  spec.angle = placed.angle;
  spec.mirror = placed.mirror;
  spec.spin = rotation.spin;
  spec.align = attr_text(e, "align");
  read_text_font(e, fields, spec);
  const double distance = attr_number(e, "distance");
  // distance stays at the TextSpec default of 50 unless the attribute is present and finite.
  if (e.attribute("distance") && std::isfinite(distance)) spec.distance = distance;
  add_text_box(points, spec);
  draw_text(body, cref, spec);
}

}  // namespace

std::string_view layer_colour(double layer, std::string_view fallback) {
  // The layer is truncated toward zero first, so 94.9 still picks the symbol colour; NaN,
  // infinities and values beyond int32 take the fallback.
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

void draw_primitive(std::string& body, pugi::xml_node element, std::string_view default_colour,
                    std::string_view escaped_reference, const Placement& placement,
                    PointList& points, const SheetFields& fields) {
  // cref stays empty without a reference, so every writer can append it unconditionally.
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
    draw_text_primitive(body, element, cref, colour, placement, points, fields);
  } else if (name == "frame") {
    draw_frame(body, element, cref, colour, placement, points);
  }
}

void append_path_data(std::string& out, const std::vector<sheet::Point>& points) {
  bool first = true;
  for (const auto& p : points) {
    // Each coordinate pair ends with a space, so the string ends "… Z"; an empty list writes just
    // "Z".
    out += first ? "M " : "L ";
    first = false;
    append_fixed3(out, p.x);
    out += ' ';
    append_fixed3(out, p.y);
    out += ' ';
  }
  out += 'Z';
}

// NaN fails the comparison and so also gets kThinnestStroke; 0.1 becomes 0.2032, written as 0.203.
double stroke_width(double width) { return width > kThinnestStroke ? width : kThinnestStroke; }

void append_wire(std::string& body, std::string_view attributes, std::string_view colour,
                 const sheet::Point& a, const sheet::Point& b, double curve, double width,
                 PointList& points, std::string_view dashes) {
  // Both ends are recorded whichever shape is written.
  points.push_back(a);
  points.push_back(b);
  const double chord = std::hypot(b.x - a.x, b.y - a.y);
  // fmod keeps the sign: 450 becomes 90, -90 stays -90, 360 becomes 0 and draws a line.
  const double turn = std::fmod(curve, 360.0);
  // Turns of 0.01° or less, NaN, and zero-length chords draw a straight line, which also keeps the
  // radius below from dividing by zero.
  if (!(std::fabs(turn) > 0.01) || !(chord > 0)) {
    body += "<line";
    body += attributes;
    append_line_ends(body, a, b);
  } else {
    // Chord 2 with a 90° turn gives 2 / (2 · sin 45°) = 1.414, the radius written in both arc
    // flags' test cases.
    const double radius = chord / (2 * std::sin(std::fabs(turn) * kDegToRad / 2));
    // The arc's middle, off the chord's middle on the side the arc bulges to
    // (counter-clockwise in EAGLE's y-up frame is clockwise on the sheet).
    const double sagitta = radius * (1 - std::cos(turn * kDegToRad / 2));
    // (nx, ny) is the chord's unit normal. From (0,0) to (2,0) it is (0,-1); a +90° turn takes
    // side -1 and sagitta 0.414, putting the middle at (1, 0.414), below the chord on screen.
    const double nx = (b.y - a.y) / chord, ny = -(b.x - a.x) / chord;
    const double side = turn > 0 ? -1 : 1;
    points.push_back(
        {(a.x + b.x) / 2 + side * nx * sagitta, (a.y + b.y) / 2 + side * ny * sagitta});
    body += "<path";
    body += attributes;
    body += " d=\"M ";
    append_fixed3(body, a.x);
    body += ' ';
    append_fixed3(body, a.y);
    body += " A ";
    append_fixed3(body, radius);
    body += ' ';
    append_fixed3(body, radius);
    // The large-arc flag is set for turns past 180°, where cos of the half angle is negative and
    // the sagitta exceeds the radius.
    body += std::fabs(turn) > 180 ? " 0 1 " : " 0 0 ";
    // Positive turns set the sweep flag, which SVG draws clockwise on screen.
    body += turn > 0 ? "1 " : "0 ";
    append_fixed3(body, b.x);
    body += ' ';
    append_fixed3(body, b.y);
    // Only the arc needs fill="none"; a line has no area to fill.
    body += "\" fill=\"none\"";
  }
  body += " stroke=\"";
  body += colour;
  body += "\" stroke-width=\"";
  append_fixed3(body, stroke_width(width));
  body += '"';
  // An empty dash array leaves the stroke solid.
  if (!dashes.empty()) {
    body += " stroke-dasharray=\"";
    body += dashes;
    body += '"';
  }
  body += " stroke-linecap=\"round\"/>";
}

}  // namespace vexo::eagle_sch
