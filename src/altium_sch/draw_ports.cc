// Drawers of the connectivity objects beyond wires: ports, sheet symbols and
// their entries, buses, bus entries, no-ERC marks, and beziers.
#include <cmath>

#include "altium_sch/draw.h"
#include "altium_sch/geometry.h"
#include "sheet/svg.h"

namespace vexo::altium_sch {

namespace {

// Net colour for bus-entry lines; the bus path writes the same value as a literal.
constexpr const char* kNetColour = "#0000c8";
// Sheet entry flags are 15 units long and 3.5 units to either side of their axis.
constexpr double kEntryLength = 15 * kUnit;
constexpr double kEntryHalfHeight = 3.5 * kUnit;

// Sheet points are always appended, so sheet_points must be set on every target. Component points
// are appended only when the target provides them.
void add_points(const DrawTarget& t, const std::vector<sheet::Point>& points) {
  t.sheet_points->insert(t.sheet_points->end(), points.begin(), points.end());
  if (t.component_points) {
    t.component_points->insert(t.component_points->end(), points.begin(), points.end());
  }
}

// One point of a path's data: "x y".
void append_coords(std::string& out, sheet::Point p) {
  sheet::append_fixed3(out, p.x);
  out += ' ';
  sheet::append_fixed3(out, p.y);
}

// Opens a group only for a non-empty net. close_net_group must be given the same net so that tags
// stay balanced.
void open_net_group(std::string& out, const std::string& net) {
  if (!net.empty()) out += "<g" + net_attribute(net) + ">";
}
void close_net_group(std::string& out, const std::string& net) {
  if (!net.empty()) out += "</g>";
}

// Which ends of a port are pointed: an explicit STYLE names them; otherwise
// an output points away from its connection, an input towards it, a
// bidirectional port both ways, an unspecified one neither.
std::pair<bool, bool> port_points(const SchRecord& r, uint8_t connected) {
  // The result is {point at end a, point at end b}. STYLE 1/6, 2/5 and 3/7 choose a, b and both
  // ends directly, and any other STYLE falls through to IOTYPE.
  switch (record_int(r, "STYLE")) {
    case 1: case 6: return {true, false};
    case 2: case 5: return {false, true};
    case 3: case 7: return {true, true};
    default: break;
  }
  // A port with no connection bits set counts as connected at the far end. For example, connected
  // = 1 leaves far_connected false, so an output points at end b.
  const bool far_connected = (connected & 2) || !(connected & 1);
  switch (record_int(r, "IOTYPE")) {
    case 1: return {far_connected, !far_connected};
    case 2: return {!far_connected, far_connected};
    case 3: return {true, true};
    default: return {false, false};
  }
}

}  // namespace

// Builds the outline around the axis from a to b, using the unit direction u and the normal n; a
// zero-length axis falls back to +x. The points vector is cleared and refilled with the outline
// vertices in drawing order, four plus one per pointed end, for the caller to record.
void append_flag(std::string& out, sheet::Point a, sheet::Point b, double half, bool point_a,
                 bool point_b, const std::string& fill, const std::string& stroke,
                 std::vector<sheet::Point>& points) {
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  const sheet::Point u = length > 0 ? sheet::Point{(b.x - a.x) / length, (b.y - a.y) / length}
                                    : sheet::Point{1, 0};
  const sheet::Point n{-u.y, u.x};
  // Capping the tip at half the length keeps the two tips from crossing on a short flag.
  const double tip = std::min(half, length / 2);
  auto at = [&](sheet::Point base, double along, double across) {
    return sheet::Point{base.x + along * u.x + across * n.x, base.y + along * u.y + across * n.y};
  };
  points.clear();
  points.push_back(at(a, point_a ? tip : 0, -half));
  if (point_a) points.push_back(a);
  points.push_back(at(a, point_a ? tip : 0, half));
  points.push_back(at(b, point_b ? -tip : 0, half));
  if (point_b) points.push_back(b);
  points.push_back(at(b, point_b ? -tip : 0, -half));
  out += "<path d=\"";
  for (size_t i = 0; i < points.size(); ++i) {
    out += i == 0 ? "M " : " L ";
    append_coords(out, points[i]);
  }
  out += " Z\" fill=\"" + fill + "\" stroke=\"" + stroke + "\" stroke-width=\"0.15\"/>";
}

void draw_port(const SchRecord& r, const DrawTarget& t) {
  const PortEnds ends = port_ends(r);
  // The height is HEIGHT when the record has one, otherwise 10 units, halved for the distance to
  // either side of the axis.
  const double half = (r.count("HEIGHT") ? record_coord(r, "HEIGHT") : 10 * kUnit) / 2;
  const auto [point_a, point_b] = port_points(r, t.port_connected);
  std::string& out = *t.body;
  open_net_group(out, t.net);
  std::vector<sheet::Point> outline;
  append_flag(out, ends.a, ends.b, half, point_a, point_b, record_colour(r, "AREACOLOR", "#ffff80"),
              record_colour(r, "COLOR", "#800000"), outline);
  add_points(t, outline);
  const std::string& name = record_text(r, "NAME");
  if (!name.empty()) {
    // Horizontal ports place the name by ALIGNMENT (1 left, 2 right, else
    // centred); vertical ones centre it.
    const int64_t alignment = ends.vertical ? 0 : record_int(r, "ALIGNMENT");
    sheet::Point at{(ends.a.x + ends.b.x) / 2, (ends.a.y + ends.b.y) / 2};
    std::string anchor = "middle";
    if (alignment == 1) {
      // The name starts 0.5 mm past the tip inset, clear of a pointed end.
      at.x = ends.a.x + half + 0.5;
      anchor = "start";
    } else if (alignment == 2) {
      at.x = ends.b.x - half - 0.5;
      anchor = "end";
    }
    append_text(out, "", at, "2.1", record_colour(r, "TEXTCOLOR", "#800000"),
                " text-anchor=\"" + anchor + "\" dominant-baseline=\"middle\"", name);
  }
  close_net_group(out, t.net);
}

void draw_sheet_symbol(const SchRecord& r, const DrawTarget& t) {
  const sheet::BBox box = sheet_symbol_box(r);
  std::string& out = *t.body;
  out += "<rect";
  append_xy(out, "x", "y", {box.x0, box.y0});
  append_xy(out, "width", "height", {box.x1 - box.x0, box.y1 - box.y0});
  out += " fill=\"";
  out += record_text(r, "ISSOLID") == "T" ? record_colour(r, "AREACOLOR", "#80ff80") : "none";
  out += "\" stroke=\"" + record_colour(r, "COLOR", "#800000") + "\" stroke-width=\"0.15\"/>";
  add_points(t, {{box.x0, box.y0}, {box.x1, box.y1}});
}

void draw_sheet_entry(const SchRecord& r, const DrawTarget& t) {
  const std::optional<uint64_t> owner = owner_index(r);
  // The symbol is found at owner index + 1 in the record list. Nothing is drawn and no points are
  // recorded when the list is absent, the owner is missing or out of range, or the record there is
  // not kind 15.
  if (!t.records || !owner || *owner + 1 >= t.records->size()) return;
  const SchRecord& symbol = (*t.records)[*owner + 1];
  if (record_kind(symbol) != 15) return;
  const EntryPlace place = sheet_entry_place(r, sheet_symbol_box(symbol));
  // The inner end lies 15 units from the entry's edge point, along the inward direction.
  const sheet::Point inner{place.at.x + kEntryLength * place.inward.x,
                           place.at.y + kEntryLength * place.inward.y};
  // An output points out of the symbol, an input into it.
  const int64_t io = record_int(r, "IOTYPE");
  std::string& out = *t.body;
  open_net_group(out, t.net);
  std::vector<sheet::Point> outline;
  // IOTYPE 1 points the end on the symbol's edge, 2 points the inner end, and 3 points both ends.
  append_flag(out, place.at, inner, kEntryHalfHeight, io == 1 || io == 3, io == 2 || io == 3,
              record_colour(r, "AREACOLOR", "#ffff80"), record_colour(r, "COLOR", "#800000"),
              outline);
  add_points(t, outline);
  const std::string& name = record_text(r, "NAME");
  if (!name.empty()) {
    // The name sits 0.8 mm beyond the inner end. It is anchored so it reads away from the edge,
    // and it is centred when the inward direction is vertical.
    const sheet::Point at{inner.x + 0.8 * place.inward.x, inner.y + 0.8 * place.inward.y};
    const char* anchor = place.inward.x > 0 ? "start" : place.inward.x < 0 ? "end" : "middle";
    append_text(out, "", at, "2.1", record_colour(r, "TEXTCOLOR", "#800000"),
                std::string(" text-anchor=\"") + anchor + "\" dominant-baseline=\"middle\"", name);
  }
  close_net_group(out, t.net);
}

void draw_no_erc(const SchRecord& r, const DrawTarget& t) {
  const sheet::Point p = location(r);
  const std::string colour = record_colour(r, "COLOR", "#ff0000");
  constexpr double k = 1.0;
  // The two diagonals of a 2 mm square centred on the location form the cross. The two recorded
  // points are that square's corners.
  append_line(*t.body, "", {p.x - k, p.y - k}, {p.x + k, p.y + k}, colour.c_str(), "0.2");
  append_line(*t.body, "", {p.x - k, p.y + k}, {p.x + k, p.y - k}, colour.c_str(), "0.2");
  add_points(t, {{p.x - k, p.y - k}, {p.x + k, p.y + k}});
}

void draw_bus(const SchRecord& r, const DrawTarget& t) {
  const std::vector<sheet::Point> points = path_points(r);
  // A bus with fewer than two points draws nothing and records nothing.
  if (points.size() < 2) return;
  std::string& out = *t.body;
  out += "<path d=\"";
  for (size_t i = 0; i < points.size(); ++i) {
    out += i == 0 ? "M " : "L ";
    append_coords(out, points[i]);
    out += ' ';
  }
  out += "\" fill=\"none\" stroke=\"#0000c8\" stroke-width=\"0.6\" stroke-linecap=\"round\"/>";
  add_points(t, points);
}

void draw_bus_entry(const SchRecord& r, const DrawTarget& t) {
  const sheet::Point p = location(r);
  const sheet::Point c = record_point(r, "CORNER.X", "CORNER.Y");
  append_line(*t.body, "", p, c, kNetColour, "0.2");
  // The bus entry records both ends of its line as sheet points.
  add_points(t, {p, c});
}

// A cubic bezier per three points after the first; a shorter list draws as
// straight segments.
void draw_bezier(const SchRecord& r, const DrawTarget& t) {
  const std::vector<sheet::Point> points = path_points(r);
  if (points.size() < 2) return;
  std::string& out = *t.body;
  out += "<path" + t.cref + " d=\"";
  // From point 1 on, a C starts at every third point (1, 4, 7…) only when two more points follow;
  // points between extend the open cubic. A trailing remainder that cannot complete a cubic breaks
  // the loop and is left out of the path. For example, with five points the fifth is dropped from
  // the path but is still recorded by add_points.
  const bool curved = points.size() >= 4;
  for (size_t i = 0; i < points.size(); ++i) {
    if (i == 0) out += "M ";
    else if (!curved) out += "L ";
    else if ((i - 1) % 3 == 0 && i + 2 < points.size()) out += "C ";
    else if ((i - 1) % 3 == 0) break;
    append_coords(out, points[i]);
    out += ' ';
  }
  out += "\" fill=\"none\" stroke=\"#800000\" stroke-width=\"0.15\"/>";
  add_points(t, points);
}

}  // namespace vexo::altium_sch
