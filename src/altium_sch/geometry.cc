/*
 * Turns a schematic record's fields into sheet points in millimetres: pin body and tip, path
 * vertices, port ends, sheet symbol boxes, and where sheet entries meet those boxes. Each function
 * reads only the record given to it (and, for entries, the box passed in).
 */
#include "altium_sch/geometry.h"

#include <algorithm>
#include <string>

namespace vexo::altium_sch {

sheet::Point location(const SchRecord& r) { return record_point(r, "LOCATION.X", "LOCATION.Y"); }

PinEnds pin_ends(const SchRecord& r) {
  PinEnds ends;
  ends.body = location(r);
  ends.orientation = static_cast<int>(record_int(r, "PINCONGLOMERATE") & 3);
  // Only whole PINLENGTH units count; 10 units give 2.54 mm.
  const double length = static_cast<double>(record_int(r, "PINLENGTH")) * kUnit;
  ends.tip = ends.body;
  switch (ends.orientation) {
    case 0: ends.tip.x += length; break;
    case 1: ends.tip.y -= length; break;
    case 2: ends.tip.x -= length; break;
    default: ends.tip.y += length; break;
  }
  return ends;
}

std::vector<sheet::Point> path_points(const SchRecord& r) {
  std::vector<sheet::Point> points;
  const int64_t count = record_int(r, "LOCATIONCOUNT");
  for (int64_t i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    // An absent Xi ends the list even when LOCATIONCOUNT promises more. An absent Yi reads as 0.
    if (!r.count("X" + n)) break;
    points.push_back(record_point(r, "X" + n, "Y" + n));
  }
  return points;
}

PortEnds port_ends(const SchRecord& r) {
  PortEnds ends;
  ends.a = location(r);
  // Styles 4 to 7 run vertically. Subtracting WIDTH from y moves b upwards, because the sheet's y
  // is negated.
  ends.vertical = record_int(r, "STYLE") >= 4 && record_int(r, "STYLE") <= 7;
  const double width = record_coord(r, "WIDTH");
  ends.b = ends.vertical ? sheet::Point{ends.a.x, ends.a.y - width}
                         : sheet::Point{ends.a.x + width, ends.a.y};
  return ends;
}

sheet::BBox sheet_symbol_box(const SchRecord& r) {
  const sheet::Point top_left = location(r);
  return {top_left.x, top_left.y, top_left.x + record_coord(r, "XSIZE"),
          top_left.y + record_coord(r, "YSIZE")};
}

EntryPlace sheet_entry_place(const SchRecord& entry, const sheet::BBox& box) {
  // Tenths of an inch plus a 1/100000 fraction: 3 with FRAC1 50000 gives 3.5 × 10 × 0.254 = 8.89
  // mm.
  const double along = (static_cast<double>(record_int(entry, "DISTANCEFROMTOP")) +
                        static_cast<double>(record_int(entry, "DISTANCEFROMTOP_FRAC1")) / 100000.0) *
                       10 * kUnit;
  switch (record_int(entry, "SIDE")) {
    case 1: return {{box.x1, box.y0 + along}, {-1, 0}};
    case 2: return {{box.x0 + along, box.y0}, {0, 1}};
    case 3: return {{box.x0 + along, box.y1}, {0, -1}};
    // Any SIDE other than 1 to 3 is treated as the left edge.
    default: return {{box.x0, box.y0 + along}, {1, 0}};
  }
}

}  // namespace vexo::altium_sch
