// The drawing sheet: the project's own (drawing_sheet.cc), or KiCad's
// default page frame for the sheet's paper — the double border with its zone
// references every 50 mm — and the title block in the bottom-right corner.

#include <algorithm>
#include <cmath>
#include <string>

#include "kicad_full/draw.h"
#include "sheet/svg.h"

namespace vexo::kicad_full {

namespace {

// Width is the longer side, so a portrait page swaps the two.
struct PaperSize {
  std::string_view name;
  double width, height;  // landscape
};
// page_box looks names up by exact match; sizes are in millimetres.
constexpr PaperSize kPapers[] = {
    {"A5", 210, 148},          {"A4", 297, 210},           {"A3", 420, 297},
    {"A2", 594, 420},          {"A1", 841, 594},           {"A0", 1189, 841},
    {"A", 279.4, 215.9},       {"B", 431.8, 279.4},        {"C", 558.8, 431.8},
    {"D", 863.6, 558.8},       {"E", 1117.6, 863.6},       {"USLetter", 279.4, 215.9},
    {"USLegal", 355.6, 215.9}, {"USLedger", 431.8, 279.4}, {"GERBER", 812.8, 812.8}};

constexpr double kOuterMargin = 10;  // outer border from the paper edge
constexpr double kBand = 2;          // between the two borders
constexpr double kZone = 50;         // zone pitch
constexpr double kZoneTextSize = 1.3;
constexpr double kTitleTextSize = 1.5;
// A huge user paper would otherwise write millions of zone marks.
constexpr int kMaxZones = 200;

// The negated comparison also catches NaN, which becomes 1; sides are capped at 100000.
double clamp_side(double v) {
  if (!(v >= 1)) return 1;
  return std::min(v, 100000.0);
}

// A bijective base-26 count: 0 gives "A", 25 "Z", 26 "AA" (26 -> 'A', then 26/26-1 = 0 -> 'A'), 27
// "AB".
std::string zone_letter(int i) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('A' + i % 26));
    i = i / 26 - 1;
  } while (i >= 0);
  return s;
}

void frame_line(std::string& out, Point a, Point b) {
  append_polyline(out, {a, b}, colour::kFrame, kLineWidth);
}

// Unlike the label version, this takes a plain size, sets the width equal to it and justifies to
// the bottom.
void frame_text(std::string& out, std::string_view text, Point at, double size,
                kicad_doc::HJustify h, bool bold = false) {
  TextSpec spec;
  spec.at = at;
  spec.size = spec.width = size;
  spec.h = h;
  spec.v = kicad_doc::VJustify::kBottom;
  spec.bold = bold;
  append_text(out, text, spec, colour::kFrame);
}

// Columns are numbered across the top and bottom bands and rows lettered down the sides; on A4 (w
// 297) x runs 10, 60 … 260 and 310 passes right = 287, giving six columns.
void draw_zones(std::string& out, double w, double h) {
  const double in0 = kOuterMargin + kBand, out0 = kOuterMargin;
  const double right = w - kOuterMargin, bottom = h - kOuterMargin;
  const auto left_h = kicad_doc::HJustify::kLeft;
  const auto centre_h = kicad_doc::HJustify::kCenter;
  for (int k = 0; k < kMaxZones; ++k) {
    const double x = kOuterMargin + kZone * k;
    if (x >= right) break;
    // No tick is drawn at k 0 because that line is the outer border itself.
    if (k > 0) {
      frame_line(out, {x, in0}, {x, out0});
      frame_line(out, {x, bottom - kBand}, {x, bottom});
    }
    const std::string label = std::to_string(k + 1);
    const double cx = x + kZone / 2;
    // The baseline sits half a text height below the band's middle, which centres a
    // bottom-justified text in the band.
    frame_text(out, label, {cx, out0 + kBand / 2 + kZoneTextSize / 2}, kZoneTextSize, left_h);
    frame_text(out, label, {cx, bottom - kBand / 2 + kZoneTextSize / 2}, kZoneTextSize, left_h);
  }
  for (int k = 0; k < kMaxZones; ++k) {
    const double y = kOuterMargin + kZone * k;
    if (y >= bottom) break;
    if (k > 0) {
      frame_line(out, {out0, y}, {in0, y});
      frame_line(out, {right, y}, {right - kBand, y});
    }
    const std::string label = zone_letter(k);
    // Letters are centred on their zone's middle the same way.
    const double cy = y + kZone / 2 + kZoneTextSize / 2;
    frame_text(out, label, {out0 + kBand / 2, cy}, kZoneTextSize, centre_h);
    frame_text(out, label, {right - kBand / 2, cy}, kZoneTextSize, centre_h);
  }
}

