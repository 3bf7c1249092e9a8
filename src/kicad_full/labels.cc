// Net labels with their shapes: local labels, global labels with their
// outline, hierarchical labels, directive labels; and the sheet pins of
// child-sheet boxes, which share the hierarchical shapes.

#include "kicad_full/labels.h"

#include <cmath>

#include "kicad_full/draw.h"
#include "sheet/svg.h"

namespace vexo::kicad_full {

namespace {

using kicad_doc::HJustify;
using kicad_doc::VJustify;

// KiCad's ratios: the gap of a text from its wire, and the margin inside a
// global label's outline, both per glyph height.
constexpr double kTextOffsetRatio = 0.15;
// Multiplied by the glyph height: at 1.27 the margin is 0.47625, applied on each side of the text
// and around its height.
constexpr double kLabelMarginRatio = 0.375;

// The quarter turn of a label angle: 0 right, 1 up, 2 left, 3 down.
int quarter_of(double angle) {
  // NaN and infinite angles fall back to quarter 0, since lround gives no usable value for them.
  if (!std::isfinite(angle)) return 0;
  // C++ keeps the dividend's sign in %, so -90 gives -1 here and 3 after the next line; 45 rounds
  // half away from zero to quarter 1, and 450 wraps to 1.
  const long q = std::lround(angle / 90.0) % 4;
  return static_cast<int>(q < 0 ? q + 4 : q);
}

}  // namespace

// Screen y grows downwards, so quarter 1 (up) sends local (5, 0) to 5 above the origin and local
// (0, 1), below the label, to 1 right of it.
Point LabelFrame::map(Point local) const {
  switch (quarter) {
    case 1:
      return {origin.x + local.y, origin.y - local.x};
    case 2:
      return {origin.x - local.x, origin.y - local.y};
    case 3:
      return {origin.x - local.y, origin.y + local.x};
    default:
      return {origin.x + local.x, origin.y + local.y};
  }
}

LabelFrame label_frame(Point at, double angle) { return {at, quarter_of(angle)}; }

void frame_text(std::string& out, const LabelFrame& f, std::string_view text,
                const kicad_doc::Effects& effects, double start, std::string_view colour,
                std::string_view extra) {
  // Texts stay readable: along +x for right and up, ending at -x otherwise.
  const bool backwards = f.quarter == 2 || f.quarter == 3;
  // Local y 0 keeps the anchor on the label's axis; quarters 1 and 3 turn the text by 90 degrees.
  TextSpec spec = text_spec(effects, f.map({start, 0}), f.quarter % 2 == 1 ? 90 : 0);
  // When the frame's +x points left or down, right justification ends the text at the start point,
  // so it still extends away from the anchor.
  spec.h = backwards ? HJustify::kRight : HJustify::kLeft;
  spec.v = VJustify::kCenter;
  append_text(out, text, spec, colour, extra);
}

void append_outline(std::string& out, const LabelFrame& f, const std::vector<Point>& local,
                    std::string_view colour, std::string_view extra) {
  // The local points are mapped one by one, so a shape is written once along +x and serves all
  // four turns.
  std::vector<Point> pts;
  for (Point p : local) pts.push_back(f.map(p));
  std::string tmp;
  append_polyline(tmp, pts, colour, kLineWidth, true);
  // Put the extra attributes (data-net) on the outline too.
  if (!extra.empty() && tmp.size() > 2) tmp.insert(tmp.size() - 2, extra);
  out += tmp;
}

std::vector<Point> hier_shape(std::string_view shape, double s) {
  // With s = 2, h is 1: the input shape runs from the anchor to a point at x 2, the output's point
  // sits at the anchor, and any unknown name gives the plain rectangle.
  const double h = s / 2;
  if (shape == "input") return {{0, -h}, {h, -h}, {s, 0}, {h, h}, {0, h}};
  if (shape == "output") return {{0, 0}, {h, -h}, {s, -h}, {s, h}, {h, h}};
  if (shape == "bidirectional" || shape == "tri_state") return {{0, 0}, {h, -h}, {s, 0}, {h, h}};
  return {{0, -h}, {s, -h}, {s, h}, {0, h}};
}

namespace {

void draw_local(std::string& out, const kicad_doc::Label& l, const std::string& text,
                const std::string& net_attr) {
  const LabelFrame f = label_frame(l.at, l.angle);
  const double size = l.effects.size_h;
  // At size 1.27 the gap is 0.1905 plus the line width.
  const double gap = kTextOffsetRatio * size + kLineWidth;
  const bool backwards = f.quarter == 2 || f.quarter == 3;
  // Lifted off the wire: up for horizontal texts, left for vertical ones.
  const Point at = f.quarter % 2 == 0 ? Point{l.at.x, l.at.y - gap} : Point{l.at.x - gap, l.at.y};
  TextSpec spec = text_spec(l.effects, at, f.quarter % 2 == 1 ? 90 : 0);
  spec.h = backwards ? HJustify::kRight : HJustify::kLeft;
  // Bottom justification keeps the whole text on the far side of the lifted point, clear of the
  // wire.
  spec.v = VJustify::kBottom;
  append_text(out, text, spec, colour_of(l.effects.color, colour::kLocalLabel), net_attr);
}

void draw_global(std::string& out, const kicad_doc::Label& l, const std::string& text,
                 const std::string& net_attr) {
  const LabelFrame f = label_frame(l.at, l.angle);
  const double size = l.effects.size_h;
  const double m = kLabelMarginRatio * size;
  // At size 1.27, hh = 0.635 + 0.47625 = 1.11125, the outline's half height.
  const double hh = size / 2 + m;
  // Markup is stripped so only the shown characters count toward the width; len includes both
  // margins.
  const double len = text_width(strip_markup(text), size) + 2 * m;
  const std::string colour = colour_of(l.effects.color, colour::kGlobalLabel);
  std::vector<Point> shape;
  double text_start = m;
  const std::string_view s = l.shape;
  if (s == "input") {
    // An input's point sits on the anchor, so its body and its text both start hh further out.
    shape = {{0, 0}, {hh, -hh}, {hh + len, -hh}, {hh + len, hh}, {hh, hh}};
    text_start = hh + m;
  } else if (s == "output") {
    // An output keeps a flat end on the anchor and points at the far end, so the text keeps the
    // default start m.
    shape = {{0, -hh}, {len, -hh}, {len + hh, 0}, {len, hh}, {0, hh}};
  } else if (s == "bidirectional" || s == "tri_state") {
    shape = {{0, 0}, {hh, -hh}, {hh + len, -hh}, {2 * hh + len, 0}, {hh + len, hh}, {hh, hh}};
    text_start = hh + m;
  } else {
    shape = {{0, -hh}, {len, -hh}, {len, hh}, {0, hh}};
  }
  // The outline goes out before the text, so the text is drawn over it; both carry the net
  // attribute.
  append_outline(out, f, shape, colour, net_attr);
  frame_text(out, f, text, l.effects, text_start, colour, net_attr);
}

void draw_hierarchical(std::string& out, const kicad_doc::Label& l, const std::string& text,
                       const std::string& net_attr) {
  const LabelFrame f = label_frame(l.at, l.angle);
  const double size = l.effects.size_h;
  const std::string colour = colour_of(l.effects.color, colour::kHierLabel);
  append_outline(out, f, hier_shape(l.shape, size), colour, net_attr);
  // The text starts past the shape, whose length equals the glyph height, plus the usual wire gap.
  frame_text(out, f, text, l.effects, size + kTextOffsetRatio * size + kLineWidth, colour,
             net_attr);
}

void draw_directive(std::string& out, const kicad_doc::Label& l, const std::string& net_attr) {
  const LabelFrame f = label_frame(l.at, l.angle);
  // A negative length is taken as its magnitude; a non-finite one draws no stem.
  const double len = std::isfinite(l.length) ? std::fabs(l.length) : 0;
  const double size = l.effects.size_h;
  const std::string colour = colour_of(l.effects.color, colour::kDirective);
  // The flag points away from the wire: the stem runs opposite the text side.
  std::vector<Point> stem = {f.map({0, 0}), f.map({0, 0})};
  // The stem end is set in screen space, so quarters 0 and 2 both rise above the anchor and
  // quarters 1 and 3 both run left of it.
  stem[1] = f.quarter % 2 == 0 ? Point{l.at.x, l.at.y - len} : Point{l.at.x - len, l.at.y};
  append_polyline(out, stem, colour, kLineWidth);
  const Point end = stem[1];
  const double r = size / 2;
  if (l.shape == "dot" || l.shape == "round") {
    out += "<circle";
    sheet::append_number_attr(out, "cx", end.x);
    // For horizontal quarters the centre is raised by r so the circle sits on top of the stem end.
    sheet::append_number_attr(out, "cy", end.y - (f.quarter % 2 == 0 ? r : 0));
    sheet::append_number_attr(out, "r", r);
    // Only "dot" is filled; "round" is drawn as an outline.
    out += l.shape == "dot" ? " fill=\"" + colour + "\"" : std::string();
    out += " stroke=\"" + colour + "\"";
    sheet::append_number_attr(out, "stroke-width", kLineWidth);
    out += net_attr + "/>";
  } else {
    std::vector<Point> pts;
    // The diamond and the default square both span 2r upwards from the stem end.
    if (l.shape == "diamond")
      pts = {
          {end.x, end.y}, {end.x - r, end.y - r}, {end.x, end.y - 2 * r}, {end.x + r, end.y - r}};
    else
      pts = {{end.x - r, end.y},
             {end.x + r, end.y},
             {end.x + r, end.y - 2 * r},
             {end.x - r, end.y - 2 * r}};
    append_polyline(out, pts, colour, kLineWidth, true);
  }
}

}  // namespace

void draw_labels(Canvas& canvas) {
  for (const auto& l : canvas.doc->labels) {
    // Drawing stops as soon as the canvas reports it is full, even partway through the label list.
    if (canvas.full()) return;
    if (!l.has_at) continue;
    // Variables are expanded through the sheet before names are unescaped.
    const std::string text = unescape_names(expand_variables(
        l.text, [&](std::string_view n, std::string& v) { return sheet_variable(canvas, n, v); }));
    std::string net_attr;
    // The net attribute is built once per label and shared by all its elements.
    append_net(net_attr, l.net);
    std::string& out = canvas.out;
    switch (l.kind) {
      case kicad_doc::LabelKind::kLocal:
        draw_local(out, l, text, net_attr);
        break;
      case kicad_doc::LabelKind::kGlobal:
        draw_global(out, l, text, net_attr);
        break;
      case kicad_doc::LabelKind::kHierarchical:
        draw_hierarchical(out, l, text, net_attr);
        break;
      case kicad_doc::LabelKind::kDirective:
        // Directive labels draw only their flag; their text shows through their fields below.
        draw_directive(out, l, net_attr);
        break;
    }
    // Visible fields (intersheet references, directive net classes) whose
    // value the sheet can resolve.
    for (const auto& field : l.fields) {
      if (field.effects.hide || !field.has_at) continue;
      std::string value =
          unescape_names(expand_variables(field.value, [&](std::string_view n, std::string& v) {
            return sheet_variable(canvas, n, v);
          }));
      // Fields that come out empty, or still hold an unresolved "${" reference, are left out.
      if (value.empty() || value.find("${") != std::string::npos) continue;
      if (field.show_name) value = field.name + ": " + value;
      // Fields use their own angle and position, not the label's frame.
      TextSpec spec = text_spec(field.effects, field.at, quarter_of(field.angle) % 2 == 1 ? 90 : 0);
      append_text(out, value, spec, colour_of(field.effects.color, colour::kField));
    }
  }
}

}  // namespace vexo::kicad_full
