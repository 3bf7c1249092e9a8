// The text layer: KiCad's escaped names, text variables, markup and the
// widths of its stroke font, written as SVG <text>; texts the single-stroke
// font covers (stroke_font.cc) are drawn in its strokes, placed where KiCad
// puts its own, their <text> kept invisible.
//
// KiCad's text size is the height of a capital letter; the SVG font size is
// chosen so a common sans-serif's capitals have that height, and textLength
// stretches each line to the width KiCad's own font gives it, so the ink of
// a text left as SVG text (markup, characters past ASCII) lands where
// KiCad's does whatever font the viewer has.

#include <cmath>
#include <string>
#include <vector>

#include "kicad_full/draw.h"
#include "sheet/svg.h"

namespace vexo::kicad_full {

namespace {

// Capital height of the sans-serif fonts the viewer is likely to pick, as a
// share of the font size.
constexpr double kCapHeight = 0.72;
// Baseline-to-baseline distance of multi-line texts, in glyph heights.
constexpr double kLinePitch = 1.62;

// Advance of each printable ASCII character (from the space), in glyph
// heights, measured on KiCad's exports; plus the constant per text.
constexpr double kAdvance[95] = {
    0.763, 0.700, 0.700, 1.012, 0.700, 1.028, 0.700, 0.471, 0.667, 0.667, 0.698, 1.197,
    0.436, 1.233, 0.457, 1.094, 0.950, 0.950, 0.950, 0.941, 0.950, 0.946, 0.946, 0.957,
    0.954, 0.954, 0.489, 0.700, 0.700, 1.278, 0.700, 0.700, 1.277, 0.883, 1.015, 0.997,
    0.987, 0.898, 0.830, 0.997, 1.059, 0.462, 0.748, 1.027, 0.802, 1.142, 1.042, 1.035,
    1.007, 1.053, 1.005, 0.927, 0.808, 1.005, 0.900, 1.179, 0.972, 0.858, 0.977, 0.673,
    0.700, 0.673, 0.700, 0.741, 0.700, 0.917, 0.874, 0.863, 0.900, 0.854, 0.616, 0.853,
    0.883, 0.492, 0.513, 0.771, 0.535, 1.301, 0.896, 0.913, 0.911, 0.800, 0.600, 0.790,
    0.551, 0.926, 0.842, 1.034, 0.792, 0.745, 0.766, 0.550, 0.700, 0.550, 0.680};
constexpr double kAdvanceBase = 0.161;
constexpr double kAdvanceOther = 0.95;

struct EscapedName {
  std::string_view name, value;
};
constexpr EscapedName kEscapedNames[] = {
    {"dblquote", "\""}, {"quote", "'"}, {"lt", "<"},      {"gt", ">"},        {"backslash", "\\"},
    {"slash", "/"},     {"bar", "|"},   {"comma", ","},   {"colon", ":"},     {"space", " "},
    {"dollar", "$"},    {"tab", "\t"},  {"return", "\n"}, {"brace", "{"},     {"hash", "#"},
    {"amp", "&"},       {"tilde", "~"}, {"caret", "^"},   {"underscore", "_"}};

// A run of characters with one set of markup.
struct Span {
  std::string text;
  bool overbar = false, sub = false, super = false;
};

// Splits a line at ~{…}, _{…} and ^{…}; braces that close nothing stay
// literal, an unclosed group runs to the end of the line.
std::vector<Span> spans_of(std::string_view line) {
  std::vector<Span> spans;
  struct Open {
    char kind;
  };
  std::vector<Open> stack;
  Span cur;
  auto flush = [&] {
    if (!cur.text.empty()) spans.push_back(cur);
    cur.text.clear();
  };
  auto apply_flags = [&] {
    cur.overbar = cur.sub = cur.super = false;
    for (const Open& o : stack) {
      if (o.kind == '~')
        cur.overbar = true;
      else if (o.kind == '_')
        cur.sub = true;
      else
        cur.super = true;
    }
  };
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if ((c == '~' || c == '_' || c == '^') && i + 1 < line.size() && line[i + 1] == '{' &&
        stack.size() < 8) {
      flush();
      stack.push_back({c});
      apply_flags();
      ++i;
    } else if (c == '}' && !stack.empty()) {
      flush();
      stack.pop_back();
      apply_flags();
    } else {
      cur.text += c;
    }
  }
  flush();
  return spans;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) break;
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string expand_tabs(std::string_view line) {
  std::string s;
  for (char c : line) {
    if (c == '\t')
      s += "    ";
    else if (c != '\r')
      s += c;
  }
  return s;
}

}  // namespace