void draw_title_block(Canvas& canvas, double w, double h) {
  std::string& out = canvas.out;
  const auto& tb = canvas.doc->title_block;
  const auto& ctx = *canvas.context;
  // The title block hangs from the inner border's bottom-right corner; it is 108 wide and 32 high.
  const double rx = w - kOuterMargin - kBand, by = h - kOuterMargin - kBand;
  const double lx = rx - 108;
  append_polyline(out, {{lx, by - 32}, {rx, by - 32}, {rx, by}, {lx, by}}, colour::kFrame,
                  kLineWidth, true);
  for (double dy : {3.5, 6.5, 10.5, 16.5}) frame_line(out, {lx, by - dy}, {rx, by - dy});
  frame_line(out, {rx - 88, by - 6.5}, {rx - 88, by - 3.5});
  frame_line(out, {rx - 24, by - 6.5}, {rx - 24, by});

  auto expand = [&](std::string_view text) {
    return unescape_names(expand_variables(text, [&](std::string_view name, std::string& value) {
      return sheet_variable(canvas, name, value);
    }));
  };
  const auto left = kicad_doc::HJustify::kLeft;
  // An empty size is shown as A4, matching page_box's 297 by 210 default.
  const std::string paper = canvas.doc->paper.size.empty() ? "A4" : canvas.doc->paper.size;
  frame_text(out, "Size: " + paper, {lx + 1, by - 4.15}, kTitleTextSize, left);
  frame_text(out, "Date: " + expand(tb.date), {rx - 85, by - 4.15}, kTitleTextSize, left);
  frame_text(out, "Rev: " + expand(tb.rev), {rx - 22, by - 4.15}, kTitleTextSize, left);
  frame_text(out, "KiCad E.D.A.", {lx + 1, by - 1.35}, kTitleTextSize, left);
  frame_text(out, "Id: " + ctx.page_number + "/" + ctx.page_count, {rx - 22, by - 1.35},
             kTitleTextSize, left);
  frame_text(out, "Title: " + expand(tb.title), {lx + 1, by - 7.7}, 2.0, left, true);
  frame_text(out, "File: " + ctx.file_name, {lx + 1, by - 11.55}, kTitleTextSize, left);
  frame_text(out, "Sheet: " + ctx.sheet_path, {lx + 1, by - 14.25}, kTitleTextSize, left);
  frame_text(out, expand(tb.company), {lx + 1, by - 17.25}, kTitleTextSize, left, true);
  // Comments 1–4 fill the left column upwards, as KiCad's default sheet
  // does; 5–9 continue in a second column beside them.
  for (size_t i = 0; i < tb.comments.size(); ++i) {
    const double col = i < 4 ? lx + 1 : rx - 53;
    const double row =
        i < 4 ? 20.25 + 3.0 * static_cast<double>(i) : 17.25 + 3.0 * static_cast<double>(i - 4);
    frame_text(out, expand(tb.comments[i]), {col, by - row}, kTitleTextSize, left);
  }
}

}  // namespace

sheet::ViewBox page_box(const kicad_doc::Paper& paper) {
  // Unknown paper names keep this A4 landscape default.
  double w = 297, h = 210;
  // User sizes are clamped and ignore the portrait flag.
  if (paper.size == "User") {
    w = clamp_side(paper.width);
    h = clamp_side(paper.height);
  } else {
    for (const auto& p : kPapers) {
      if (p.name == paper.size) {
        w = p.width;
        h = p.height;
      }
    }
    // A3 portrait, for instance, becomes 297 wide and 420 high.
    if (paper.portrait) std::swap(w, h);
  }
  return {0, 0, w, h};
}

void draw_page_frame(Canvas& canvas) {
  // A project drawing sheet replaces the whole default frame, title block included.
  if (const auto& own = canvas.context->drawing_sheet) {
    draw_drawing_sheet(canvas, *own);
    return;
  }
  const sheet::ViewBox page = page_box(canvas.doc->paper);
  const double w = page.w, h = page.h;
  // Pages too small for the frame get none.
  if (w < 2 * (kOuterMargin + kBand) + 1 || h < 2 * (kOuterMargin + kBand) + 1) return;
  std::string& out = canvas.out;
  out += "<g>";
  const double o = kOuterMargin, i = kOuterMargin + kBand;
  append_polyline(out, {{o, o}, {w - o, o}, {w - o, h - o}, {o, h - o}}, colour::kFrame, kLineWidth,
                  true);
  append_polyline(out, {{i, i}, {w - i, i}, {w - i, h - i}, {i, h - i}}, colour::kFrame, kLineWidth,
                  true);
  draw_zones(out, w, h);
  // The title block is drawn only where its 108 by 32 box fits inside the inner border.
  if (w >= 2 * i + 108 && h >= 2 * i + 32) draw_title_block(canvas, w, h);
  out += "</g>";
}

}  // namespace vexo::kicad_full
