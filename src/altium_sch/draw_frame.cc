// Drawers of the sheet's furniture: text frames and notes with wrapped
// text, and the sheet itself (border with reference zones, title block).
#include <algorithm>
#include <cmath>

#include "altium_sch/draw.h"
#include "altium_sch/geometry.h"
#include "sheet/svg.h"
#include "sheet/text.h"

namespace vexo::altium_sch {

namespace {


// Adds each point to the sheet extent only, never to a component box; `t.sheet_points` is
// dereferenced, so it must be set.
void add_sheet_points(const DrawTarget& t, std::initializer_list<sheet::Point> points) {
  for (const auto& p : points) t.sheet_points->push_back(p);
}

// Width and height are `x1 - x0` and `y1 - y0`, so the box must already be ordered with x0 ≤ x1
// and y0 ≤ y1, or the rect gets a negative size.
void append_rect(std::string& out, const sheet::BBox& b, const std::string& fill,
                 const std::string& stroke, const char* width) {
  out += "<rect";
  append_xy(out, "x", "y", {b.x0, b.y0});
  append_xy(out, "width", "height", {b.x1 - b.x0, b.y1 - b.y0});
  out += " fill=\"" + fill + "\" stroke=\"" + stroke + "\" stroke-width=\"" + width + "\"/>";
}

// The text's lines ("~1" breaks them), each wrapped at spaces to at most
// `max_ems` ems of the printed face when `wrap`.
std::vector<std::string> frame_lines(const std::string& text, bool wrap, double max_ems) {
  // Trace: "ab cd~1~1x" with wrap gives the lines "ab cd", "" and "x". An empty paragraph still
  // yields one empty line, so blank lines keep their place.
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t brk = text.find("~1", start);
    // When there is no further "~1", `brk` is npos and the substring runs to the end of the text.
    const std::string paragraph = text.substr(start, brk == std::string::npos ? brk : brk - start);
    std::string line;
    size_t from = 0;
    // The `<=` lets an empty paragraph pass once, so it yields one empty word.
    while (wrap && from <= paragraph.size()) {
      const size_t space = paragraph.find(' ', from);
      const std::string word = paragraph.substr(from, space == std::string::npos ? space : space - from);
      const std::string joined = line.empty() ? word : line + " " + word;
      // A word that is wider than `max_ems` on its own still goes on a line by itself, because a
      // line is only broken once it already holds a word.
      if (!line.empty() && sans_text_ems(joined) > max_ems) {
        lines.push_back(line);
        line = word;
      } else {
        line = joined;
      }
      if (space == std::string::npos) break;
      from = space + 1;
    }
    // Without wrap the paragraph stays whole, and the word loop above never runs.
    lines.push_back(wrap ? line : paragraph);
    if (brk == std::string::npos) break;
    start = brk + 2;
  }
  return lines;
}

// Sheet sizes in Altium units and reference zones, by SHEETSTYLE.
struct SheetStyle {
  const char* name;
  double width, height;
  int x_zones, y_zones;
};
// The array index is the SHEETSTYLE value, so the order of the entries must not change.
constexpr SheetStyle kStyles[] = {
    {"A4", 1150, 760, 4, 4},      {"A3", 1550, 1110, 6, 4},    {"A2", 2230, 1570, 8, 6},
    {"A1", 3150, 2230, 12, 8},    {"A0", 4460, 3150, 16, 12},  {"A", 950, 750, 4, 4},
    {"B", 1500, 950, 6, 4},       {"C", 2000, 1500, 8, 6},     {"D", 3200, 2000, 12, 8},
    {"E", 4200, 3200, 16, 12},    {"Letter", 1100, 850, 4, 4}, {"Legal", 1400, 850, 6, 4},
    {"Tabloid", 1700, 1100, 6, 4}, {"OrCAD A", 990, 790, 4, 4}, {"OrCAD B", 1540, 990, 6, 4},
    {"OrCAD C", 2060, 1560, 8, 6}, {"OrCAD D", 3260, 2060, 12, 8}, {"OrCAD E", 4280, 3280, 16, 12},
};

struct SheetLayout {
  std::string name;
  double width, height, margin;  // millimetres
  int x_zones, y_zones;
};

// The sheet's size: the custom one when USECUSTOMSHEET is on, else the
// standard style (A4 when absent or unknown), turned for portrait.
SheetLayout sheet_layout(const SchRecord& r) {
  // For a custom sheet, the margin defaults to 20 units when CUSTOMMARGINWIDTH is absent. Zone
  // counts are clamped to 0–64.
  if (record_text(r, "USECUSTOMSHEET") == "T") {
    return {"Custom", record_coord(r, "CUSTOMX"), record_coord(r, "CUSTOMY"),
            r.count("CUSTOMMARGINWIDTH") ? record_coord(r, "CUSTOMMARGINWIDTH") : 20 * kUnit,
            static_cast<int>(std::clamp<int64_t>(record_int(r, "CUSTOMXZONES"), 0, 64)),
            static_cast<int>(std::clamp<int64_t>(record_int(r, "CUSTOMYZONES"), 0, 64))};
  }
  const int64_t style = record_int(r, "SHEETSTYLE");
  // An index out of range, such as 99 or −1, falls back to the first entry.
  const SheetStyle& s = style >= 0 && style < int64_t{std::size(kStyles)} ? kStyles[style] : kStyles[0];
  SheetLayout layout{s.name, s.width * kUnit, s.height * kUnit, 20 * kUnit, s.x_zones, s.y_zones};
  // Portrait swaps both size and zones: A4 becomes 760 × 1150 units with its zone counts
  // exchanged.
  if (record_int(r, "WORKSPACEORIENTATION") == 1) {
    std::swap(layout.width, layout.height);
    std::swap(layout.x_zones, layout.y_zones);
  }
  return layout;
}

// Letters wrap after Z, so zone 26 is labelled "A" again.
std::string zone_letter(int i) { return std::string(1, static_cast<char>('A' + i % 26)); }

// Border, inner frame, zone ticks and labels: numbers left to right along
// top and bottom, letters top to bottom along both sides. Zones divide the
// outer border, as Altium prints them; labels in `label_size`.
void append_border(std::string& out, const SheetLayout& s, double label_size) {
  // The margin is clamped between 0 and half the shorter side, so the inner frame can never turn
  // inside out.
  const double m = std::clamp(s.margin, 0.0, std::min(s.width, s.height) / 2);
  // The sheet spans y from −height at the top to 0 at the bottom, so the top zone strip lies near
  // `outer.y0`.
  const sheet::BBox outer{0, -s.height, s.width, 0};
  const sheet::BBox inner{m, -s.height + m, s.width - m, -m};
  append_rect(out, outer, "none", "#000000", "0.3");
  append_rect(out, inner, "none", "#000000", "0.2");
  // With no margin there is no strip to hold ticks or labels, so only the two frames are drawn.
  if (m <= 0) return;
  // Labels are capped at 0.55 of the margin, so they fit inside the strip even with a large system
  // font.
  const std::string size = sheet::fixed3(std::min(m * 0.55, label_size));
  const std::string attrs = " text-anchor=\"middle\" dominant-baseline=\"middle\"";
  // The loop body never runs for zero zones, so the division by `x_zones` never sees zero. Ticks
  // start at i = 1 because the outer rect already draws the first edge.
  for (int i = 0; i < s.x_zones; ++i) {
    const double w = (outer.x1 - outer.x0) / s.x_zones;
    const double x = outer.x0 + i * w;
    if (i > 0) {
      append_line(out, "", {x, outer.y0}, {x, inner.y0}, "#000000", "0.2");
      append_line(out, "", {x, inner.y1}, {x, outer.y1}, "#000000", "0.2");
    }
    const std::string label = std::to_string(i + 1);
    // Each number is centred in its zone, halfway across the margin strip at both the top and the
    // bottom.
    append_text(out, "", {x + w / 2, outer.y0 + m / 2}, size, "#000000", attrs, label);
    append_text(out, "", {x + w / 2, outer.y1 - m / 2}, size, "#000000", attrs, label);
  }
  for (int i = 0; i < s.y_zones; ++i) {
    const double h = (outer.y1 - outer.y0) / s.y_zones;
    const double y = outer.y0 + i * h;
    if (i > 0) {
      append_line(out, "", {outer.x0, y}, {inner.x0, y}, "#000000", "0.2");
      append_line(out, "", {inner.x1, y}, {outer.x1, y}, "#000000", "0.2");
    }
    append_text(out, "", {outer.x0 + m / 2, y + h / 2}, size, "#000000", attrs, zone_letter(i));
    append_text(out, "", {outer.x1 - m / 2, y + h / 2}, size, "#000000", attrs, zone_letter(i));
  }
}

// A document parameter's text for the title block; unset shows nothing.
std::string doc_param(const DrawTarget& t, const char* name) {
  // No parameter map, a missing name, or the value "*" all print as an empty cell.
  if (!t.params) return "";
  auto it = t.params->find(name);
  if (it == t.params->end() || it->second == "*") return "";
  return it->second;
}

// The standard title block in the inner frame's bottom-right corner: Title;
// Size, Number, Revision; Date, Sheet of; File, Drawn By.
void append_title_block(std::string& out, const SheetLayout& s, const DrawTarget& t) {
  // The block is 350 × 80 units, sitting against the unclamped margin. Its row lines fall 30, 55
  // and 67.5 units below its top.
  const double u = kUnit;
  const double x0 = s.width - s.margin - 350 * u, x1 = s.width - s.margin;
  const double y1 = -s.margin, y0 = y1 - 80 * u;
  append_rect(out, {x0, y0, x1, y1}, "none", "#000000", "0.2");
  const double rows[] = {y0 + 30 * u, y0 + 55 * u, y0 + 67.5 * u};
  for (double y : rows) append_line(out, "", {x0, y}, {x1, y}, "#000000", "0.2");
  // The Size/Number divider spans only the second band. The divider at 250 units runs from there
  // to the bottom, splitting off Revision, Sheet of and Drawn By.
  append_line(out, "", {x0 + 50 * u, rows[0]}, {x0 + 50 * u, rows[1]}, "#000000", "0.2");
  append_line(out, "", {x0 + 250 * u, rows[0]}, {x0 + 250 * u, y1}, "#000000", "0.2");
  const std::string label = "1.800", value = "2.200";
  // The label sits 1 mm in and 2.2 mm down. The value is drawn larger, 5 mm in and `dy` down, and
  // is left out entirely when empty.
  auto cell = [&](double x, double top, const char* name, const std::string& text, double dy) {
    append_text(out, "", {x + 1, top + 2.2}, label, "#000000", "", name);
    if (!text.empty()) append_text(out, "", {x + 5, top + dy}, value, "#000000", "", text);
  };
  cell(x0, y0, "Title", doc_param(t, "TITLE"), 5.5);
  cell(x0, rows[0], "Size", s.name, 5.5);
  cell(x0 + 50 * u, rows[0], "Number", doc_param(t, "DOCUMENTNUMBER"), 5.5);
  cell(x0 + 250 * u, rows[0], "Revision", doc_param(t, "REVISION"), 5.5);
  // Lower-row cells put the value on the label's baseline, 14 mm to its right, at the label's
  // size.
  auto inline_cell = [&](double x, double top, const char* name, const std::string& text) {
    append_text(out, "", {x + 1, top + 2.4}, label, "#000000", "", name);
    if (!text.empty()) append_text(out, "", {x + 14, top + 2.4}, label, "#000000", "", text);
  };
  std::string date = doc_param(t, "DATE");
  if (date.empty()) date = doc_param(t, "CURRENTDATE");
  inline_cell(x0, rows[1], "Date", date);
  const std::string number = doc_param(t, "SHEETNUMBER"), total = doc_param(t, "SHEETTOTAL");
  // The text shows whenever either part is set: number "2" with no total prints "2 of ".
  inline_cell(x0 + 250 * u, rows[1], "Sheet of", number.empty() && total.empty() ? "" : number + " of " + total);
  std::string file = doc_param(t, "DOCUMENTFULLPATHANDNAME");
  if (file.empty()) file = doc_param(t, "DOCUMENTNAME");
  inline_cell(x0, rows[2], "File", file);
  inline_cell(x0 + 250 * u, rows[2], "Drawn By:", doc_param(t, "DRAWNBY"));
}

}  // namespace

