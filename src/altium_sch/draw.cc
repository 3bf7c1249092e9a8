#include "altium_sch/draw.h"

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

// The far corner of a text box: 0.9 mm per character wide, 1.6 mm high.
sheet::Point text_extent(sheet::Point p, const std::string& text) {
  return {p.x + 0.9 * static_cast<double>(sheet::char_count(text)), p.y - 1.6};
}

// A pin inside its component's group, as a group that names it and its net.
void draw_pin(const SchRecord& r, const DrawTarget& t) {
  const PinEnds ends = pin_ends(r);
  const sheet::Point p = ends.body, e = ends.tip;
  const int o = ends.orientation;
  const int64_t flags = record_int(r, "PINCONGLOMERATE");
  static constexpr double kDx[] = {1, 0, -1, 0};
  static constexpr double kDy[] = {0, -0.5, 0, 0.5};
  static constexpr const char* kAnchor[] = {"end", "middle", "start", "middle"};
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
  append_line(out, t.cref, p, e, kBodyColour, "0.15");
  add_both(t, p);
  add_both(t, e);
  const std::string anchor = std::string(" text-anchor=\"") + kAnchor[o] + '"';
  if ((flags & 0x10) && !name.empty()) {
    const sheet::Point at{p.x - 0.5 * kDx[o], p.y - kDy[o]};
    append_text(out, t.cref, at, "1.8", kBodyColour, anchor + " dominant-baseline=\"middle\"", name);
    add_component(t, at);
  }
  if ((flags & 0x08) && !designator.empty()) {
    const sheet::Point at{e.x - 0.5 * kDx[o], e.y - kDy[o] - 0.4};
    append_text(out, t.cref, at, "2.1", kBodyColour, anchor, designator);
    add_component(t, at);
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

void draw_poly(const SchRecord& r, const DrawTarget& t, bool closed) {
  const std::vector<sheet::Point> points = path_points(r);
  if (points.size() < 2) return;
  for (const auto& p : points) add_both(t, p);
  std::string& out = *t.body;
  out += "<path";
  out += t.cref;
  out += " d=\"";
  out += path_data(points);
  if (closed) out += 'Z';
  out += closed ? "\" fill=\"#800000\"" : "\" fill=\"none\"";
  out += " fill-opacity=\"0.2\" stroke=\"#800000\" stroke-width=\"0.15\"/>";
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
  out += "\" fill=\"none\" stroke=\"#0000c8\" stroke-width=\"0.2\" stroke-linecap=\"round\"/>";
}

void draw_segment(const SchRecord& r, const DrawTarget& t) {
  const sheet::Point p = location(r);
  const sheet::Point c = record_point(r, "CORNER.X", "CORNER.Y");
  append_line(*t.body, t.cref, p, c, kBodyColour, "0.15");
  add_both(t, p);
  add_both(t, c);
}

void draw_rectangle(const SchRecord& r, const DrawTarget& t) {
  const sheet::Point p = location(r);
  const sheet::Point c = record_point(r, "CORNER.X", "CORNER.Y");
  std::string& out = *t.body;
  out += "<rect";
  out += t.cref;
  append_xy(out, "x", "y", {std::min(p.x, c.x), std::min(p.y, c.y)});
  append_xy(out, "width", "height", {std::fabs(c.x - p.x), std::fabs(c.y - p.y)});
  out += " fill=\"#fffbc8\" fill-opacity=\"0.7\" stroke=\"#800000\" stroke-width=\"0.15\"/>";
  add_both(t, p);
  add_both(t, c);
}

void draw_circle(const SchRecord& r, const DrawTarget& t) {
  const sheet::Point p = location(r);
  double radius = std::max(record_coord(r, "RADIUS"), record_coord(r, "SECONDARYRADIUS"));
  if (!(radius > 0.2)) radius = 0.2;
  std::string& out = *t.body;
  out += "<circle";
  out += t.cref;
  append_xy(out, "cx", "cy", p);
  out += " r=\"";
  sheet::append_fixed3(out, radius);
  out += "\" fill=\"none\" stroke=\"#800000\" stroke-width=\"0.15\"/>";
  add_both(t, {p.x - radius, p.y - radius});
  add_both(t, {p.x + radius, p.y + radius});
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
  const sheet::Point p = location(r);
  const std::string extra = t.cref + (kind == 25 ? net_attribute(t.net) : "");
  append_text(*t.body, extra, p, "2.2", colour, "", *text);
  add_both(t, p);
  add_both(t, text_extent(p, strip_overbars(*text)));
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
  if (!text) return;
  const sheet::Point p = location(r);
  append_text(*t.body, t.cref, p, "2.1", kNetColour, "", *text);
  add_both(t, p);
  add_both(t, text_extent(p, strip_overbars(*text)));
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
    case 8: case 11: case 12: draw_circle(record, target); break;
    case 10: case 14: draw_rectangle(record, target); break;
    case 13: draw_segment(record, target); break;
    case 15: draw_sheet_symbol(record, target); break;
    case 16: draw_sheet_entry(record, target); break;
    case 17: draw_power_port(record, target); break;
    case 18: draw_port(record, target); break;
    case 22: draw_no_erc(record, target); break;
    case 25: draw_label(record, target, kNetColour); break;
    case 26: draw_bus(record, target); break;
    case 27: draw_wire(record, target); break;
    case 28: case 209: draw_text_frame(record, target); break;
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
