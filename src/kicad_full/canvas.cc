// The writer every part of the full drawing appends to: colours, strokes,
// paths, and the graphic items shared by symbols and free graphics.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "kicad_full/draw.h"
#include "sheet/svg.h"

namespace vexo::kicad_full {

namespace {

uint8_t channel(double v) {
  // The negated test sends NaN as well as zero and negatives to 0; other values are rounded to
  // nearest and clamped at 255, e.g. 127.6 gives 128.
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : static_cast<uint8_t>(std::lround(v));
}

// A null transform means the point is already in sheet coordinates.
Point map_point(const kicad_doc::Transform* t, Point p) { return t ? t->apply(p) : p; }

// The circle through three points; false when they lie on one line.
bool circle_through(Point a, Point b, Point c, Point& centre, double& radius) {
  // d is four times the signed area of triangle abc; near zero means the points are collinear or
  // coincide, and the negated test also rejects NaN.
  const double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
  if (!(std::fabs(d) > 1e-12)) return false;
  const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
  // The circumcentre formula, e.g. (0,0), (1,1), (2,0) give d = -4, centre (1,0) and radius 1.
  centre = {(a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d,
            (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d};
  radius = std::hypot(a.x - centre.x, a.y - centre.y);
  return std::isfinite(radius);
}

// SVG arc path data from start through mid to end, all in sheet coordinates.
std::string arc_data(Point s, Point m, Point e) {
  std::string d;
  move_to(d, s);
  Point c;
  double r = 0;
  if (!circle_through(s, m, e, c, r)) {
    // Collinear or degenerate points fall back to a straight line from start to end, dropping the
    // midpoint.
    line_to(d, e);
    return d;
  }
  // Screen y points down: a positive cross product turns clockwise, which is
  // SVG's positive sweep direction.
  const double cross = (m.x - s.x) * (e.y - m.y) - (m.y - s.y) * (e.x - m.x);
  const bool sweep = cross > 0;
  auto angle = [&](Point p) { return std::atan2(p.y - c.y, p.x - c.x); };
  // span is brought into the sweep's direction so its magnitude is the arc actually travelled;
  // e.g. start angle 0 and end angle -pi/2 with sweep give 3pi/2, which sets the large-arc flag.
  double span = angle(e) - angle(s);
  if (sweep) {
    while (span < 0) span += 2 * std::numbers::pi;
  } else {
    while (span > 0) span -= 2 * std::numbers::pi;
  }
  const bool large = std::fabs(span) > std::numbers::pi;
  d += 'A';
  sheet::append_fixed3(d, r);
  d += ' ';
  sheet::append_fixed3(d, r);
  // Both radii are equal and the x-axis rotation is 0 because the curve is a circle.
  d += large ? " 0 1 " : " 0 0 ";
  d += sweep ? "1 " : "0 ";
  sheet::append_fixed3(d, e.x);
  d += ' ';
  sheet::append_fixed3(d, e.y);
  return d;
}

// Fill colour of a graphic, or "none".
std::string fill_of(const kicad_doc::Fill& f, std::string_view stroke_colour) {
  switch (f.type) {
    case kicad_doc::FillType::kNone:
      return "none";
    case kicad_doc::FillType::kOutline:
      return std::string(stroke_colour);
    case kicad_doc::FillType::kBackground:
      return std::string(colour::kBodyFill);
    case kicad_doc::FillType::kColor:
      // An unset fill colour falls back to the body fill.
      return colour_of(f.color, colour::kBodyFill);
  }
  // Reached only for an enum value outside the listed cases.
  return "none";
}

}  // namespace

std::string colour_of(const kicad_doc::Color& c, std::string_view fallback) {
  // Alpha is not part of the hex string; draw_graphic writes it separately as fill-opacity.
  if (!c.set) return std::string(fallback);
  // Eight bytes hold "#RRGGBB" and its terminating NUL.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", channel(c.r), channel(c.g), channel(c.b));
  return buf;
}

void append_stroke(std::string& out, const kicad_doc::Stroke& s, std::string_view default_colour,
                   double default_width) {
  // Zero, negative, NaN or infinite widths use default_width; draw_graphic later replaces the
  // whole stroke for negative widths.
  const double w = s.width > 0 && std::isfinite(s.width) ? s.width : default_width;
  out += " stroke=\"";
  out += colour_of(s.color, default_colour);
  out += '"';
  sheet::append_number_attr(out, "stroke-width", w);
  // KiCad's dashes scale with the line: dash 11, gap 4, dot 0.2 widths.
  auto len = [&](double k) { return sheet::fixed3(std::max(k * w, 0.01)); };
  std::string dash;
  switch (s.type) {
    case kicad_doc::StrokeType::kDash:
      dash = len(11) + " " + len(4);
      break;
    case kicad_doc::StrokeType::kDot:
      dash = len(0.2) + " " + len(4);
      break;
    case kicad_doc::StrokeType::kDashDot:
      dash = len(11) + " " + len(4) + " " + len(0.2) + " " + len(4);
      break;
    case kicad_doc::StrokeType::kDashDotDot:
      dash = len(11) + " " + len(4) + " " + len(0.2) + " " + len(4) + " " + len(0.2) + " " + len(4);
      break;
    default:
      break;
  }
  // Solid and any other type write no dasharray, leaving a continuous line.
  if (!dash.empty()) out += " stroke-dasharray=\"" + dash + "\"";
}

void append_net(std::string& out, std::string_view net) {
  // An empty net name writes no attribute at all; other names are XML-escaped since they sit
  // inside quotes.
  if (net.empty()) return;
  out += " data-net=\"";
  sheet::append_xml_escaped(out, net);
  out += '"';
}

void move_to(std::string& d, Point p) {
  d += 'M';
  sheet::append_fixed3(d, p.x);
  d += ' ';
  sheet::append_fixed3(d, p.y);
}

void line_to(std::string& d, Point p) {
  d += 'L';
  sheet::append_fixed3(d, p.x);
  d += ' ';
  sheet::append_fixed3(d, p.y);
}

void append_path(std::string& out, std::string_view d, std::string_view stroke_attrs,
                 std::string_view fill) {
  out += "<path d=\"";
  out += d;
  out += '"';
  // The fill attribute is omitted for "none", so the path takes whatever fill its surroundings
  // set.
  if (fill != "none") {
    out += " fill=\"";
    out += fill;
    out += '"';
  }
  out += stroke_attrs;
  out += "/>";
}

void append_polyline(std::string& out, const std::vector<Point>& pts, std::string_view colour,
                     double width, bool closed, std::string_view fill) {
  // Fewer than two points draw nothing; the stroke here is only a colour and width, with no dash
  // pattern.
  if (pts.size() < 2) return;
  std::string d;
  move_to(d, pts[0]);
  for (size_t i = 1; i < pts.size(); ++i) line_to(d, pts[i]);
  if (closed) d += 'Z';
  std::string stroke = " stroke=\"" + std::string(colour) + "\"";
  sheet::append_number_attr(stroke, "stroke-width", width);
  append_path(out, d, stroke, fill);
}

void draw_graphic(Canvas& canvas, const kicad_doc::Graphic& g, const kicad_doc::Transform* t,
                  std::string_view colour) {
  using Kind = kicad_doc::Graphic::Kind;
  std::string& out = canvas.out;
  const std::string stroke_colour = colour_of(g.stroke.color, colour);
  std::string stroke;
  append_stroke(stroke, g.stroke, colour, kLineWidth);
  const std::string fill = fill_of(g.fill, stroke_colour);
  std::string fill_attr = fill;
  // A partly transparent colour fill slips a second attribute into the fill value: append_path
  // wraps it in quotes, giving fill="#RRGGBB" fill-opacity="A"; alpha 0 or 1 adds nothing.
  if (g.fill.type == kicad_doc::FillType::kColor && g.fill.color.set && g.fill.color.a > 0 &&
      g.fill.color.a < 1) {
    fill_attr += "\" fill-opacity=\"" + sheet::fixed3(g.fill.color.a);
  }
  // KiCad leaves a width below zero without an outline (filled shapes only).
  if (g.stroke.width < 0) stroke = " stroke=\"none\"";
  const auto& p = g.points;
  std::string d;
  switch (g.kind) {
    case Kind::kRectangle:
    case Kind::kTextBox: {
      if (p.size() < 2) return;
      const Point a = p[0], b = p[1];
      // Each corner is mapped separately, so a rotated or mirrored transform still yields the
      // right quadrilateral rather than a box built from two mapped points.
      const std::vector<Point> corners = {map_point(t, a), map_point(t, {b.x, a.y}),
                                          map_point(t, b), map_point(t, {a.x, b.y})};
      move_to(d, corners[0]);
      for (size_t i = 1; i < 4; ++i) line_to(d, corners[i]);
      d += 'Z';
      append_path(out, d, stroke, fill_attr);
      if (g.kind == Kind::kTextBox && !g.text.empty()) {
        // Corners 0 and 2 are opposite, so their minima give the mapped box's top-left; the text
        // starts 0.4 glyph heights in from it, top-left justified and unrotated.
        double x0 = std::min(corners[0].x, corners[2].x), y0 = std::min(corners[0].y, corners[2].y);
        TextSpec spec =
            text_spec(g.effects, {x0 + g.effects.size_h * 0.4, y0 + g.effects.size_h * 0.4}, 0);
        spec.h = kicad_doc::HJustify::kLeft;
        spec.v = kicad_doc::VJustify::kTop;
        append_text(out, unescape_names(g.text), spec, colour_of(g.effects.color, colour));
      }
      return;
    }
    case Kind::kCircle: {
      if (p.empty()) return;
      const Point c = map_point(t, p[0]);
      out += "<circle";
      sheet::append_number_attr(out, "cx", c.x);
      sheet::append_number_attr(out, "cy", c.y);
      // The radius does not go through the transform; only its magnitude is used.
      sheet::append_number_attr(out, "r", std::fabs(g.radius));
      if (fill_attr != "none") out += " fill=\"" + fill_attr + "\"";
      out += stroke + "/>";
      return;
    }
    case Kind::kArc: {
      if (p.size() < 3) return;
      // Start, mid and end are mapped before the circle is fitted, so the sweep is worked out from
      // the mapped points and follows a mirroring transform.
      d = arc_data(map_point(t, p[0]), map_point(t, p[1]), map_point(t, p[2]));
      append_path(out, d, stroke, fill_attr);
      return;
    }
    case Kind::kPolyline: {
      if (p.size() < 2) return;
      move_to(d, map_point(t, p[0]));
      for (size_t i = 1; i < p.size(); ++i) line_to(d, map_point(t, p[i]));
      // The path is left open (no Z), even when a fill is set.
      append_path(out, d, stroke, fill_attr);
      return;
    }
    case Kind::kBezier: {
      // One cubic segment: the first four points as start, two controls and end; any further
      // points are ignored.
      if (p.size() < 4) return;
      move_to(d, map_point(t, p[0]));
      d += 'C';
      for (size_t i = 1; i < 4; ++i) {
        const Point q = map_point(t, p[i]);
        sheet::append_fixed3(d, q.x);
        d += ' ';
        sheet::append_fixed3(d, q.y);
        if (i < 3) d += ' ';
      }
      append_path(out, d, stroke, fill_attr);
      return;
    }
    case Kind::kText:
      return;  // placed texts need their owner's orientation rules: drawn by the
               // caller
  }
}

}  // namespace vexo::kicad_full
