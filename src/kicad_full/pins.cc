// Pins of placed symbols: the line in its graphic style, its name and its
// number, placed as KiCad places them.

#include <cmath>

#include "kicad_full/draw.h"
#include "kicad_full/symbol.h"
#include "sheet/svg.h"

namespace vexo::kicad_full {

namespace {

using kicad_doc::PinShape;

// Decoration sizes: the inversion bubble's radius and the clock / low-level
// marks' size.
constexpr double kBubble = 0.635;
constexpr double kDeco = 0.635;
// Distance of a pin number (or an outside name) from the pin line.
constexpr double kNumberGap = 0.4;

Point add(Point a, Point b, double k = 1) { return {a.x + k * b.x, a.y + k * b.y}; }

void pin_line(std::string& out, Point a, Point b) {
  append_polyline(out, {a, b}, colour::kPin, kLineWidth);
}

// The pin's line and decoration; c is the connection point, e the body end,
// d the unit vector from c to e, n its normal pointing "up" of the pin.
void draw_pin_shape(std::string& out, PinShape shape, Point c, Point e, Point d, Point n) {
  const bool bubble = shape == PinShape::kInverted || shape == PinShape::kInvertedClock;
  const Point line_end = bubble ? add(e, d, -2 * kBubble) : e;
  pin_line(out, c, line_end);
  if (bubble) {
    const Point centre = add(e, d, -kBubble);
    out += "<circle";
    sheet::append_number_attr(out, "cx", centre.x);
    sheet::append_number_attr(out, "cy", centre.y);
    sheet::append_number_attr(out, "r", kBubble);
    out += " stroke=\"#840000\"";
    sheet::append_number_attr(out, "stroke-width", kLineWidth);
    out += "/>";
  }
  const bool clock = shape == PinShape::kClock || shape == PinShape::kInvertedClock ||
                     shape == PinShape::kClockLow || shape == PinShape::kEdgeClockHigh;
  if (clock)
    append_polyline(out, {add(e, n, kDeco), add(e, d, kDeco), add(e, n, -kDeco)}, colour::kPin,
                    kLineWidth);
  if (shape == PinShape::kInputLow || shape == PinShape::kClockLow)
    append_polyline(out, {add(e, d, -2 * kDeco), add(e, n, 2 * kDeco), e}, colour::kPin,
                    kLineWidth);
  if (shape == PinShape::kOutputLow)
    append_polyline(out, {add(e, n, 2 * kDeco), add(e, d, -2 * kDeco)}, colour::kPin, kLineWidth);
  if (shape == PinShape::kNonLogic) {
    const Point a{d.x + n.x, d.y + n.y}, b{d.x - n.x, d.y - n.y};
    pin_line(out, add(e, a, -kDeco), add(e, a, kDeco));
    pin_line(out, add(e, b, -kDeco), add(e, b, kDeco));
  }
}

// A pin text beside the line: `side` +1 above the line, -1 below, 0 on it
// (then `along` places it from the body end into the body).
void pin_text(std::string& out, std::string_view text, const kicad_doc::Effects& effects,
              Point anchor, bool vertical, kicad_doc::HJustify h, kicad_doc::VJustify v,
              std::string_view colour) {
  if (text.empty()) return;
  TextSpec spec = text_spec(effects, anchor, vertical ? 90 : 0);
  spec.h = h;
  spec.v = v;
  append_text(out, text, spec, colour);
}

}  // namespace

void draw_pin(std::string& out, const kicad_doc::Pin& pin, const PinDrawing& how) {
  const Point c = how.transform->apply(pin.at);
  const Point e = how.transform->apply(kicad_doc::pin_end(pin));
  const double len = std::hypot(e.x - c.x, e.y - c.y);
  Point d{1, 0};
  if (len > 1e-9 && std::isfinite(len)) d = {(e.x - c.x) / len, (e.y - c.y) / len};
  const Point n{d.y, -d.x};
  draw_pin_shape(out, pin.shape, c, e, d, n);

  // Texts read left to right or bottom to top, whatever way the pin points.
  const bool vertical = std::fabs(d.y) > std::fabs(d.x);
  // Screen direction of "up" for such a text: up for horizontal, left for
  // vertical ones.
  const Point up = vertical ? Point{-1, 0} : Point{0, -1};
  // Whether the pin runs along the text's reading direction.
  const bool forward = vertical ? d.y < 0 : d.x > 0;
  const Point mid{(c.x + e.x) / 2, (c.y + e.y) / 2};
  const std::string name = pin.name == "~" ? std::string() : how.expand(pin.name);
  const std::string number = how.expand(pin.number);
  using kicad_doc::HJustify;
  using kicad_doc::VJustify;
  if (how.names_inside) {
    if (how.show_names && !name.empty()) {
      const Point at = add(e, d, how.name_offset);
      pin_text(out, name, pin.name_effects, at, vertical,
               forward ? HJustify::kLeft : HJustify::kRight, VJustify::kCenter, colour::kPinName);
    }
    if (how.show_numbers && !number.empty())
      pin_text(out, number, pin.number_effects, add(mid, up, kNumberGap), vertical,
               HJustify::kCenter, VJustify::kBottom, colour::kPinNumber);
    return;
  }
  if (how.show_names && !name.empty())
    pin_text(out, name, pin.name_effects, add(mid, up, kNumberGap), vertical, HJustify::kCenter,
             VJustify::kBottom, colour::kPinName);
  if (how.show_numbers && !number.empty())
    pin_text(out, number, pin.number_effects, add(mid, up, -kNumberGap), vertical,
             HJustify::kCenter, VJustify::kTop, colour::kPinNumber);
}

}  // namespace vexo::kicad_full