std::string unescape_names(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      const size_t end = text.find('}', i + 1);
      if (end != std::string_view::npos && end - i <= 12) {
        const std::string_view name = text.substr(i + 1, end - i - 1);
        bool found = false;
        for (const auto& e : kEscapedNames) {
          if (e.name == name) {
            out += e.value;
            found = true;
            break;
          }
        }
        if (found) {
          i = end;
          continue;
        }
      }
    }
    out += text[i];
  }
  return out;
}

namespace {

bool project_variable(const SheetContext& ctx, std::string_view name, std::string& value) {
  for (const auto& [key, text] : ctx.variables) {
    if (key == name) {
      value = text;
      return true;
    }
  }
  return false;
}

// Title block fields may themselves name project variables.
std::string with_project_variables(const SheetContext& ctx, std::string_view text) {
  if (text.find("${") == std::string_view::npos) return std::string(text);
  return expand_variables(text, [&](std::string_view name, std::string& value) {
    return project_variable(ctx, name, value);
  });
}

}  // namespace

bool sheet_variable(const Canvas& canvas, std::string_view name, std::string& value) {
  const auto& tb = canvas.doc->title_block;
  const auto& ctx = *canvas.context;
  if (name == "TITLE")
    value = with_project_variables(ctx, tb.title);
  else if (name == "ISSUE_DATE")
    value = with_project_variables(ctx, tb.date);
  else if (name == "REVISION")
    value = with_project_variables(ctx, tb.rev);
  else if (name == "COMPANY")
    value = with_project_variables(ctx, tb.company);
  else if (name == "SHEETNAME")
    value = ctx.sheet_name;
  else if (name == "SHEETPATH")
    value = ctx.sheet_path;
  else if (name == "#")
    value = ctx.page_number;
  else if (name == "##")
    value = ctx.page_count;
  else if (name == "FILENAME")
    value = ctx.file_name;
  else if (name == "PAPER")
    value = canvas.doc->paper.size;
  else if (name == "PROJECTNAME" && !ctx.project_name.empty())
    value = ctx.project_name;
  else if (name == "KICAD_VERSION")
    value = "KiCad E.D.A.";  // as the default title block shows it, without a version
  else if (name.starts_with("COMMENT") && name.size() == 8 && name[7] >= '1' && name[7] <= '9')
    value = with_project_variables(ctx, tb.comments[static_cast<size_t>(name[7] - '1')]);
  else
    return project_variable(ctx, name, value);
  return true;
}

std::string strip_markup(std::string_view line) {
  std::string s;
  for (const Span& span : spans_of(line)) s += span.text;
  return s;
}

double text_width(std::string_view line, double size) {
  double w = kAdvanceBase;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c >= 32 && c < 127)
      w += kAdvance[c - 32];
    else if (c >= 0xC0 || c < 0x80)
      w += kAdvanceOther;  // one per code point
  }
  return w * size;
}

TextSpec text_spec(const kicad_doc::Effects& e, Point at, double angle) {
  TextSpec s;
  s.at = at;
  s.angle = angle;
  s.h = e.h;
  s.v = e.v;
  s.size = e.size_h;
  s.width = e.size_w;
  s.bold = e.bold;
  s.italic = e.italic;
  s.line_spacing = e.line_spacing;
  s.thickness = e.thickness;
  return s;
}