// LOCATION and CORNER may be any two opposite corners; the box is normalised so that x0/y0 is the
// top-left. Both corners reach the sheet extent whether or not a fill or border is drawn.
void draw_text_frame(const SchRecord& r, const DrawTarget& t) {
  const sheet::Point p = location(r), c = record_point(r, "CORNER.X", "CORNER.Y");
  const sheet::BBox box{std::min(p.x, c.x), std::min(p.y, c.y), std::max(p.x, c.x),
                        std::max(p.y, c.y)};
  const bool border = record_text(r, "SHOWBORDER") == "T";
  const bool solid = record_text(r, "ISSOLID") == "T";
  std::string& out = *t.body;
  // The solid fill goes to the separate fill layer when one is given, so it lies under every
  // outline and text.
  if (solid) append_rect(t.fills ? *t.fills : out, box, record_colour(r, "AREACOLOR", "#ffffff"), "none", "0.15");
  if (border) append_rect(out, box, "none", record_colour(r, "COLOR", "#000000"), "0.15");
  add_sheet_points(t, {{box.x0, box.y0}, {box.x1, box.y1}});
  const double size = font_size_mm(t, r, 2.2);
  // Either margin key being present selects `record_coord` of TEXTMARGIN; otherwise the margin is
  // 5 units.
  const double margin = r.count("TEXTMARGIN") || r.count("TEXTMARGIN_FRAC") ? record_coord(r, "TEXTMARGIN")
                                                                          : 5 * kUnit;
  // The text width is clamped at zero. A zero `max_ems` then puts each word on its own line.
  const double width = std::max(box.x1 - box.x0 - 2 * margin, 0.0);
  const double max_ems = width / size;
  const bool clip = record_text(r, "CLIPTORECT") == "T";
  const int64_t alignment = record_int(r, "ALIGNMENT");
  double x = (box.x0 + box.x1) / 2;
  std::string anchor = "middle";
  // ALIGNMENT 1 anchors at the left margin, 2 at the right margin; any other value centres the
  // text.
  if (alignment == 1) {
    x = box.x0 + margin;
    anchor = "start";
  } else if (alignment == 2) {
    x = box.x1 - margin;
    anchor = "end";
  }
  const std::string colour = record_colour(r, "TEXTCOLOR", "#000000");
  const std::string size_text = sheet::fixed3(size);
  std::string attributes = " text-anchor=\"" + anchor + "\"";
  // A family is only written when it differs from the drawing's default font.
  if (const std::string family = text_style(t, r, size, "#000000").family; !family.empty()) {
    attributes += " font-family=\"" + family + "\"";
  }
  // Lines stand as Altium prints them: the first baseline 1.23 font sizes
  // below the frame's top margin, 1.18 font sizes apart.
  double y = box.y0 + margin + size * 1.23;
  for (const std::string& line : frame_lines(record_text(r, "TEXT"), record_text(r, "WORDWRAP") == "T", max_ems)) {
    // With clipping, drawing stops once a baseline passes half a margin above the bottom edge, and
    // every later line is dropped.
    if (clip && y > box.y1 - margin / 2) break;
    // Empty lines write nothing but still advance the baseline.
    if (!line.empty()) {
      append_text(out, "", {x, y}, size_text, colour,
                  attributes + fitted_length(text_style(t, r, size, "").sans, size, line), line);
      // Clipped text stays inside the box already reported, so it adds no points.
      if (!clip) add_sheet_points(t, {{x, y}});
    }
    y += size * 1.18;
  }
}

