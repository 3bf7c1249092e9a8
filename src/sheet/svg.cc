/*
 * Writes the SVG text of a sheet: fixed-point numbers, XML-escaped text, the svg start tag, the
 * transparent hotspot overlay, a red mark for unread child sheets and the composed document. Every
 * coordinate and size goes through append_fixed. For three decimals it tries an integer path first
 * and otherwise formats with to_chars. compose_sheet_svg builds the overlay first so one
 * reservation covers the whole output. It then appends the start tag, a background rectangle over
 * the view box, the body in its group, the overlay and the closing tag.
 */
#include "sheet/svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "sheet/big_buffer.h"

namespace vexo::sheet {

namespace {

// Three decimals of a drawing coordinate from its scaled integer: what
// to_chars writes, at a fraction of its cost. Values that are large or lie
// within a hair of a rounding tie, where the product's own rounding could
// decide the digit, are left to to_chars (false).
bool append_fixed3_fast(std::string& out, double value) {
  const double scaled = std::fabs(value) * 1000.0;
  // Written as a negated comparison so anything not below the limit falls back; under 1e9 the
  // rounded integer fits a long long with room to spare.
  if (!(scaled < 1e9)) return false;
  const double whole = std::floor(scaled);
  // A fraction within 1e-4 of one half is a near tie. For 0.0005, scaled lands near 0.5, and
  // to_chars decides the digit instead.
  if (std::fabs(scaled - whole - 0.5) < 1e-4) return false;
  // Rounds the fraction half up; exact ties never reach this line. For 2.5, scaled is 2500 and n
  // is 2500.
  const long long n = static_cast<long long>(whole) + (scaled - whole > 0.5 ? 1 : 0);
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  long long rest = n;
  // Digits are written backwards from the end of buf, the three decimals first and lowest first.
  // So n = 2500 leaves "500" and rest = 2.
  for (int i = 0; i < 3; ++i, rest /= 10) *--p = static_cast<char>('0' + rest % 10);
  *--p = '.';
  // A do-while writes at least one integer digit, so n = 5 becomes "0.005".
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest > 0);
  // signbit rather than value < 0 keeps the minus of -0.0 and of small negatives that round to
  // zero, giving "-0.000".
  if (std::signbit(value)) *--p = '-';
  out.append(p, end);
  return true;
}

}  // namespace

void append_fixed(std::string& out, double value, int decimals) {
  // Special values are written as fixed words and never reach either formatter.
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  if (decimals == 3 && append_fixed3_fast(out, value)) return;
  char buf[400];  // the largest double has 309 integer digits
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  out.append(buf, res.ptr);
}

void append_fixed3(std::string& out, double value) { append_fixed(out, value, 3); }

void append_number_attr(std::string& out, std::string_view name, double value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_fixed3(out, value);
  out += '"';
}

std::string fixed3(double value) {
  std::string out;
  append_fixed3(out, value);
  return out;
}

// Every attribute written here is delimited by double quotes, which is why the apostrophe can pass
// through unescaped.
void append_xml_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_xml_escaped(out, text);
  return out;
}

namespace {

// ` x="…" y="…" width="…" height="…"` of a box, each side at least 0.5.
void append_hotspot_geometry(std::string& out, const BBox& b) {
  double w = b.x1 - b.x0;
  double h = b.y1 - b.y0;
  // Zero-width, tiny or inverted boxes still give a hotspot of positive size; only the size is
  // raised, while x0 and y0 stay.
  if (w <= 0.5) w = 0.5;
  if (h <= 0.5) h = 0.5;
  append_number_attr(out, "x", b.x0);
  append_number_attr(out, "y", b.y0);
  append_number_attr(out, "width", w);
  append_number_attr(out, "height", h);
}

void append_view_box_numbers(std::string& out, const ViewBox& v) {
  append_fixed3(out, v.x);
  out += ' ';
  append_fixed3(out, v.y);
  out += ' ';
  append_fixed3(out, v.w);
  out += ' ';
  append_fixed3(out, v.h);
}

}  // namespace

std::string svg_start_tag(const ViewBox& view_box, std::string_view extra_attributes) {
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"";
  append_view_box_numbers(out, view_box);
  out += "\" preserveAspectRatio=\"xMidYMid meet\"";
  out += extra_attributes;
  out += '>';
  return out;
}

std::string build_overlay(const SheetMeta& meta) {
  std::string out = "<g class=\"vexo-overlay\">";
  for (const auto& c : meta.components) {
    out += "<rect class=\"vexo-comp\"";
    append_hotspot_geometry(out, c.bbox);
    out += " data-ref=\"";
    append_xml_escaped(out, c.reference);
    out += "\" fill=\"transparent\"/>";
  }
  for (const auto& s : meta.sub_sheets) {
    out += "<rect class=\"vexo-sheet-link\"";
    append_hotspot_geometry(out, s.bbox);
    out += " data-sheet=\"";
    append_xml_escaped(out, s.file);
    out += "\" data-sheet-name=\"";
    append_xml_escaped(out, s.name);
    out += "\" fill=\"transparent\"/>";
  }
  out += "</g>";
  return out;
}

void append_unread_sheet_mark(std::string& out, const BBox& box, std::string_view problem) {
  const double x0 = box.x0, y0 = box.y0, x1 = box.x1, y1 = box.y1;
  // Text size is a sixth of the box height, kept between 1 and 3: a 12-high box gives 2, and a
  // 30-high box gives 3.
  const double size = std::clamp((y1 - y0) / 6, 1.0, 3.0);
  out += "<g class=\"vexo-unread-sheet\" stroke=\"#d00000\" stroke-width=\"0.5\">";
  out += "<path fill=\"none\" d=\"M" + fixed3(x0) + " " + fixed3(y0) + "L" + fixed3(x1) + " " +
         fixed3(y1) + "M" + fixed3(x1) + " " + fixed3(y0) + "L" + fixed3(x0) + " " + fixed3(y1) +
         "\"/>";
  out += "<text stroke=\"none\" fill=\"#d00000\" font-family=\"sans-serif\" text-anchor=\"middle\"";
  append_number_attr(out, "x", (x0 + x1) / 2);
  // y is the text baseline, so it is lowered by a third of the font size to sit the text near the
  // middle of the box.
  append_number_attr(out, "y", (y0 + y1) / 2 + size / 3);
  append_number_attr(out, "font-size", size);
  out += ">";
  append_xml_escaped(out, problem);
  out += "</text></g>";
}

std::string compose_sheet_svg(std::string_view start_tag, std::string_view fill,
                              const ViewBox& view_box, std::string_view body,
                              const SheetMeta& meta) {
  // The overlay is built before reserving so its length is part of the single reservation.
  std::string overlay = build_overlay(meta);
  std::string out;
  reserve_big(out, start_tag.size() + body.size() + overlay.size() + 200);
  out += start_tag;
  out += "<rect class=\"vexo-sheet-bg\"";
  append_number_attr(out, "x", view_box.x);
  append_number_attr(out, "y", view_box.y);
  append_number_attr(out, "width", view_box.w);
  append_number_attr(out, "height", view_box.h);
  out += " fill=\"";
  out += fill;
  out += "\"/><g class=\"vexo-sheet\">";
  out += body;
  out += "</g>";
  out += overlay;
  out += "</svg>";
  return out;
}

}  // namespace vexo::sheet