namespace {

// Below this glyph height (fields, pin names, labels) KiCad's baselines sit
// lower than the constants below, fitted on large texts, put them: by this
// much, measured against KiCad's exports at 10 px/mm.
constexpr double kLargeText = 2.5;
constexpr double kSmallTextDrop = 0.3;
// KiCad's default pen for texts, its bold pen as a share of the height, and
// the lean of its italics.
constexpr double kDefaultPen = 0.1524;
constexpr double kBoldPen = 0.2;
constexpr double kItalicSlant = 0.2;
// Where KiCad puts the first baseline, in glyph heights below the anchor of a
// top-, centre- or bottom-aligned text, less a constant.
constexpr double kBaselineTop = 1.0476, kBaselineCentre = 0.4626, kBaselineBottom = -0.1224;
constexpr double kBaselineShift = 0.258;

bool drawn_in_strokes(const std::vector<std::string_view>& lines) {
  for (std::string_view line : lines) {
    if (line.find_first_of("~_^") != std::string_view::npos) {
      for (const Span& sp : spans_of(line))
        if (sp.overbar || sp.sub || sp.super) return false;
    }
    if (!stroke_font_covers(expand_tabs(line))) return false;
  }
  return true;
}

// The strokes of every line as one path, placed as KiCad places them.
void append_text_strokes(std::string& out, const std::vector<std::string_view>& lines,
                         const TextSpec& spec, double pitch, std::string_view colour,
                         std::string_view transform) {
  const double n = static_cast<double>(lines.size() - 1);
  double first = spec.at.y - kBaselineShift + (spec.size < kLargeText ? kSmallTextDrop : 0);
  if (spec.v == kicad_doc::VJustify::kTop) first += kBaselineTop * spec.size;
  else if (spec.v == kicad_doc::VJustify::kCenter) first += kBaselineCentre * spec.size - n * pitch / 2;
  else first += kBaselineBottom * spec.size - n * pitch;
  const double cell_size = spec.width > 0 ? spec.width : spec.size;
  std::string d;
  StrokePen cursor;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = expand_tabs(lines[i]);
    const double width = text_width(line, cell_size);
    double x = spec.at.x;
    if (spec.h == kicad_doc::HJustify::kCenter) x -= width / 2;
    else if (spec.h == kicad_doc::HJustify::kRight) x -= width;
    x += kAdvanceBase * cell_size / 2;
    const double y = first + pitch * static_cast<double>(i);
    for (char c : line) {
      const double cell = kAdvance[static_cast<unsigned char>(c) - 32] * cell_size;
      append_stroke_glyph(d, cursor, c, {x, y}, cell, spec.size, spec.italic ? kItalicSlant : 0);
      x += cell;
    }
  }
  if (d.empty()) return;
  const double pen = spec.thickness > 0 ? spec.thickness
                     : spec.bold        ? spec.size * kBoldPen
                                        : kDefaultPen;
  out += "<path";
  out += transform;
  out += " d=\"";
  out += d;
  out += "\" stroke=\"";
  out += colour;
  out += '"';
  sheet::append_number_attr(out, "stroke-width", pen);
  out += "/>";
}

}  // namespace