// Nothing is drawn or reported unless the border or the title block is on and the sheet has a
// positive size.
void draw_sheet_frame(const SchRecord& r, const DrawTarget& t) {
  const bool border = record_text(r, "BORDERON") == "T";
  const bool title = record_text(r, "TITLEBLOCKON") == "T";
  if (!border && !title) return;
  const SheetLayout layout = sheet_layout(r);
  if (!(layout.width > 0 && layout.height > 0)) return;
  std::string& out = *t.body;
  if (border) {
    SheetLayout zoned = layout;
    // Only an explicit "F" turns the zones off; an absent key keeps them.
    if (record_text(r, "REFERENCEZONESON") == "F") zoned.x_zones = zoned.y_zones = 0;
    // Zone labels print in the sheet's system font.
    SchRecord system_font;
    // A one-key record stands in for the system font so that `font_size_mm` can look it up. The
    // FONTID is at least 1, and 2.5 mm is used when the sheet has no such font.
    system_font["FONTID"] = std::to_string(std::max<int64_t>(record_int(r, "SYSTEMFONT"), 1));
    append_border(out, zoned, font_size_mm(t, system_font, 2.5));
  }
  // The title block takes the unzoned layout, since zones do not affect it.
  if (title) append_title_block(out, layout, t);
  // The whole sheet is reported, from its top-left to its bottom-right corner.
  add_sheet_points(t, {{0, -layout.height}, {layout.width, 0}});
}

}  // namespace vexo::altium_sch
