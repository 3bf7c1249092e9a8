// The SVG text of an EAGLE sheet: net wires, junctions and labels, drawing
// primitives and text.
//
// Every writer appends to the sheet body and adds the sheet points it covers
// to a caller's point list, from which the reader takes component boxes and
// the view box. Coordinates are written with three decimals, text rotations
// with two.

#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "eagle_sch/geometry.h"
#include "sheet/sheet.h"

namespace vexo::eagle_sch {

using PointList = std::vector<sheet::Point>;

inline constexpr std::string_view kNetColour = "#1a9648";
inline constexpr std::string_view kBusColour = "#2f55b4";
inline constexpr std::string_view kSymbolColour = "#b11313";
inline constexpr std::string_view kPlainColour = "#444444";
inline constexpr std::string_view kNameColour = "#141414";
inline constexpr std::string_view kValueColour = "#7d828b";
inline constexpr std::string_view kXrefOutlineColour = "#8a8f98";
inline constexpr std::string_view kBackgroundColour = "#fbfbf6";

// The colour a `layer` attribute imposes (layers 91, 93-98), or
// `fallback` for every other layer, 92 and unreadable values included.
std::string_view layer_colour(double layer, std::string_view fallback);

// How a text is anchored once alignment, mirror and the upright flip are
// resolved; `angle` is the rotation to write, in degrees clockwise on the
// sheet (SVG's sense), in (-180, 180].
struct TextAnchor {
  std::string_view anchor;    // "start", "middle", "end"
  std::string_view baseline;  // "auto", "central", "hanging"
  double angle = 0;
};

// Resolves an EAGLE `align` text ("bottom-left" when empty; vertical word
// first) with the text's reading direction (degrees counter-clockwise, as
// EAGLE turns, see place_text) and mirror flag (its glyphs stand on the
// other side of the line). Text turned past 90° is flipped by 180° so that
// it reads upright (vertical text from bottom to top), unless `spin`; a
// mirrored R0 text thus ends at its anchor.
TextAnchor resolve_text_anchor(std::string_view align, double angle, bool mirror,
                               bool spin = false);

// The two fonts EAGLE prints with: its own stroke font, whose `size` is the
// height of a capital and whose strokes are `ratio` % of it, and the
// proportional font of the system, scaled so that its capitals are as high.
enum class TextFont { kProportional, kVector };

// How a text of `size` in `font` is written: the font size to give the
// browser's font, the pitch of one character, the extra outline that
// thickens the browser's glyphs to the stroke width, and the letter spacing
// that brings the browser's advance to the pitch (vector font only).
struct FontMetrics {
  double em = 0;
  double pitch = 0;
  double outline = 0;
  double letter_spacing = 0;
};

FontMetrics font_metrics(TextFont font, double size, double ratio);

// One text to draw, in sheet coordinates.
struct TextSpec {
  std::string_view text;  // raw, escaped on writing; empty draws nothing
  std::string_view colour;
  double x = 0, y = 0, size = 0, angle = 0;
  std::string_view align;
  bool mirror = false;  // see resolve_text_anchor
  // Line pitch of a text with line breaks: size plus this percentage of it.
  double distance = 50;
  bool spin = false;  // drawn as turned, even upside down
  TextFont font = TextFont::kProportional;
  double ratio = 8;  // stroke width of the vector font, % of size
};

// Appends one <text> element; `attributes` is ready attribute text
// (` data-cref="…"`, ` data-net="…"`) or empty. Each line of a text with line breaks becomes a <tspan> of its own,
// the block placed by the alignment; "!" marks overlined runs (see
// append_marked_text).
void draw_text(std::string& body, std::string_view attributes, const TextSpec& spec);

// Adds the corners of the area `spec` is drawn over (the font's pitch per
// character, one size high per line plus the line pitch between lines,
// placed by alignment and turned by the written angle); nothing for an
// empty text.
void add_text_box(PointList& points, const TextSpec& spec);

// The text without its overbar marks: "!CS!/x" → "CS/x".
std::string strip_overbars(std::string_view text);

// Appends `text` xml-escaped, each run between "!" marks (or from a mark to
// the end) wrapped in <tspan text-decoration="overline">. Texts without
// marks come out exactly as plain escaping writes them.
void append_marked_text(std::string& out, std::string_view text);

// What the frame placeholders of the sheet being drawn show, and the
// file's own drawing settings.
struct SheetFields {
  std::string_view drawing_name;  // the file name without folder or extension
  size_t sheet = 1;               // 1-based, file order
  size_t sheets = 1;
  std::string_view date;  // empty when the file holds none
  bool vector_font = false;  // <setting alwaysvectorfont="yes"/>: every text in the vector font
};

// The font and stroke ratio an element's `font` and `ratio` attributes ask
// for: the vector font when the element says so or the file always uses it,
// else the proportional one; ratio 8 % when absent or not positive.
void read_text_font(pugi::xml_node element, const SheetFields& fields, TextSpec& spec);

// The text a frame placeholder (">DRAWING_NAME", ">SHEET" as "n/m",
// ">SHEETS", ">LAST_DATE_TIME", ASCII case ignored) shows, or nullopt for
// every other text.
std::optional<std::string> placeholder_text(std::string_view text, const SheetFields& fields);

// Draws one primitive element (wire, rectangle, circle, polygon,
// polygonshape, text, frame) placed by `placement`; other elements are
// ignored.
// `escaped_reference` tags the graphic when not empty. Texts beginning with
// ">" are placeholders: the frame's show `fields`, the rest are not drawn.
void draw_primitive(std::string& body, pugi::xml_node element, std::string_view default_colour,
                    std::string_view escaped_reference, const Placement& placement,
                    PointList& points, const SheetFields& fields = {});

// Net writers for the children of a net `segment`. `net_name` is raw (drawn
// with its overbars); `net_id` is the design-wide name written to data-net,
// unescaped.
void draw_net_wire(std::string& body, pugi::xml_node wire, std::string_view net_id,
                   PointList& points);
void draw_junction(std::string& body, pugi::xml_node junction, std::string_view net_id);

// A bus: the wires and labels of its segments, in the bus colour; the
// labels show the bus's name. Busses carry no data-net.
void draw_bus(std::string& body, pugi::xml_node bus, const SheetFields& fields,
              PointList& points);
void draw_net_label(std::string& body, pugi::xml_node label, std::string_view net_name,
                    std::string_view net_id, PointList& points, const SheetFields& fields = {});

// Appends `d` path data: "M x y " for the first point, "L x y " for the rest,
// then "Z".
void append_path_data(std::string& out, const std::vector<sheet::Point>& points);

// The thinnest stroke drawn (8 mil): EAGLE's prints round every width up
// to whole printer dots, so its 6 mil wires and pins come out thicker than
// written, and thinner strokes fade out at a whole sheet's zoom.
inline constexpr double kThinnestStroke = 0.2032;

// The width as written, at least kThinnestStroke (NaN too).
double stroke_width(double width);

// The dashes of a `style="longdash"` wire, as EAGLE prints them: 2.58 mm
// strokes 1.5 mm apart.
inline constexpr std::string_view kLongDash = "2.580 1.500";

// Appends a wire from `a` to `b` (sheet points): a <line>, or, where
// `curve` (degrees, counter-clockwise in EAGLE's y-up frame) turns it, a
// circular arc <path>; round caps, dashed by `dashes` (an SVG dash array)
// unless it is empty. Adds both ends (and an arc's middle) to `points`.
// `attributes` is ready attribute text or empty.
void append_wire(std::string& body, std::string_view attributes, std::string_view colour,
                 const sheet::Point& a, const sheet::Point& b, double curve, double width,
                 PointList& points, std::string_view dashes = {});

}  // namespace vexo::eagle_sch
