// The SVG drawing of Altium schematic records, one drawer per record kind.
//
// Each drawer appends its fragment to the sheet body and reports the points
// it covers — only what is actually drawn — to the sheet extent always, to
// the owning component's box for the kinds that belong to a component.
// Each record is drawn in its own colour and fill (fills go to a layer of
// their own, under every outline and text); texts take their font from the
// sheet's font table and turn and justify as Altium prints them. Items
// of a net carry data-net; a pin is a group with data-pin, data-pin-name and
// data-net inside a group with its component's data-cref.

#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "altium_sch/altium_text.h"
#include "altium_sch/records.h"
#include "sheet/sheet.h"

namespace vexo::altium_sch {

// Where a drawer writes. The caller owns the body and the point lists.
struct DrawTarget {
  std::string* body = nullptr;
  std::vector<sheet::Point>* sheet_points = nullptr;
  std::vector<sheet::Point>* component_points = nullptr;  // the owner's, or null
  std::string cref;  // ` data-cref="{escaped reference}"`, or empty
  const ParamMap* params = nullptr;  // what "=NAME" texts resolve against
  std::string part_letter;           // appended to a drawn designator
  std::string net;                   // the record's net name, or empty
  uint8_t port_connected = 0;        // ports: bit 1 LOCATION's end, bit 2 the far end
  const std::vector<SchRecord>* records = nullptr;  // every record, for entries' symbols
  const SchRecord* sheet = nullptr;  // the sheet record (kind "31"): fonts, or null
  std::string sheet_family;          // the drawing's default font-family
  std::string* fills = nullptr;      // where solid fills go; null: into body
};

// How one text is set: size in millimetres, font-family when it differs
// from the drawing's default (else empty), ORIENTATION (quarter turns
// anticlockwise), JUSTIFICATION (0–8: bottom, middle, top rows of left,
// centre, right) and colour.
struct TextStyle {
  double size = 2.1;
  std::string family;
  int orientation = 0, justification = 0;
  std::string colour;
  bool sans = false;  // set in the sans face, whose advances are known
};

// ` textLength=… lengthAdjust=…` holding a sans text to the width Altium
// prints it at, whatever face the viewer substitutes; empty otherwise.
std::string fitted_length(bool sans, double size, const std::string& text);

// The record's text style: font by FONTID from the sheet's font table
// (`fallback_size` without one), colour by COLOR.
TextStyle text_style(const DrawTarget& target, const SchRecord& record, double fallback_size,
                     const char* fallback_colour);

// A CSS font-family for a font-table name, with the generic family it
// falls back to; empty for an empty name.
std::string font_family(const std::string& name);

// Writes a text anchored at `p` as `style` sets it.
void append_styled_text(std::string& out, const std::string& extra, sheet::Point p,
                        const TextStyle& style, const std::string& text);

// Two opposite corners of the box a text of `chars` characters covers.
std::pair<sheet::Point, sheet::Point> styled_text_extent(sheet::Point p, const TextStyle& style,
                                                         size_t chars);

// The stroke width in millimetres of LINEWIDTH (0 smallest … 3 large).
const char* line_width(const SchRecord& record);

// The shared outline of ports and sheet entries: a bar from `a` to `b`,
// half as high as `half`, pointed at `a` and/or `b`.
void append_flag(std::string& out, sheet::Point a, sheet::Point b, double half, bool point_a,
                 bool point_b, const std::string& fill, const std::string& stroke,
                 std::vector<sheet::Point>& points);

// The font size in millimetres of the sheet's font FONTID of `record`;
// `fallback` when the sheet has no such font.
double font_size_mm(const DrawTarget& target, const SchRecord& record, double fallback);

// Draws `record` by its RECORD kind; kinds without a drawer (components,
// implementation links, anything unknown) write and report nothing.
void draw_record(const SchRecord& record, const DrawTarget& target);

// The cref attribute text for a component reference (empty for none).
std::string cref_attribute(const std::string& reference);

// The drawers of draw_record, by kind: "17" power ports; "18" ports; "15"
// sheet symbols, "16" their entries, "32"/"33" their name and file name;
// "22" no-ERC marks; "26" buses; "37" bus entries; "5" beziers; "28" text
// frames (notes, kind "209", are left out, as Altium prints a sheet); "31"
// the sheet's border and title block.
void draw_power_port(const SchRecord& record, const DrawTarget& target);
void draw_port(const SchRecord& record, const DrawTarget& target);
void draw_sheet_symbol(const SchRecord& record, const DrawTarget& target);
void draw_sheet_entry(const SchRecord& record, const DrawTarget& target);
void draw_no_erc(const SchRecord& record, const DrawTarget& target);
void draw_bus(const SchRecord& record, const DrawTarget& target);
void draw_bus_entry(const SchRecord& record, const DrawTarget& target);
void draw_bezier(const SchRecord& record, const DrawTarget& target);
void draw_text_frame(const SchRecord& record, const DrawTarget& target);
void draw_sheet_frame(const SchRecord& record, const DrawTarget& target);

// The ` data-net="{escaped net}"` attribute, or empty for no net.
std::string net_attribute(const std::string& net);

// An Altium colour (0xBBGGRR as a decimal) as "#rrggbb"; `fallback` when
// the key is absent or unreadable.
std::string record_colour(const SchRecord& record, const std::string& key, const char* fallback);

// Writes `<text{extra} x y font-size fill …>` with the text's overbars.
void append_text(std::string& out, const std::string& extra, sheet::Point p, const std::string& size,
                 const std::string& colour, const std::string& attributes, const std::string& text);

// Shared fragment writers of the drawers.
void append_xy(std::string& out, const char* x_name, const char* y_name, sheet::Point p);
void append_line(std::string& out, const std::string& cref, sheet::Point a, sheet::Point b,
                 const char* stroke, const char* width);

}  // namespace vexo::altium_sch
