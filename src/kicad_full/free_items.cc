// Free items of the sheet: texts, text boxes, graphic lines, rectangles,
// circles, arcs and beziers, and embedded images.

#include <cmath>
#include <cstdint>

#include "kicad_full/draw.h"
#include "sheet/svg.h"

namespace vexo::kicad_full {

namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The first `n` bytes of base64 data (skipping white space); fewer when the
// data ends or is not base64.
std::string base64_prefix(std::string_view data, size_t n) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : data) {
    if (out.size() >= n) break;
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    const int v = base64_value(c);
    if (v < 0) break;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

uint32_t be32(std::string_view s, size_t at) {
  return (uint32_t{static_cast<uint8_t>(s[at])} << 24) |
         (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) |
         uint32_t{static_cast<uint8_t>(s[at + 3])};
}

// Size in millimetres of a PNG: its pixels at its own resolution (pHYs in
// the first chunks), else KiCad's 300 pixels per inch.
bool png_size_mm(std::string_view base64, double& w, double& h) {
  const std::string head = base64_prefix(base64, 4096);
  if (head.size() < 24 || head.compare(1, 3, "PNG") != 0 || head.compare(12, 4, "IHDR") != 0)
    return false;
  const double px_w = be32(head, 16), px_h = be32(head, 20);
  double ppm_x = 300 / 25.4, ppm_y = 300 / 25.4;
  for (size_t at = 8; at + 12 <= head.size();) {
    const uint32_t len = be32(head, at);
    if (head.compare(at + 4, 4, "pHYs") == 0 && at + 17 <= head.size() && head[at + 16] == 1) {
      const double x = be32(head, at + 8), y = be32(head, at + 12);
      if (x > 0 && y > 0) ppm_x = x / 1000, ppm_y = y / 1000;
      break;
    }
    if (head.compare(at + 4, 4, "IDAT") == 0 || len > head.size()) break;
    at += 12 + len;
  }
  w = px_w / ppm_x;
  h = px_h / ppm_y;
  return w > 0 && h > 0;
}

void draw_text_box(Canvas& canvas, const kicad_doc::TextBox& tb) {
  kicad_doc::Graphic g;
  g.kind = kicad_doc::Graphic::Kind::kRectangle;
  g.points = {tb.at, {tb.at.x + tb.size.x, tb.at.y + tb.size.y}};
  g.stroke = tb.stroke;
  g.fill = tb.fill;
  draw_graphic(canvas, g, nullptr, colour::kNote);
  const std::string text = unescape_names(expand_variables(
      tb.text, [&](std::string_view n, std::string& v) { return sheet_variable(canvas, n, v); }));
  const double x0 = std::fmin(tb.at.x, tb.at.x + tb.size.x),
               x1 = std::fmax(tb.at.x, tb.at.x + tb.size.x);
  const double y0 = std::fmin(tb.at.y, tb.at.y + tb.size.y),
               y1 = std::fmax(tb.at.y, tb.at.y + tb.size.y);
  const double margin = tb.effects.size_h * 0.4 + kLineWidth;
  Point at{x0 + margin, y0 + margin};
  if (tb.effects.h == kicad_doc::HJustify::kCenter) at.x = (x0 + x1) / 2;
  if (tb.effects.h == kicad_doc::HJustify::kRight) at.x = x1 - margin;
  if (tb.effects.v == kicad_doc::VJustify::kCenter) at.y = (y0 + y1) / 2;
  if (tb.effects.v == kicad_doc::VJustify::kBottom) at.y = y1 - margin;
  TextSpec spec = text_spec(tb.effects, at, 0);
  // KiCad writes text boxes top-left justified unless told otherwise.
  append_text(canvas.out, text, spec, colour_of(tb.effects.color, colour::kNote));
}

}  // namespace

void draw_free_items(Canvas& canvas) {
  const kicad_doc::Document& doc = *canvas.doc;
  std::string& out = canvas.out;
  for (const auto& img : doc.images) {
    if (canvas.full()) return;
    double w = 0, h = 0;
    if (!png_size_mm(img.data, w, h)) continue;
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
      if (base64_value(c) >= 0 || c == '=') out += c;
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
