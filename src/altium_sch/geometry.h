// Where Altium records lie on the sheet: the points the drawing and the
// connectivity tracing agree on (pin ends, path vertices, port and sheet
// entry ends, box corners).

#pragma once
#include <vector>

#include "altium_sch/records.h"
#include "sheet/sheet.h"

namespace vexo::altium_sch {

// Sheet millimetres per Altium unit (1/100 inch).
constexpr double kUnit = 0.254;

// The record's LOCATION as a sheet point.
sheet::Point location(const SchRecord& record);

// A pin's two ends: its LOCATION (at the body) and the connecting end,
// PINLENGTH away in the direction PINCONGLOMERATE & 3 names.
struct PinEnds {
  sheet::Point body, tip;
  int orientation = 0;  // 0 right, 1 up, 2 left, 3 down
};
PinEnds pin_ends(const SchRecord& record);

// X1/Y1, X2/Y2, … up to LOCATIONCOUNT, stopping at the first missing Xi.
std::vector<sheet::Point> path_points(const SchRecord& record);

// A port's two connecting ends: LOCATION and the end WIDTH away (to the
// right for horizontal styles 0–3, upwards for vertical styles 4–7).
struct PortEnds {
  sheet::Point a, b;
  bool vertical = false;
};
PortEnds port_ends(const SchRecord& record);

// A sheet symbol's box (kind 15): LOCATION is its top-left corner, XSIZE
// and YSIZE its extent.
sheet::BBox sheet_symbol_box(const SchRecord& record);

// Where a sheet entry (kind 16) meets the edge of its symbol's box, and the
// unit vector pointing into the box. SIDE 0 left, 1 right, 2 top, 3 bottom;
// DISTANCEFROMTOP counts tenths of an inch from the top (left for top and
// bottom entries).
struct EntryPlace {
  sheet::Point at, inward;
};
EntryPlace sheet_entry_place(const SchRecord& entry, const sheet::BBox& box);

}  // namespace vexo::altium_sch
