// Internals of the full drawing: the writer every part of the drawing
// appends to, KiCad's default colours and widths, and the text layer.

#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kicad_doc/kicad_doc.h"
#include "kicad_doc/placement.h"
#include "kicad_doc/text_vars.h"
#include "kicad_full/kicad_full.h"

namespace vexo::kicad_full {

using kicad_doc::Point;
using kicad_doc::expand_variables;

// KiCad's default schematic colours.
namespace colour {
inline constexpr std::string_view kWire = "#009600";
inline constexpr std::string_view kBus = "#000084";
inline constexpr std::string_view kJunction = "#009600";
inline constexpr std::string_view kNoConnect = "#000084";
inline constexpr std::string_view kLocalLabel = "#0F0F0F";
inline constexpr std::string_view kGlobalLabel = "#840000";
inline constexpr std::string_view kHierLabel = "#806400";
inline constexpr std::string_view kDirective = "#0000C2";
inline constexpr std::string_view kNote = "#0000C2";
inline constexpr std::string_view kBody = "#840000";
inline constexpr std::string_view kBodyFill = "#FFFFC2";
inline constexpr std::string_view kPin = "#840000";
inline constexpr std::string_view kPinName = "#006464";
inline constexpr std::string_view kPinNumber = "#A90000";
inline constexpr std::string_view kReference = "#006464";
inline constexpr std::string_view kValue = "#006464";
inline constexpr std::string_view kField = "#840000";
inline constexpr std::string_view kSheet = "#840000";
inline constexpr std::string_view kSheetName = "#006464";
inline constexpr std::string_view kSheetFile = "#840000";
inline constexpr std::string_view kSheetPin = "#806400";
inline constexpr std::string_view kFrame = "#840000";
inline constexpr std::string_view kDnp = "#DC0000";
}  // namespace colour

// KiCad's default widths and sizes, millimetres.
inline constexpr double kLineWidth = 0.1524;
inline constexpr double kBusWidth = 0.3048;
inline constexpr double kJunctionDiameter = 0.9144;
inline constexpr double kNoConnectHalf = 0.6096;

// Everything the parts of the drawing share: the output, its limit and the
// sheet's text variables.
struct Canvas {
  std::string out;
  size_t limit = 0;
  // Library items visited while placing symbols: a sheet placing a huge
  // library symbol many times must not cost more than its size allows,
  // even where the items draw nothing.
  uint64_t work_left = 0;
  const kicad_doc::Document* doc = nullptr;
  const SheetContext* context = nullptr;
  bool full() const { return out.size() >= limit; }
  // Takes `n` units of work; false (and nothing taken) once spent.
  bool spend(uint64_t n) {
    if (n > work_left) {
      work_left = 0;
      return false;
    }
    work_left -= n;
    return true;
  }
};

// `#RRGGBB` of a model colour when set, else `fallback`.
std::string colour_of(const kicad_doc::Color& c, std::string_view fallback);

// The stroke attributes (colour, width, dash pattern) of a model stroke,
// its width 0 meaning `default_width`.
void append_stroke(std::string& out, const kicad_doc::Stroke& s, std::string_view default_colour,
                   double default_width);

// ` data-net="NET"` when the net is known.
void append_net(std::string& out, std::string_view net);

// Path data helpers: "M x y", "L x y".
void move_to(std::string& d, Point p);
void line_to(std::string& d, Point p);

// <path d="…" fill="none" …stroke…/>.
void append_path(std::string& out, std::string_view d, std::string_view stroke_attrs,
                 std::string_view fill = "none");

// A polyline of sheet points in `colour`, `width` wide.
void append_polyline(std::string& out, const std::vector<Point>& pts, std::string_view colour,
                     double width, bool closed = false, std::string_view fill = "none");

// --- Text ---

// How a text is placed: anchor point, angle (degrees, counter-clockwise as
// KiCad writes it), justification, glyph height.
struct TextSpec {
  Point at;
  double angle = 0;
  kicad_doc::HJustify h = kicad_doc::HJustify::kCenter;
  kicad_doc::VJustify v = kicad_doc::VJustify::kCenter;
  double size = 1.27;   // glyph height
  double width = 1.27;  // glyph width as written (scales the advance)
  bool bold = false, italic = false;
  double line_spacing = 1;
  double thickness = 0;  // stroke width of drawn glyphs; 0: KiCad's default
};

// The text after KiCad's escaped names ({slash}, {dblquote}, …) are
// replaced; unknown names stay as written.
std::string unescape_names(std::string_view text);

// The sheet-wide variables: title block fields (which may name project
// variables), SHEETNAME, SHEETPATH, #, ##, FILENAME, PAPER, PROJECTNAME,
// KICAD_VERSION, then the project's text variables. False when unknown.
bool sheet_variable(const Canvas& canvas, std::string_view name, std::string& value);

// Width of one line of plain text (markup already removed) at glyph height
// `size`, as KiCad's stroke font lays it out.
double text_width(std::string_view line, double size);

// The visible characters of a line: markup ~{…}, _{…}, ^{…} unwrapped.
std::string strip_markup(std::string_view line);

// One (possibly multi-line) text, markup and all, written as SVG <text>
// elements that cover the box KiCad gives it. `text` is final (variables
// expanded, names unescaped).
void append_text(std::string& out, std::string_view text, const TextSpec& spec,
                 std::string_view colour, std::string_view extra_attrs = "");

// True when every character of `line` has a single-stroke glyph (printable
// ASCII, and the font was compiled in).
bool stroke_font_covers(std::string_view line);

// Where the pen of a text's path last stopped, in hundredths of a mm: glyph
// strokes are written relative to it, which keeps texts drawn in strokes
// about half the size absolute coordinates give. A fresh one starts with an
// absolute move.
struct StrokePen {
  long long x = 0, y = 0;
  bool placed = false;
  bool relative = false;  // the last command was a relative move or line
};

// Path data of the single-stroke glyph of `c` in a cell `cell_width` wide
// whose bottom-left (on the baseline) is `origin`, capitals `size` tall,
// leaning `slant` (x per y) for italics, continuing from `pen`. Nothing for
// a space.
void append_stroke_glyph(std::string& d, StrokePen& pen, char c, Point origin, double cell_width,
                         double size, double slant);

// A text spec from model effects at a position and angle.
TextSpec text_spec(const kicad_doc::Effects& e, Point at, double angle);

// Size in millimetres of a PNG whose first bytes (at least its chunks up to
// the image data) are `head`: its pixels at 300 per inch, or at the
// resolution its pHYs chunk tags when `use_tag`. False for no PNG.
bool png_bytes_size_mm(std::string_view head, bool use_tag, double& w, double& h);

// The project's drawing sheet (context's drawing_sheet, not null) on the page.
void draw_drawing_sheet(Canvas& canvas, const kicad_wks::DrawingSheet& sheet);

// --- Parts of the drawing (one .cc each) ---
void draw_page_frame(Canvas& canvas);
void draw_symbols(Canvas& canvas);
void draw_wiring(Canvas& canvas);
void draw_labels(Canvas& canvas);
void draw_child_sheets(Canvas& canvas);
void draw_free_items(Canvas& canvas);

// A library graphic item placed by `t`, or a free one in sheet
// coordinates when `t` is null. `colour` is the default stroke colour.
void draw_graphic(Canvas& canvas, const kicad_doc::Graphic& g, const kicad_doc::Transform* t,
                  std::string_view colour);

}  // namespace vexo::kicad_full
