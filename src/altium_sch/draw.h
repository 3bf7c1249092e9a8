// The SVG drawing of Altium schematic records, one drawer per record kind.
//
// Each drawer appends its fragment to the sheet body and reports the points
// it covers: to the sheet extent always, to the owning component's box for
// the kinds that belong to a component. Component graphics are dark red,
// connectivity blue; every text is written horizontally at its location.

#pragma once
#include <string>
#include <vector>

#include "altium_sch/records.h"
#include "sheet/sheet.h"

namespace vexo::altium_sch {

// Where a drawer writes. The caller owns the body and the point lists.
struct DrawTarget {
  std::string* body = nullptr;
  std::vector<sheet::Point>* sheet_points = nullptr;
  std::vector<sheet::Point>* component_points = nullptr;  // the owner's, or null
  std::string cref;  // ` data-cref="{escaped reference}"`, or empty
};

// Draws `record` by its RECORD kind; kinds without a drawer (components,
// implementation links, anything unknown) write and report nothing.
void draw_record(const SchRecord& record, const DrawTarget& target);

// The cref attribute text for a component reference (empty for none).
std::string cref_attribute(const std::string& reference);

// Kind "17": stem, symbol by STYLE, optional net name. Called by
// draw_record.
void draw_power_port(const SchRecord& record, const DrawTarget& target);

// Shared fragment writers of the drawers.
void append_xy(std::string& out, const char* x_name, const char* y_name, sheet::Point p);
void append_line(std::string& out, const std::string& cref, sheet::Point a, sheet::Point b,
                 const char* stroke, const char* width);

}  // namespace vexo::altium_sch
