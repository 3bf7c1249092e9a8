#include "altium_sch/draw.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "altium_sch/geometry.h"
#include "sheet/svg.h"
#include "sheet/text.h"

namespace vexo::altium_sch {

namespace {

constexpr const char* kBodyColour = "#800000";
constexpr const char* kNetColour = "#0000c8";

void add_sheet(const DrawTarget& t, sheet::Point p) { t.sheet_points->push_back(p); }

void add_component(const DrawTarget& t, sheet::Point p) {
  if (t.component_points) t.component_points->push_back(p);
}

void add_both(const DrawTarget& t, sheet::Point p) {
  add_sheet(t, p);
  add_component(t, p);
}

// A number that may carry a fraction ("90.000"); unreadable gives 0.
double record_real(const SchRecord& r, const std::string& key) {
  const std::string& text = record_text(r, key);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return std::isfinite(value) ? value : 0;
}

// A text record at its LOCATION in its own font, turn and justification;
// reports the box it covers.
void draw_styled(const SchRecord& r, const DrawTarget& t, const std::string& extra,
                 const char* colour, const std::string& text) {
  const sheet::Point p = location(r);
  const TextStyle style = text_style(t, r, 2.1, colour);
  append_styled_text(*t.body, t.cref + extra, p, style, text);
  const auto [a, b] = styled_text_extent(p, style, sheet::char_count(strip_overbars(text)));
  add_both(t, a);
  add_both(t, b);
}

// Arrows, tails and dots at a polyline's ends: STARTLINESHAPE and
// ENDLINESHAPE (1 arrow, 2 solid arrow, 3 tail, 4 solid tail, 5 circle,
// 6 square), sized by LINESHAPESIZE (0 smallest … 3 large).
void append_line_ends(const SchRecord& r, const DrawTarget& t, const std::vector<sheet::Point>& points) {
  const double size = (2 + 2 * static_cast<double>(std::clamp<int64_t>(record_int(r, "LINESHAPESIZE"), 0, 3))) * kUnit;
  const std::string colour = record_colour(r, "COLOR", kBodyColour);
  auto shape = [&](int64_t kind, sheet::Point tip, sheet::Point from) {
    if (kind < 1 || kind > 6) return;
    const double len = std::hypot(tip.x - from.x, tip.y - from.y);
    if (!(len > 0)) return;
    const sheet::Point u{(tip.x - from.x) / len, (tip.y - from.y) / len}, n{-u.y, u.x};
    std::string& out = *t.body;
    if (kind == 5 || kind == 6) {
      out += kind == 5 ? "<circle" + t.cref : "<rect" + t.cref;
      if (kind == 5) {
        append_xy(out, "cx", "cy", tip);
        sheet::append_number_attr(out, "r", size / 2);
      } else {
        append_xy(out, "x", "y", {tip.x - size / 2, tip.y - size / 2});
        append_xy(out, "width", "height", {size, size});
      }
      out += " fill=\"" + colour + "\"/>";
      return;
    }
    // Arrows point out of the line at its end; tails point back along it.
    const bool tail = kind == 3 || kind == 4;
    const double dir = tail ? -1 : 1;
    const sheet::Point apex = tail ? sheet::Point{tip.x - size * u.x, tip.y - size * u.y} : tip;
    const sheet::Point base{apex.x - dir * size * u.x, apex.y - dir * size * u.y};
    const double half = size / 2;
    const bool solid = kind == 2 || kind == 4;
    out += "<path" + t.cref + " d=\"M ";
    const sheet::Point corners[] = {{base.x + half * n.x, base.y + half * n.y}, apex,
                                    {base.x - half * n.x, base.y - half * n.y}};
    for (int i = 0; i < 3; ++i) {
      if (i > 0) out += " L ";
      sheet::append_fixed3(out, corners[i].x);
      out += ' ';
      sheet::append_fixed3(out, corners[i].y);
    }
    out += solid ? " Z\" fill=\"" + colour + "\" stroke=\"none\"/>"
                 : "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" + line_width(r) + "\"/>";
  };
  shape(record_int(r, "STARTLINESHAPE"), points.front(), points[1]);
  shape(record_int(r, "ENDLINESHAPE"), points.back(), points[points.size() - 2]);
}

// Pin texts: the name inside the body, the number along the pin, both
// kPinTextGap from the body end and in the sheet's system font; a vertical
// pin's texts read upwards. Names are centred on the pin's line, numbers
// stand on it. Pins print 1 unit wide.
constexpr double kPinTextGap = 7 * kUnit;

// The sheet's system font (SYSTEMFONT, else font 1) as a style for pin
// texts: black unless the pin has its own colour.
TextStyle pin_text_style(const DrawTarget& t, const SchRecord& pin) {
  SchRecord font;
  if (t.sheet) {
    const int64_t id = record_int(*t.sheet, "SYSTEMFONT");
    font["FONTID"] = std::to_string(id > 0 ? id : 1);
  }
  TextStyle s = text_style(t, font, 2.1, "#000000");
  s.colour = record_colour(pin, "COLOR", "#000000");
  return s;
}

// One pin text `gap` from the body end along the pin (negative: into the
// body), extending away from the body, centred on the line or standing on it.
void append_pin_text(std::string& out, const DrawTarget& t, const PinEnds& ends, TextStyle s,
                     double gap, bool centred, const std::string& text) {
  static constexpr double kUx[] = {1, 0, -1, 0};
  static constexpr double kUy[] = {0, -1, 0, 1};
  const int o = ends.orientation;
  const bool vertical = o % 2 == 1;
  // The writing direction: right for horizontal pins, up for vertical ones.
  const double along = vertical ? -kUy[o] : kUx[o];
  const bool outwards = gap > 0;
  const bool forward = outwards ? along > 0 : along < 0;
  s.orientation = vertical ? 1 : 0;
  s.justification = (forward ? 0 : 2) + (centred ? 3 : 0);
  const sheet::Point at{ends.body.x + gap * kUx[o], ends.body.y + gap * kUy[o]};
  append_styled_text(out, t.cref, at, s, text);
  const auto [a, b] = styled_text_extent(at, s, sheet::char_count(strip_overbars(text)));
  add_component(t, a);
  add_component(t, b);
}

// A pin inside its component's group, as a group that names it and its net;
// a hidden pin draws nothing.
void draw_pin(const SchRecord& r, const DrawTarget& t) {
  const int64_t flags = record_int(r, "PINCONGLOMERATE");
  if (flags & 0x04) return;
  const PinEnds ends = pin_ends(r);
  std::string& out = *t.body;
  const std::string& name = record_text(r, "NAME");
  const std::string& designator = record_text(r, "DESIGNATOR");
  if (!t.cref.empty()) out += "<g" + t.cref + ">";
  out += "<g data-pin=\"";
  sheet::append_xml_escaped(out, designator);
  out += '"';
  if (!name.empty()) {
    out += " data-pin-name=\"";
    sheet::append_xml_escaped(out, strip_overbars(name));
    out += '"';
  }
  out += net_attribute(t.net);
  out += '>';
  const std::string colour = record_colour(r, "COLOR", "#000000");
  append_line(out, t.cref, ends.body, ends.tip, colour.c_str(), "0.254");
  add_both(t, ends.body);
  add_both(t, ends.tip);
  const TextStyle style = pin_text_style(t, r);
  if ((flags & 0x08) && !name.empty()) append_pin_text(out, t, ends, style, -kPinTextGap, true, name);
  if ((flags & 0x10) && !designator.empty()) {
    append_pin_text(out, t, ends, style, kPinTextGap, false, designator);
  }
  out += t.cref.empty() ? "</g>" : "</g></g>";
}

std::string path_data(const std::vector<sheet::Point>& points) {
  std::string d;
  for (size_t i = 0; i < points.size(); ++i) {
    d += i == 0 ? "M " : "L ";
    sheet::append_fixed3(d, points[i].x);
    d += ' ';
    sheet::append_fixed3(d, points[i].y);
    d += ' ';
  }
  return d;
}

// The fill of a solid shape goes to the fill layer, under every outline;
// returns whether the record is solid.
bool append_fill(const SchRecord& r, const DrawTarget& t, const std::string& element) {
  if (record_text(r, "ISSOLID") != "T") return false;
  std::string& out = t.fills ? *t.fills : *t.body;
  out += element;
  out += " fill=\"" + record_colour(r, "AREACOLOR", kBodyColour) + "\" stroke=\"none\"/>";
  return true;
}

// The outline attributes of a shape: its COLOR and LINEWIDTH.
std::string outline(const SchRecord& r) {
  return " fill=\"none\" stroke=\"" + record_colour(r, "COLOR", kBodyColour) + "\" stroke-width=\"" +
         line_width(r) + "\"";
}

void draw_poly(const SchRecord& r, const DrawTarget& t, bool closed) {
  const std::vector<sheet::Point> points = path_points(r);
  if (points.size() < 2) return;
  for (const auto& p : points) add_both(t, p);
  const std::string d = path_data(points) + (closed ? "Z" : "");
  if (closed) append_fill(r, t, "<path" + t.cref + " d=\"" + d + "\"");
  std::string& out = *t.body;
  out += "<path";
  out += t.cref;
  out += " d=\"" + d + "\"" + outline(r);
  if (!closed) out += " stroke-linejoin=\"round\"";
  out += "/>";
  if (!closed) append_line_ends(r, t, points);
}

void draw_wire(const SchRecord& r, const DrawTarget& t) {
  const std::vector<sheet::Point> points = path_points(r);
  if (points.size() < 2) return;
  for (const auto& p : points) add_sheet(t, p);
  std::string& out = *t.body;
  out += "<path class=\"vexo-wire\"";
  out += net_attribute(t.net);
  out += " d=\"";
  out += path_data(points);
  out += "\" fill=\"none\" stroke=\"" + record_colour(r, "COLOR", kNetColour) + "\" stroke-width=\"" +
         (r.count("LINEWIDTH") ? line_width(r) : "0.2") + "\" stroke-linecap=\"round\"/>";
}

void draw_segment(const SchRecord& r, const DrawTarget& t) {
  const sheet::Point p = location(r);
  const sheet::Point c = record_point(r, "CORNER.X", "CORNER.Y");
  const std::string colour = record_colour(r, "COLOR", kBodyColour);
  append_line(*t.body, t.cref, p, c, colour.c_str(), line_width(r));
  add_both(t, p);
  add_both(t, c);
}

// Rectangles (kind 14) and rounded rectangles (kind 10, corners CORNERXRADIUS
// by CORNERYRADIUS).
void draw_rectangle(const SchRecord& r, const DrawTarget& t) {
  const sheet::Point p = location(r);
  const sheet::Point c = record_point(r, "CORNER.X", "CORNER.Y");
  std::string element = "<rect" + t.cref;
  append_xy(element, "x", "y", {std::min(p.x, c.x), std::min(p.y, c.y)});
  append_xy(element, "width", "height", {std::fabs(c.x - p.x), std::fabs(c.y - p.y)});
  if (record_kind(r) == 10) {
    append_xy(element, "rx", "ry", {record_coord(r, "CORNERXRADIUS"), record_coord(r, "CORNERYRADIUS")});
  }
  append_fill(r, t, element);
  *t.body += element + outline(r) + "/>";
  add_both(t, p);
  add_both(t, c);
}

// Ellipses (kind 8, RADIUS by SECONDARYRADIUS), arcs (kind 12) and
// elliptical arcs (kind 11) from STARTANGLE to ENDANGLE, degrees
// anticlockwise; equal angles make the whole curve.
void draw_curve(const SchRecord& r, const DrawTarget& t) {
  const int kind = record_kind(r);
  const sheet::Point p = location(r);
  double rx = record_coord(r, "RADIUS");
  double ry = kind == 12 ? rx : record_coord(r, "SECONDARYRADIUS");
  if (kind == 12 && !(rx > 0)) rx = ry = 0.2;
  if (kind != 12 && !(rx > 0) && !(ry > 0)) rx = ry = 0.2;
  add_both(t, {p.x - rx, p.y - ry});
  add_both(t, {p.x + rx, p.y + ry});
  const double start = kind == 8 ? 0 : record_real(r, "STARTANGLE");
  const double end = kind == 8 ? 360 : (r.count("ENDANGLE") ? record_real(r, "ENDANGLE") : 360);
  double sweep = std::fmod(end - start, 360.0);
  if (sweep <= 1e-6) sweep += 360;
  if (sweep >= 360 - 1e-6) {
    std::string element = "<ellipse" + t.cref;
    append_xy(element, "cx", "cy", p);
    append_xy(element, "rx", "ry", {rx, ry});
    if (kind == 8) append_fill(r, t, element);
    *t.body += element + outline(r) + "/>";
    return;
  }
  constexpr double kPi = 3.14159265358979323846;
  auto at = [&](double degrees) {
    return sheet::Point{p.x + rx * std::cos(degrees * kPi / 180), p.y - ry * std::sin(degrees * kPi / 180)};
  };
  const sheet::Point a = at(start), b = at(start + sweep);
  std::string& out = *t.body;
  out += "<path" + t.cref + " d=\"M ";
  sheet::append_fixed3(out, a.x);
  out += ' ';
  sheet::append_fixed3(out, a.y);
  out += " A ";
  sheet::append_fixed3(out, rx);
  out += ' ';
  sheet::append_fixed3(out, ry);
  out += sweep > 180 ? " 0 1 0 " : " 0 0 0 ";
  sheet::append_fixed3(out, b.x);
  out += ' ';
  sheet::append_fixed3(out, b.y);
  out += "\"" + outline(r) + "/>";
}

void draw_junction(const SchRecord& r, const DrawTarget& t) {
  const sheet::Point p = location(r);
  std::string& out = *t.body;
  out += "<circle";
  out += net_attribute(t.net);
  append_xy(out, "cx", "cy", p);
  out += " r=\"0.4\" fill=\"#0000c8\"/>";
  add_sheet(t, p);
}

// Designators (with the part letter of a multi-part component; hidden ones
// are not drawn), net labels and free texts; only a drawn text adds points.
void draw_label(const SchRecord& r, const DrawTarget& t, const char* colour) {
  const int kind = record_kind(r);
  std::optional<std::string> text;
  if (kind == 4) {
    text = shown_text(record_text(r, "TEXT"), t.params);
  } else if (!record_text(r, "TEXT").empty() &&
             !(kind == 34 && record_text(r, "ISHIDDEN") == "T")) {
    text = record_text(r, "TEXT") + t.part_letter;
  }
  if (!text) return;
  draw_styled(r, t, kind == 25 ? net_attribute(t.net) : "", colour, *text);
}

// Is the parameter one of a pin's or a model's, which the sheet never shows?
bool belongs_to_hidden_owner(const SchRecord& r, const DrawTarget& t) {
  const std::optional<uint64_t> owner = owner_index(r);
  if (!owner || !t.records || *owner + 1 >= t.records->size()) return false;
  const int kind = record_kind((*t.records)[*owner + 1]);
  return kind != 1 && kind != 15;
}

// A parameter shows its (indirect) text unless hidden or owned by a pin or
// a model; only then does it add points.
void draw_parameter(const SchRecord& r, const DrawTarget& t) {
  if (record_text(r, "ISHIDDEN") == "T" || belongs_to_hidden_owner(r, t)) return;
  const std::optional<std::string> text = shown_text(record_text(r, "TEXT"), t.params);
  if (text) draw_styled(r, t, "", kNetColour, *text);
}

}  // namespace

void append_xy(std::string& out, const char* x_name, const char* y_name, sheet::Point p) {
  sheet::append_number_attr(out, x_name, p.x);
  sheet::append_number_attr(out, y_name, p.y);
}

void append_line(std::string& out, const std::string& cref, sheet::Point a, sheet::Point b,
                 const char* stroke, const char* width) {
  out += "<line";
  out += cref;
  append_xy(out, "x1", "y1", a);
  append_xy(out, "x2", "y2", b);
  out += " stroke=\"";
  out += stroke;
  out += "\" stroke-width=\"";
  out += width;
  out += "\"/>";
}

const char* line_width(const SchRecord& r) {
  switch (record_int(r, "LINEWIDTH")) {
    case 1: return "0.254";
    case 2: return "0.762";
    case 3: return "1.270";
    default: return "0.150";
  }
}

std::string net_attribute(const std::string& net) {
  if (net.empty()) return "";
  return " data-net=\"" + sheet::xml_escape(net) + "\"";
}

std::string record_colour(const SchRecord& r, const std::string& key, const char* fallback) {
  if (!r.count(key)) return fallback;
  const int64_t bgr = record_int(r, key);
  if (bgr < 0 || bgr > 0xFFFFFF) return fallback;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (int shift : {0, 8, 16}) {
    const int byte = static_cast<int>((bgr >> shift) & 0xFF);
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

void append_text(std::string& out, const std::string& extra, sheet::Point p, const std::string& size,
                 const std::string& colour, const std::string& attributes, const std::string& text) {
  out += "<text";
  out += extra;
  append_xy(out, "x", "y", p);
  out += " font-size=\"";
  out += size;
  out += "\" fill=\"";
  out += colour;
  out += '"';
  out += attributes;
  out += '>';
  append_marked_text(out, text);
  out += "</text>";
}

std::string cref_attribute(const std::string& reference) {
  if (reference.empty()) return "";
  return " data-cref=\"" + sheet::xml_escape(reference) + "\"";
}

void draw_record(const SchRecord& record, const DrawTarget& target) {
  switch (record_kind(record)) {
    case 2: draw_pin(record, target); break;
    case 4: draw_label(record, target, kNetColour); break;
    case 5: draw_bezier(record, target); break;
    case 6: draw_poly(record, target, false); break;
    case 7: draw_poly(record, target, true); break;
    case 8: case 11: case 12: draw_curve(record, target); break;
    case 10: case 14: draw_rectangle(record, target); break;
    case 13: draw_segment(record, target); break;
    case 15: draw_sheet_symbol(record, target); break;
    case 16: draw_sheet_entry(record, target); break;
    case 17: draw_power_port(record, target); break;
    case 18: draw_port(record, target); break;
    case 22: draw_no_erc(record, target); break;
    case 25: draw_label(record, target, kBodyColour); break;
    case 26: draw_bus(record, target); break;
    case 27: draw_wire(record, target); break;
    case 28: draw_text_frame(record, target); break;
    case 209: break;  // notes are left out of the printed sheet
    case 29: draw_junction(record, target); break;
    case 31: draw_sheet_frame(record, target); break;
    case 32: case 33: draw_label(record, target, "#000080"); break;
    case 34: draw_label(record, target, kBodyColour); break;
    case 37: draw_bus_entry(record, target); break;
    case 41: draw_parameter(record, target); break;
    default: break;
  }
}

}  // namespace vexo::altium_sch
