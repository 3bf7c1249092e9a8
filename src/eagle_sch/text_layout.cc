// Text writers of the EAGLE drawing (declared in drawing.h): alignment,
// line breaks, overbars, the area a text covers and the frame placeholders.

#include <algorithm>
#include <cmath>
#include <vector>

#include "eagle_sch/drawing.h"
#include "eagle_sch/xml_view.h"
#include "sheet/svg.h"
#include "sheet/text.h"

namespace vexo::eagle_sch {

namespace {

using sheet::append_fixed3;

// The proportional font: Helvetica or the like, its capitals (about 0.72
// em) as high as the text's size, about 0.55 em a character.
constexpr double kProportionalEm = 1.4;
constexpr double kProportionalAdvance = 0.55;
constexpr std::string_view kProportionalFamily = "Helvetica,Arial,sans-serif";
// The vector font stands in as the sheet's monospace font (capitals 0.729
// em high, stems 0.08 em, advance 0.602 em) spaced to EAGLE's pitch, which
// grows with size and stroke width alike.
constexpr double kMonoCapHeight = 0.729;
constexpr double kMonoStem = 0.08;
constexpr double kMonoAdvance = 0.602;
constexpr double kVectorPitch = 0.855;
constexpr double kVectorPitchPerStroke = 0.33;

enum class Horizontal { kLeft, kCenter, kRight };
enum class Vertical { kBottom, kCenter, kTop };

// Left and right trade places; centre stays.
Horizontal swap_sides(Horizontal h) {
  if (h == Horizontal::kLeft) return Horizontal::kRight;
  if (h == Horizontal::kRight) return Horizontal::kLeft;
  return h;
}

// Top and bottom trade places; centre stays.
Vertical swap_sides(Vertical v) {
  if (v == Vertical::kTop) return Vertical::kBottom;
  if (v == Vertical::kBottom) return Vertical::kTop;
  return v;
}

// Applies the words of an align text such as "center-right" left to right.
void read_align_words(std::string_view align, Horizontal& h, Vertical& v) {
  size_t index = 0;
  size_t start = 0;
  for (;;) {
    const size_t dash = align.find('-', start);
    const std::string_view word = align.substr(start, dash - start);
    if (word == "top") v = Vertical::kTop;
    if (word == "bottom") v = Vertical::kBottom;
    if (word == "left") h = Horizontal::kLeft;
    if (word == "right") h = Horizontal::kRight;
    if (word == "center") {
      if (index == 0) {
        v = Vertical::kCenter;
      } else {
        h = Horizontal::kCenter;
      }
    }
    if (dash == std::string_view::npos) return;
    start = dash + 1;
    ++index;
  }
}

// The lines of a text, split at line feeds; a carriage return before a
// line feed is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    const size_t feed = text.find('\n', start);
    std::string_view line = text.substr(start, feed - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) return lines;
    start = feed + 1;
  }
}

// Baseline-to-baseline distance of a text's lines.
double line_pitch(const TextSpec& spec) { return spec.size * (1 + spec.distance / 100); }

// Offset of line `k`'s baseline of `n` from the anchor, down the text's
// vertical: a bottom-anchored block ends on the anchor, a top-anchored one
// starts there (its capitals, `size` high, hanging from it), a centred one
// straddles it. Worked out here rather than left to the browser's
// baselines, which differ from font to font.
double line_offset(std::string_view baseline, size_t k, size_t n, double pitch, double size) {
  const double index = static_cast<double>(k);
  const double last = static_cast<double>(n - 1);
  if (baseline == "hanging") return index * pitch + size;
  if (baseline == "central") return (index - last / 2) * pitch + size / 2;
  return (index - last) * pitch;
}

}  // namespace

TextAnchor resolve_text_anchor(std::string_view align, double angle, bool mirror, bool spin) {
  if (align.empty()) align = "bottom-left";
  Horizontal h = Horizontal::kLeft;
  Vertical v = Vertical::kBottom;
  if (align == "center") {
    h = Horizontal::kCenter;
    v = Vertical::kCenter;
  } else {
    read_align_words(align, h, v);
  }
  double a = normalize_degrees(angle);
  // Mirrored glyphs, drawn readable, hang on the other side of the line.
  if (mirror) v = swap_sides(v);
  if (!spin && 90 < a && a <= 270) {
    a = a - 180;
    h = swap_sides(h);
    v = swap_sides(v);
  }
  TextAnchor out;
  out.anchor = h == Horizontal::kCenter ? "middle" : h == Horizontal::kRight ? "end" : "start";
  out.baseline = v == Vertical::kCenter ? "central" : v == Vertical::kTop ? "hanging" : "auto";
  // EAGLE turns counter-clockwise, SVG clockwise on the y-down sheet.
  a = normalize_degrees(-a);
  out.angle = a > 180 ? a - 360 : a;
  if (out.angle == 0) out.angle = 0;  // no negative zero
  return out;
}

FontMetrics font_metrics(TextFont font, double size, double ratio) {
  FontMetrics m;
  if (font == TextFont::kProportional) {
    m.em = size * kProportionalEm;
    m.pitch = m.em * kProportionalAdvance;
    return m;
  }
  const double stroke = size * ratio / 100;
  // The browser's glyphs already have stems of about 0.08 em; the outline
  // makes up the rest, and the capitals shrink so that outline included
  // they stay `size` high.
  // Kept to the three decimals written, so that the area a long text is
  // said to cover is the area it is drawn over.
  const auto written = [](double v) { return std::round(v * 1000) / 1000; };
  const double bare_em = size / kMonoCapHeight;
  m.outline = written(std::max(0.0, stroke - kMonoStem * bare_em));
  m.em = written((size - m.outline) / kMonoCapHeight);
  m.letter_spacing =
      written(kVectorPitch * size + kVectorPitchPerStroke * stroke - kMonoAdvance * m.em);
  m.pitch = kMonoAdvance * m.em + m.letter_spacing;
  return m;
}

