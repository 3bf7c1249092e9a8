// Wiring: wires and buses with their width, dash and colour, bus entries,
// junctions at their diameter and no-connect crosses.

#include <cmath>

#include "kicad_full/draw.h"
#include "sheet/svg.h"

namespace vexo::kicad_full {

namespace {

void draw_line(Canvas& canvas, const kicad_doc::Line& line, std::string_view colour, double width) {
  // Lines with fewer than two points emit nothing. The points become one open path that carries
  // the line's stroke settings and its net.
  if (line.points.size() < 2) return;
  std::string d;
  move_to(d, line.points[0]);
  for (size_t i = 1; i < line.points.size(); ++i) line_to(d, line.points[i]);
  std::string attrs;
  append_stroke(attrs, line.stroke, colour, width);
  append_net(attrs, line.net);
  append_path(canvas.out, d, attrs);
}

}  // namespace

void draw_wiring(Canvas& canvas) {
  const kicad_doc::Document& doc = *canvas.doc;
  std::string& out = canvas.out;
  // Each loop checks the canvas before every item, and a full canvas returns at once, skipping all
  // later kinds.
  for (const auto& w : doc.wires) {
    if (canvas.full()) return;
    draw_line(canvas, w, colour::kWire, kLineWidth);
  }
  for (const auto& b : doc.buses) {
    if (canvas.full()) return;
    draw_line(canvas, b, colour::kBus, kBusWidth);
  }
  for (const auto& e : doc.bus_entries) {
    if (canvas.full()) return;
    std::string d;
    move_to(d, e.at);
    // The entry runs from its position by its size vector, whose components may be negative.
    line_to(d, {e.at.x + e.size.x, e.at.y + e.size.y});
    std::string attrs;
    append_stroke(attrs, e.stroke, colour::kWire, kLineWidth);
    append_net(attrs, e.net);
    append_path(out, d, attrs);
  }
  for (const auto& j : doc.junctions) {
    if (canvas.full()) return;
    if (!j.has_at) continue;
    // A zero, negative, NaN or infinite diameter falls back to the default.
    const double dia = j.diameter > 0 && std::isfinite(j.diameter) ? j.diameter : kJunctionDiameter;
    out += "<circle";
    sheet::append_number_attr(out, "cx", j.at.x);
    sheet::append_number_attr(out, "cy", j.at.y);
    sheet::append_number_attr(out, "r", dia / 2);
    out += " fill=\"" + colour_of(j.color, colour::kJunction) + "\"";
    append_net(out, j.net);
    out += "/>";
  }
  for (const auto& n : doc.no_connects) {
    if (canvas.full()) return;
    // Each no-connect is an X whose two diagonals reach kNoConnectHalf from its centre on both
    // axes, drawn in one path with a fixed colour.
    const double h = kNoConnectHalf;
    std::string d;
    move_to(d, {n.at.x - h, n.at.y - h});
    line_to(d, {n.at.x + h, n.at.y + h});
    move_to(d, {n.at.x + h, n.at.y - h});
    line_to(d, {n.at.x - h, n.at.y + h});
    std::string attrs = " stroke=\"" + std::string(colour::kNoConnect) + "\"";
    sheet::append_number_attr(attrs, "stroke-width", kLineWidth);
    append_net(attrs, n.net);
    append_path(out, d, attrs);
  }
}

}  // namespace vexo::kicad_full
