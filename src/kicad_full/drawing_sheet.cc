// A project's own drawing sheet on the page: its lines, rectangles, texts,
// polygons and bitmaps, each repeated as the sheet says, placed from the
// corners of the page's drawing area (the page less the sheet's margins).

#include <algorithm>
#include <cmath>

#include "kicad_full/draw.h"
#include "sheet/svg.h"

namespace vexo::kicad_full {
namespace {

using kicad_wks::Corner;
using kicad_wks::Item;

// The drawing area: top-left and bottom-right corners.
struct Area {
  // x1 and y1 are the page size less the right and bottom margins, as draw_drawing_sheet builds
  // them.
  double x0, y0, x1, y1;
};

Point place(const kicad_wks::Position& p, Point offset, const Area& a) {
  // Offsets are measured inward from the item's corner, so from a right or bottom corner they are
  // subtracted; e.g. (10, 5) from the right-bottom of an area ending at (287, 200) lands at (277,
  // 195).
  const double x = p.at.x + offset.x, y = p.at.y + offset.y;
  switch (p.corner) {
    case Corner::kRightBottom: return {a.x1 - x, a.y1 - y};
    case Corner::kRightTop: return {a.x1 - x, a.y0 + y};
    case Corner::kLeftBottom: return {a.x0 + x, a.y1 - y};
    case Corner::kLeftTop: return {a.x0 + x, a.y0 + y};
  }
  // Reached only for a corner value outside the four cases; the point is then not anchored to the
  // area.
  return {x, y};
}

bool inside(Point p, const Area& a) {
  // Points on the edges count as inside.
  return p.x >= a.x0 && p.x <= a.x1 && p.y >= a.y0 && p.y <= a.y1;
}

bool on_this_page(const Item& item, const SheetContext& ctx) {
  // The first page is recognised by its page number text, so only a page numbered exactly "1"
  // counts.
  const bool first = ctx.page_number == "1";
  if (item.pages == kicad_wks::Pages::kFirstOnly) return first;
  if (item.pages == kicad_wks::Pages::kNotFirst) return !first;
  return true;
}

// A repeated text's label: its last character raised by `by` (a digit
// becomes the number it reaches).
std::string incremented(const std::string& text, int by) {
  if (by == 0 || text.empty()) return text;
  std::string out = text.substr(0, text.size() - 1);
  const char last = text.back();
  // A final digit is replaced by the decimal of the sum, so "A9" raised by 2 becomes "A11".
  if (last >= '0' && last <= '9') return out + std::to_string(last - '0' + by);
  const int raised = static_cast<unsigned char>(last) + by;
  // A raised character outside 33..126 is dropped, e.g. "Z" raised by 100 leaves the text one
  // character shorter.
  if (raised > 32 && raised < 127) out += static_cast<char>(raised);
  return out;
}

std::string base64_of(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every group of up to three bytes becomes four characters, so the reservation is exact.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k)
      v = (v << 8) | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0u);
    // n bytes fill n+1 six-bit groups and the rest of the four are '=' padding, e.g. one trailing
    // byte gives two characters then "==".
    for (size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

double width_of(const Item& item, const kicad_wks::Setup& setup) {
  // A zero or negative item width uses the sheet's default.
  return item.line_width > 0 ? item.line_width : setup.line_width;
}

void draw_text_item(Canvas& canvas, const Item& item, const kicad_wks::Setup& setup, Point at,
                    int copy) {
  // The label is raised before variables are expanded, so the increment applies to the last
  // character of the written text; names are unescaped last.
  const std::string text = unescape_names(
      expand_variables(incremented(item.text, copy * item.label_step),
                       [&](std::string_view n, std::string& v) { return sheet_variable(canvas, n, v); }));
  if (text.empty()) return;
  TextSpec spec;
  spec.at = at;
  spec.angle = item.angle;
  spec.h = item.h;
  spec.v = item.v;
  spec.size = item.size_h > 0 ? item.size_h : setup.text_h;
  spec.width = item.size_w > 0 ? item.size_w : setup.text_w;
  spec.bold = item.bold;
  spec.italic = item.italic;
  // Texts with a length or height limit shrink to fit it.
  if (item.max_len > 0) {
    double longest = 0;
    // Each line is measured without markup and the widest sets the scale: widest 50 against a
    // limit of 40 multiplies the glyph width by 0.8, leaving the height as it is.
    for (size_t start = 0;;) {
      const size_t nl = text.find('\n', start);
      longest = std::max(longest, text_width(strip_markup(text.substr(start, nl - start)), spec.width));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    if (longest > item.max_len) spec.width *= item.max_len / longest;
  }
  // A height limit clamps the glyph height and leaves the width untouched.
  if (item.max_height > 0 && spec.size > item.max_height) spec.size = item.max_height;
  append_text(canvas.out, text, spec, colour::kFrame);
}

void draw_polygon_item(Canvas& canvas, const Item& item, Point at) {
  const double a = item.angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
  std::string d;
  for (const auto& outline : item.outlines) {
    bool first = true;
    // All outlines share one path, each closed with Z.
    for (Point p : outline) {
      // Counter-clockwise on the page, whose y grows downwards.
      const Point q{at.x + p.x * c + p.y * s, at.y - p.x * s + p.y * c};
      if (first) move_to(d, q);
      else line_to(d, q);
      first = false;
    }
    d += 'Z';
  }
  std::string stroke = "stroke=\"";
  stroke += colour::kFrame;
  stroke += '"';
  sheet::append_number_attr(stroke, "stroke-width", item.line_width);
  // The polygon is filled with the frame colour as well as stroked.
  append_path(canvas.out, d, stroke, colour::kFrame);
}

void draw_bitmap_item(Canvas& canvas, const Item& item, Point at) {
  double w = 0, h = 0;
  // Bytes that are not a readable PNG draw nothing; the size follows the PNG's own resolution tag.
  if (!png_bytes_size_mm(item.png, true, w, h)) return;
  w *= item.scale;
  h *= item.scale;
  std::string& out = canvas.out;
  out += "<image";
  // The image is centred on its anchor point, and preserveAspectRatio none stretches it to exactly
  // the scaled size.
  sheet::append_number_attr(out, "x", at.x - w / 2);
  sheet::append_number_attr(out, "y", at.y - h / 2);
  sheet::append_number_attr(out, "width", w);
  sheet::append_number_attr(out, "height", h);
  out += " preserveAspectRatio=\"none\" href=\"data:image/png;base64,";
  out += base64_of(item.png);
  out += "\"/>";
}

void draw_item(Canvas& canvas, const Item& item, const kicad_wks::Setup& setup, const Area& area) {
  // A repeat of 0 or less draws nothing; canvas.full() stops the loop once the output reaches its
  // limit, even partway through an item's copies.
  for (int copy = 0; copy < item.repeat; ++copy) {
    if (canvas.full()) return;
    const Point offset{item.step.x * copy, item.step.y * copy};
    // Only the start point is tested against the area, so a copy whose end leaves it is still
    // drawn whole.
    const Point start = place(item.start, offset, area);
    // Copies past the drawing area are dropped; the first is always drawn.
    if (copy > 0 && !inside(start, area)) continue;
    switch (item.kind) {
      case Item::Kind::kLine:
        append_polyline(canvas.out, {start, place(item.end, offset, area)}, colour::kFrame,
                        width_of(item, setup));
        break;
      case Item::Kind::kRect: {
        const Point end = place(item.end, offset, area);
        append_polyline(canvas.out, {start, {end.x, start.y}, end, {start.x, end.y}},
                        colour::kFrame, width_of(item, setup), true);
        break;
      }
      case Item::Kind::kText:
        draw_text_item(canvas, item, setup, start, copy);
        break;
      case Item::Kind::kPolygon:
        draw_polygon_item(canvas, item, start);
        break;
      case Item::Kind::kBitmap:
        draw_bitmap_item(canvas, item, start);
        break;
    }
  }
}

}  // namespace

void draw_drawing_sheet(Canvas& canvas, const kicad_wks::DrawingSheet& sheet) {
  if (sheet.items.empty()) return;
  // The page box comes from canvas.doc and the page test reads canvas.context, so both must be set
  // before this is called.
  const sheet::ViewBox page = page_box(canvas.doc->paper);
  const kicad_wks::Setup& setup = sheet.setup;
  const Area area{setup.left, setup.top, page.w - setup.right, page.h - setup.bottom};
  // All items go into one group, which is written even when every item is skipped for this page.
  canvas.out += "<g>";
  for (const Item& item : sheet.items) {
    if (!on_this_page(item, *canvas.context)) continue;
    draw_item(canvas, item, setup, area);
  }
  canvas.out += "</g>";
}

bool draws_page_frame(const SheetContext& context) {
  // True when no drawing sheet is given or it has items; a drawing sheet with no items means no
  // frame at all.
  return !context.drawing_sheet || !context.drawing_sheet->items.empty();
}

}  // namespace vexo::kicad_full