void draw_text(std::string& body, std::string_view attributes, const TextSpec& spec) {
  if (spec.text.empty()) return;
  const TextAnchor anchor = resolve_text_anchor(spec.align, spec.angle, spec.mirror, spec.spin);
  const FontMetrics metrics = font_metrics(spec.font, spec.size, spec.ratio);
  body += "<text";
  body += attributes;
  const std::vector<std::string_view> lines = split_lines(spec.text);
  const double pitch = line_pitch(spec);
  body += " x=\"";
  append_fixed3(body, spec.x);
  body += "\" y=\"";
  // Adding a zero offset would lose the sign of a negative zero.
  const double shift = line_offset(anchor.baseline, 0, 1, pitch, spec.size);
  append_fixed3(body, shift == 0 ? spec.y : spec.y + shift);
  body += "\" font-size=\"";
  append_fixed3(body, metrics.em);
  body += '"';
  if (spec.font == TextFont::kProportional) {
    body += " font-family=\"";
    body += kProportionalFamily;
    body += '"';
  } else {
    body += " letter-spacing=\"";
    append_fixed3(body, metrics.letter_spacing);
    body += '"';
  }
  body += " fill=\"";
  body += spec.colour;
  body += '"';
  if (metrics.outline > 0) {
    body += " stroke=\"";
    body += spec.colour;
    body += "\" stroke-width=\"";
    append_fixed3(body, metrics.outline);
    body += "\" stroke-linejoin=\"round\"";
  }
  body += " text-anchor=\"";
  body += anchor.anchor;
  body += '"';
  if (std::fabs(anchor.angle) > 0.01) {
    body += " transform=\"rotate(";
    sheet::append_fixed(body, anchor.angle, 2);
    body += ' ';
    append_fixed3(body, spec.x);
    body += ' ';
    append_fixed3(body, spec.y);
    body += ")\"";
  }
  body += '>';
  if (lines.size() == 1) {
    append_marked_text(body, spec.text);
  } else {
    for (size_t k = 0; k < lines.size(); ++k) {
      if (lines[k].empty()) continue;
      body += "<tspan x=\"";
      append_fixed3(body, spec.x);
      body += "\" y=\"";
      append_fixed3(body,
                    spec.y + line_offset(anchor.baseline, k, lines.size(), pitch, spec.size));
      body += "\">";
      append_marked_text(body, lines[k]);
      body += "</tspan>";
    }
  }
  body += "</text>";
}

void add_text_box(PointList& points, const TextSpec& spec) {
  if (spec.text.empty()) return;
  const TextAnchor anchor = resolve_text_anchor(spec.align, spec.angle, spec.mirror, spec.spin);
  const std::vector<std::string_view> lines = split_lines(spec.text);
  size_t widest = 0;
  for (std::string_view line : lines)
    widest = std::max(widest, sheet::char_count(strip_overbars(line)));
  const double width =
      static_cast<double>(widest) * font_metrics(spec.font, spec.size, spec.ratio).pitch;
  const double pitch = line_pitch(spec);
  const size_t n = lines.size();
  // The block in the text's own frame: x along the line, y down.
  const double left = anchor.anchor == "middle" ? -width / 2 : anchor.anchor == "end" ? -width : 0;
  const double top = line_offset(anchor.baseline, 0, n, pitch, spec.size) - spec.size;
  const double bottom = top + spec.size + static_cast<double>(n - 1) * pitch;
  const double cos_a = std::cos(anchor.angle * kDegToRad);
  const double sin_a = std::sin(anchor.angle * kDegToRad);
  for (const sheet::Point& p : {sheet::Point{left, top}, sheet::Point{left + width, top},
                                sheet::Point{left, bottom}, sheet::Point{left + width, bottom}}) {
    points.push_back({spec.x + p.x * cos_a - p.y * sin_a, spec.y + p.x * sin_a + p.y * cos_a});
  }
}

std::string strip_overbars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '!') out += c;
  return out;
}

void append_marked_text(std::string& out, std::string_view text) {
  bool over = false;
  size_t start = 0;
  for (;;) {
    const size_t mark = text.find('!', start);
    const std::string_view run = text.substr(start, mark - start);
    if (over && !run.empty()) {
      out += "<tspan text-decoration=\"overline\">";
      sheet::append_xml_escaped(out, run);
      out += "</tspan>";
    } else {
      sheet::append_xml_escaped(out, run);
    }
    if (mark == std::string_view::npos) return;
    over = !over;
    start = mark + 1;
  }
}

void read_text_font(pugi::xml_node element, const SheetFields& fields, TextSpec& spec) {
  const bool vector = fields.vector_font || attr_text(element, "font") == "vector";
  spec.font = vector ? TextFont::kVector : TextFont::kProportional;
  const double ratio = attr_number(element, "ratio");
  spec.ratio = ratio > 0 && ratio <= 100 ? ratio : 8;
}

std::optional<std::string> placeholder_text(std::string_view text, const SheetFields& fields) {
  if (equals_ascii_nocase(text, ">DRAWING_NAME")) return std::string(fields.drawing_name);
  if (equals_ascii_nocase(text, ">SHEET"))
    return std::to_string(fields.sheet) + "/" + std::to_string(fields.sheets);
  if (equals_ascii_nocase(text, ">SHEETS")) return std::to_string(fields.sheets);
  if (equals_ascii_nocase(text, ">LAST_DATE_TIME")) return std::string(fields.date);
  return std::nullopt;
}

}  // namespace vexo::eagle_sch
