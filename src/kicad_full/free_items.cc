// Free items of the sheet: texts, text boxes, graphic lines, rectangles,
// circles, arcs and beziers, and embedded images.

#include <array>
#include <cmath>
#include <cstdint>

#include "kicad_full/draw.h"
#include "sheet/svg.h"
#include "sheet/text.h"

namespace vexo::kicad_full {

namespace {

uint32_t be32(std::string_view s, size_t at) {
  return (uint32_t{static_cast<uint8_t>(s[at])} << 24) |
         (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) |
         uint32_t{static_cast<uint8_t>(s[at + 3])};
}

// The file version from which KiCad sizes an image by the resolution its PNG
// carries; older files always drew images at 300 pixels per inch.
constexpr int kImageResolutionVersion = 20230122;
constexpr double kDefaultPpi = 300;

// The pixels per inch KiCad reads from a pHYs chunk: a per-metre tag is read
// as whole pixels per centimetre first; a tag without a unit is taken as
// pixels per inch. Only the horizontal figure counts, for both directions;
// a figure of 1 or less means no tag.
double tagged_ppi(uint32_t per_unit, uint8_t unit) {
  if (unit == 1) {
    const uint32_t per_cm = per_unit / 100;
    return per_cm > 1 ? std::round(per_cm * 2.54) : kDefaultPpi;
  }
  return per_unit > 1 ? per_unit : kDefaultPpi;
}

// Size in millimetres of a base64 PNG as KiCad draws it in a file of
// `version`.
bool png_size_mm(std::string_view base64, int version, double& w, double& h) {
  // Chunks before the image data (colour profiles, texts) can be long.
  constexpr size_t kHeadBytes = size_t{1} << 20;
  return png_bytes_size_mm(sheet::decode_base64(base64, kHeadBytes), version >= kImageResolutionVersion,
                           w, h);
}

// The text broken into lines no wider than `width`, as KiCad breaks a text
// box's text: at spaces, a word at a time; a word wider than the box keeps a
// line of its own. Written line breaks stay.
std::string wrapped(std::string_view text, double width, double size) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    const std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
    std::string current;
    size_t at = 0;
    while (at <= line.size()) {
      size_t space = line.find(' ', at);
      if (space == std::string_view::npos) space = line.size();
      const std::string_view word = line.substr(at, space - at);
      const std::string candidate = current.empty() ? std::string(word) : current + " " + std::string(word);
      if (!current.empty() && text_width(strip_markup(candidate), size) > width) {
        out += current;
        out += '\n';
        current = std::string(word);
      } else {
        current = candidate;
      }
      at = space + 1;
    }
    out += current;
    if (nl == std::string_view::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

void draw_text_box(Canvas& canvas, const kicad_doc::TextBox& tb) {
  kicad_doc::Graphic g;
  g.kind = kicad_doc::Graphic::Kind::kRectangle;
  g.points = {tb.at, {tb.at.x + tb.size.x, tb.at.y + tb.size.y}};
  g.stroke = tb.stroke;
  g.fill = tb.fill;
  draw_graphic(canvas, g, nullptr, colour::kNote);
  const double x0 = std::fmin(tb.at.x, tb.at.x + tb.size.x),
               x1 = std::fmax(tb.at.x, tb.at.x + tb.size.x);
  const double y0 = std::fmin(tb.at.y, tb.at.y + tb.size.y),
               y1 = std::fmax(tb.at.y, tb.at.y + tb.size.y);
  const double legacy = tb.effects.size_h * 0.4 + kLineWidth;
  // Left, top, right, bottom.
  const std::array<double, 4> m =
      tb.has_margins ? tb.margins : std::array<double, 4>{legacy, legacy, legacy, legacy};
  Point at{x0 + m[0], y0 + m[1]};
  if (tb.effects.h == kicad_doc::HJustify::kCenter) at.x = (x0 + m[0] + x1 - m[2]) / 2;
  if (tb.effects.h == kicad_doc::HJustify::kRight) at.x = x1 - m[2];
  if (tb.effects.v == kicad_doc::VJustify::kCenter) at.y = (y0 + m[1] + y1 - m[3]) / 2;
  if (tb.effects.v == kicad_doc::VJustify::kBottom) at.y = y1 - m[3];
  TextSpec spec = text_spec(tb.effects, at, 0);
  const std::string text = unescape_names(expand_variables(
      tb.text, [&](std::string_view n, std::string& v) { return sheet_variable(canvas, n, v); }));
  append_text(canvas.out, wrapped(text, x1 - x0 - m[0] - m[2], spec.width), spec,
              colour_of(tb.effects.color, colour::kNote));
}

}  // namespace

bool png_bytes_size_mm(std::string_view head, bool use_tag, double& w, double& h) {
  if (head.size() < 24 || head.compare(1, 3, "PNG") != 0 || head.compare(12, 4, "IHDR") != 0)
    return false;
  const double px_w = be32(head, 16), px_h = be32(head, 20);
  double ppi = kDefaultPpi;
  for (size_t at = 8; use_tag && at + 12 <= head.size();) {
    const uint32_t len = be32(head, at);
    if (head.compare(at + 4, 4, "pHYs") == 0 && at + 17 <= head.size()) {
      ppi = tagged_ppi(be32(head, at + 8), static_cast<uint8_t>(head[at + 16]));
      break;
    }
    if (head.compare(at + 4, 4, "IDAT") == 0 || len > head.size()) break;
    at += 12 + len;
  }
  w = px_w / ppi * 25.4;
  h = px_h / ppi * 25.4;
  return w > 0 && h > 0;
}

void draw_free_items(Canvas& canvas) {
  const kicad_doc::Document& doc = *canvas.doc;
  std::string& out = canvas.out;
  for (const auto& img : doc.images) {
    if (canvas.full()) return;
    double w = 0, h = 0;
    if (!png_size_mm(img.data, doc.version, w, h)) continue;
    const double scale = std::isfinite(img.scale) && img.scale > 0 ? img.scale : 1;
    w *= scale;
    h *= scale;
    out += "<image";
    sheet::append_number_attr(out, "x", img.at.x - w / 2);
    sheet::append_number_attr(out, "y", img.at.y - h / 2);
    sheet::append_number_attr(out, "width", w);
    sheet::append_number_attr(out, "height", h);
    out += " preserveAspectRatio=\"none\" href=\"data:image/png;base64,";
    for (char c : img.data)
      if (sheet::base64_digit(c) >= 0 || c == '=') out += c;
    out += "\"/>";
  }
  for (const auto& g : doc.graphics) {
    if (canvas.full()) return;
    draw_graphic(canvas, g, nullptr, colour::kNote);
  }
  for (const auto& tb : doc.text_boxes) {
    if (canvas.full()) return;
    draw_text_box(canvas, tb);
  }
  for (const auto& t : doc.texts) {
    if (canvas.full()) return;
    const std::string text = unescape_names(expand_variables(
        t.text, [&](std::string_view n, std::string& v) { return sheet_variable(canvas, n, v); }));
    // KiCad keeps free texts readable: 180° reads as 0°, 270° as 90°.
    const double a = std::fmod(std::fmod(std::isfinite(t.angle) ? t.angle : 0, 360) + 360, 360);
    const double angle = (a > 45 && a < 135) || (a > 225 && a < 315) ? 90 : 0;
    append_text(out, text, text_spec(t.effects, t.at, angle),
                colour_of(t.effects.color, colour::kNote));
  }
}

}  // namespace vexo::kicad_full
