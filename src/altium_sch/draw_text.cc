// How Altium sets a record's text: the font of the sheet's font table,
// rotation and justification. Altium never prints text upside down: a text
// turned 180° reads left to right like an unturned one, and one turned 270°
// like one turned 90°, each keeping its anchor by flipping the
// justification (a 180° bottom-left text is anchored at its right end).
#include <algorithm>

#include "altium_sch/draw.h"
#include "sheet/svg.h"

namespace vexo::altium_sch {

namespace {

// Millimetres of printed type per unit of an Altium font size.
constexpr double kMmPerFontSize = 0.214;

// The descent of the printed face, in font sizes.
constexpr double kDescent = 0.23;

const char* const kAnchors[] = {"start", "middle", "end"};
// Rows of the justification: bottom sits on the baseline, middle and top
// hang the text from the anchor.
const char* const kBaselines[] = {"", " dominant-baseline=\"central\"",
                                  " dominant-baseline=\"hanging\""};

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

}  // namespace

std::string fitted_length(bool sans, double size, const std::string& text) {
  if (!sans || text.empty()) return "";
  std::string out = " textLength=\"";
  sheet::append_fixed3(out, sans_text_ems(text) * size);
  out += "\" lengthAdjust=\"spacingAndGlyphs\"";
  return out;
}

std::string font_family(const std::string& name) {
  if (name.empty()) return "";
  std::string family;
  for (char c : name) family += c == '"' || c == '<' || c == '>' || c == '&' ? ' ' : c;
  if (contains(name, "Courier") || contains(name, "Mono")) return family + ", monospace";
  if (contains(name, "Times") || (contains(name, "Serif") && !contains(name, "Sans"))) {
    return family + ", serif";
  }
  return family + ", sans-serif";
}

TextStyle text_style(const DrawTarget& t, const SchRecord& r, double fallback_size,
                     const char* fallback_colour) {
  TextStyle s;
  s.size = font_size_mm(t, r, fallback_size);
  if (t.sheet && r.count("FONTID")) {
    const std::string family =
        font_family(record_text(*t.sheet, "FONTNAME" + std::to_string(record_int(r, "FONTID"))));
    if (family != t.sheet_family) s.family = family;
  }
  s.sans = (s.family.empty() ? t.sheet_family : s.family).ends_with("sans-serif");
  s.orientation = static_cast<int>(record_int(r, "ORIENTATION") & 3);
  s.justification = static_cast<int>(std::clamp<int64_t>(record_int(r, "JUSTIFICATION"), 0, 8));
  s.colour = record_colour(r, "COLOR", fallback_colour);
  return s;
}

double font_size_mm(const DrawTarget& t, const SchRecord& r, double fallback) {
  if (!t.sheet) return fallback;
  const std::string key = "SIZE" + std::to_string(record_int(r, "FONTID"));
  const int64_t points = record_int(*t.sheet, key);
  if (points <= 0 || points > 400) return fallback;
  return static_cast<double>(points) * kMmPerFontSize;
}

void append_styled_text(std::string& out, const std::string& extra, sheet::Point p,
                        const TextStyle& s, const std::string& text) {
  int column = s.justification % 3, row = s.justification / 3;
  if (s.orientation >= 2) {
    column = 2 - column;
    row = 2 - row;
  }
  std::string attributes;
  if (!s.family.empty()) attributes += " font-family=\"" + s.family + "\"";
  attributes += fitted_length(s.sans, s.size, text);
  if (column > 0) attributes += std::string(" text-anchor=\"") + kAnchors[column] + "\"";
  attributes += kBaselines[row];
  // A bottom-justified text's box includes its descent: the baseline stands
  // that far above the anchor.
  if (row == 0) {
    if (s.orientation % 2 == 1) p.x -= kDescent * s.size;
    else p.y -= kDescent * s.size;
  }
  if (s.orientation % 2 == 1) {
    attributes += " transform=\"rotate(-90 ";
    sheet::append_fixed3(attributes, p.x);
    attributes += ' ';
    sheet::append_fixed3(attributes, p.y);
    attributes += ")\"";
  }
  append_text(out, extra, p, sheet::fixed3(s.size), s.colour, attributes, text);
}

std::pair<sheet::Point, sheet::Point> styled_text_extent(sheet::Point p, const TextStyle& s,
                                                         size_t chars) {
  const double length = 0.55 * s.size * static_cast<double>(chars), height = s.size;
  int column = s.justification % 3, row = s.justification / 3;
  if (s.orientation >= 2) {
    column = 2 - column;
    row = 2 - row;
  }
  // Along the writing direction from the anchor, then across it (up).
  const double along0 = -length * column / 2, across0 = -height * row / 2;
  const double along1 = along0 + length, across1 = across0 + height;
  if (s.orientation % 2 == 0) return {{p.x + along0, p.y - across0}, {p.x + along1, p.y - across1}};
  return {{p.x - across0, p.y - along0}, {p.x - across1, p.y - along1}};
}

}  // namespace vexo::altium_sch