void append_text(std::string& out, std::string_view text, const TextSpec& spec,
                 std::string_view colour, std::string_view extra_attrs) {
  if (text.empty() || !(spec.size > 0)) return;
  std::vector<std::string_view> lines = lines_of(text);
  // KiCad splits a text at its line breaks and drops only the empty piece
  // after a final break: "A\n" is one line, "A\n\n" two, the second empty.
  if (lines.size() > 1 && lines.back().find_first_not_of("\r") == std::string_view::npos)
    lines.pop_back();
  const double pitch = spec.size * kLinePitch * (spec.line_spacing > 0 ? spec.line_spacing : 1);
  const double block = spec.size + pitch * static_cast<double>(lines.size() - 1);
  double first = spec.at.y + spec.size;  // top
  if (spec.v == kicad_doc::VJustify::kCenter)
    first = spec.at.y - block / 2 + spec.size;
  else if (spec.v == kicad_doc::VJustify::kBottom)
    first = spec.at.y - block + spec.size;
  const std::string_view anchor = spec.h == kicad_doc::HJustify::kLeft    ? "start"
                                  : spec.h == kicad_doc::HJustify::kRight ? "end"
                                                                          : "middle";
  const double width_scale = spec.width > 0 ? spec.width / spec.size : 1;

  // What every line shares; on the one <text> of a single line, else on a
  // group around the lines.
  std::string shared;
  if (spec.angle != 0 && std::isfinite(spec.angle)) {
    shared += " transform=\"rotate(";
    sheet::append_fixed3(shared, -spec.angle);
    shared += ' ';
    sheet::append_fixed3(shared, spec.at.x);
    shared += ' ';
    sheet::append_fixed3(shared, spec.at.y);
    shared += ")\"";
  }
  const std::string transform = shared;
  // Texts the stroke font covers are drawn in strokes; their text stays,
  // invisible, for search and selection.
  const bool stroked = drawn_in_strokes(lines);
  if (stroked) {
    append_text_strokes(out, lines, spec, pitch, colour, transform);
    shared += " opacity=\"0\"";
  }
  shared += " fill=\"";
  shared += colour;
  shared += '"';
  sheet::append_number_attr(shared, "font-size", spec.size / kCapHeight);
  if (anchor != "start") {
    shared += " text-anchor=\"";
    shared += anchor;
    shared += '"';
  }
  if (spec.bold) shared += " font-weight=\"bold\"";
  if (spec.italic) shared += " font-style=\"italic\"";
  shared += extra_attrs;

  struct Line {
    std::vector<Span> spans;
    double width;
    double y;
    bool spaced;  // needs its spaces kept
  };
  std::vector<Line> drawn;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = expand_tabs(lines[i]);
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    Line l{spans_of(line), 0, first + pitch * static_cast<double>(i), false};
    std::string plain;
    for (const Span& sp : l.spans) plain += sp.text;
    l.width = text_width(plain, spec.size) * width_scale;
    // Markup around nothing ("~{}") leaves a line with no text at all.
    l.spaced = !plain.empty() &&
               (plain.front() == ' ' || plain.back() == ' ' || plain.find("  ") != std::string::npos);
    drawn.push_back(std::move(l));
  }
  if (drawn.empty()) return;
  const bool grouped = drawn.size() > 1;
  if (grouped) out += "<g" + shared + ">";
  for (const Line& l : drawn) {
    out += "<text";
    sheet::append_number_attr(out, "x", spec.at.x);
    sheet::append_number_attr(out, "y", l.y);
    sheet::append_number_attr(out, "textLength", l.width);
    out += " lengthAdjust=\"spacingAndGlyphs\"";
    if (l.spaced) out += " xml:space=\"preserve\"";
    if (!grouped) out += shared;
    out += '>';
    for (const Span& sp : l.spans) {
      if (!sp.overbar && !sp.sub && !sp.super) {
        sheet::append_xml_escaped(out, sp.text);
        continue;
      }
      out += "<tspan";
      if (sp.overbar) out += " text-decoration=\"overline\"";
      if (sp.sub)
        out += " baseline-shift=\"sub\" font-size=\"80%\"";
      else if (sp.super)
        out += " baseline-shift=\"super\" font-size=\"80%\"";
      out += '>';
      sheet::append_xml_escaped(out, sp.text);
      out += "</tspan>";
    }
    out += "</text>";
  }
  if (grouped) out += "</g>";
}

}  // namespace vexo::kicad_full
