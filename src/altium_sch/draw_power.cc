#include "altium_sch/draw.h"

#include "altium_sch/geometry.h"
#include "sheet/svg.h"

namespace vexo::altium_sch {

namespace {


// The stem geometry of one port: base P, unit direction d, stem end E.
struct Stem {
  sheet::Point p, d, e;
};

// A line across the stem at distance a from P, half-length b.
void append_bar(std::string& out, const Stem& s, double a, double b, const char* stroke,
                const char* width = "0.18") {
  const sheet::Point from{s.p.x + a * s.d.x - b * s.d.y, s.p.y + a * s.d.y + b * s.d.x};
  const sheet::Point to{s.p.x + a * s.d.x + b * s.d.y, s.p.y + a * s.d.y - b * s.d.x};
  append_line(out, "", from, to, stroke, width);
}

// A filled triangle with its base across the stem end (half-width k) and its
// tip t along the stem from P.
void append_triangle(std::string& out, const Stem& s, double k, double t, const std::string& colour) {
  const sheet::Point corners[] = {{s.e.x - k * s.d.y, s.e.y + k * s.d.x},
                                  {s.e.x + k * s.d.y, s.e.y - k * s.d.x},
                                  {s.p.x + t * s.d.x, s.p.y + t * s.d.y}};
  out += "<path d=\"M ";
  for (int i = 0; i < 3; ++i) {
    if (i > 0) out += " L ";
    sheet::append_fixed3(out, corners[i].x);
    out += ' ';
    sheet::append_fixed3(out, corners[i].y);
  }
  out += " Z\" fill=\"" + colour + "\"/>";
}

void append_symbol(std::string& out, const Stem& s, int64_t style, const std::string& colour) {
  const char* stroke = colour.c_str();
  switch (style) {
    case 0:
      out += "<circle";
      append_xy(out, "cx", "cy", s.e);
      out += " r=\"0.6\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"0.15\"/>";
      return;
    case 1: append_triangle(out, s, 0.8, 3, colour); return;
    case 4:
      // Power ground as Altium prints it: four bars 3 units apart below a
      // 10-unit stem, 10, 7, 4 and 1 units to either side.
      for (int i = 0; i < 4; ++i) append_bar(out, s, (10 + 3 * i) * kUnit, (10 - 3 * i) * kUnit, stroke, "0.254");
      return;
    case 5: append_triangle(out, s, 1.5, 3.6, colour); return;
    case 6:
      append_bar(out, s, 2, 1.6, stroke);
      for (double k : {-1.0, 0.0, 1.0}) {
        const sheet::Point from{s.e.x - k * s.d.y, s.e.y + k * s.d.x};
        const sheet::Point to{from.x + 0.9 * s.d.x + 0.6 * s.d.y,
                              from.y + 0.9 * s.d.y - 0.6 * s.d.x};
        append_line(out, "", from, to, stroke, "0.15");
      }
      return;
    default: append_bar(out, s, 2, 1.6, stroke); return;
  }
}

sheet::Point direction(int64_t orientation) {
  switch (orientation) {
    case 0: return {1.0, 0.0};
    case 1: return {0.0, -1.0};
    case 2: return {-1.0, 0.0};
    default: return {0.0, 1.0};
  }
}

}  // namespace

void draw_power_port(const SchRecord& r, const DrawTarget& t) {
  Stem s;
  s.p = record_point(r, "LOCATION.X", "LOCATION.Y");
  s.d = direction(record_int(r, "ORIENTATION"));
  const double stem = record_int(r, "STYLE") == 4 ? 10 * kUnit : 2;
  s.e = {s.p.x + stem * s.d.x, s.p.y + stem * s.d.y};
  std::string& out = *t.body;
  const std::string colour = record_colour(r, "COLOR", "#0000c8");
  if (!t.net.empty()) out += "<g" + net_attribute(t.net) + ">";
  append_line(out, "", s.p, s.e, colour.c_str(), "0.15");
  append_symbol(out, s, record_int(r, "STYLE"), colour);
  t.sheet_points->push_back(s.p);
  t.sheet_points->push_back({s.e.x - 2 * s.d.y, s.e.y + 2 * s.d.x});
  t.sheet_points->push_back({s.e.x + 2 * s.d.y, s.e.y - 2 * s.d.x});
  const std::string& text = record_text(r, "TEXT");
  if (record_text(r, "SHOWNETNAME") == "T" && !text.empty()) {
    // Below a downward port the name's baseline stands 30 units from the
    // port's point, as Altium prints it; other turns centre it beyond the
    // symbol.
    const bool down = s.d.y > 0;
    const double reach = down ? 30 * kUnit : 4.4;
    const sheet::Point at{s.p.x + reach * s.d.x, s.p.y + reach * s.d.y};
    TextStyle style = text_style(t, r, 2.1, "#0000c8");
    style.orientation = 0;
    style.justification = down ? 1 : 4;
    append_styled_text(out, "", at, style, text);
    t.sheet_points->push_back(at);
  }
  if (!t.net.empty()) out += "</g>";
}

}  // namespace vexo::altium_sch
