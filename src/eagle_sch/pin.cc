#include "eagle_sch/pin.h"

#include <cmath>

#include "eagle_sch/xml_view.h"
#include "sheet/svg.h"

namespace vexo::eagle_sch {

namespace {

using sheet::append_fixed3;

// Pin names and pad numbers are printed at one size whatever the symbol.
constexpr double kPinTextSize = 1.524;
// A pin name starts this far beyond the pin's inner end, centred on the line.
constexpr double kNameGap = 2.33;
// A pad number sits this far above the line ...
constexpr double kPadRise = 0.36;
// The inversion dot of a "dot" pin: a circle that ends at the inner end.
constexpr double kDotRadius = 0.99;
// EAGLE draws pins 6 mil wide, which the sheet thickens like any thin line.
constexpr double kPinWidth = 0.1524;

// ` stroke-width="…"/>` of a pin's strokes.
void append_pin_width(std::string& body) {
  body += "\" stroke-width=\"";
  append_fixed3(body, stroke_width(kPinWidth));
  body += "\"/>";
}

// ... and ends (or starts, on a pin reading against it) this far from the
// connection point, by the pin's length.
double pad_reach(double length) {
  if (length <= 2.54) return 2.18;
  if (length <= 5.08) return 2.74;
  return 3.30;
}

// ` data-pin="…" data-pin-name="…" data-net="…"` of one pin, escaped; the
// pad falls back to the pin's name when the device connects none.
std::string pin_attributes(std::string_view pin_name, std::string_view pad,
                           const PinContext& context) {
  const SchematicIndex& index = context.index;
  const std::string shown = strip_overbars(shown_pin_name(pin_name));
  std::string out = " data-pin=\"";
  sheet::append_xml_escaped(out, pad.empty() ? std::string_view(shown) : pad);
  out += '"';
  if (!shown.empty()) {
    out += " data-pin-name=\"";
    sheet::append_xml_escaped(out, shown);
    out += '"';
  }
  auto net = index.pin_nets.find(pin_key(context.part, context.gate, pin_name));
  if (net != index.pin_nets.end()) {
    out += " data-net=\"";
    sheet::append_xml_escaped(out, net_id(index, net->second));
    out += '"';
  }
  return out;
}

void append_line(std::string& body, std::string_view cref, const sheet::Point& a,
                 const sheet::Point& b) {
  body += "<line";
  body += cref;
  sheet::append_number_attr(body, "x1", a.x);
  sheet::append_number_attr(body, "y1", a.y);
  sheet::append_number_attr(body, "x2", b.x);
  sheet::append_number_attr(body, "y2", b.y);
  body += " stroke=\"";
  body += kSymbolColour;
  append_pin_width(body);
}

// The pin's name beyond its inner end and its pad number above the line,
// both reading left to right or bottom to top, as `visible` asks.
void draw_pin_texts(std::string& body, pugi::xml_node pin, std::string_view pad,
                    const sheet::Point& start, double ux, double uy, double length,
                    std::string_view cref, bool vector_font, PointList& points) {
  const std::string_view visible = attr_text(pin, "visible");
  const bool show_name = visible.empty() || visible == "both" || visible == "pin";
  const bool show_pad = visible.empty() || visible == "both" || visible == "pad";
  // Vertical pins read bottom to top; a pin pointing left or down reads
  // against its own direction, towards the connection point.
  const bool vertical = std::fabs(uy) > std::fabs(ux);
  const bool forward = vertical ? uy < 0 : ux > 0;
  // "Up" for the text: towards the top of the sheet, or left for vertical text.
  const double up_x = vertical ? -1 : 0, up_y = vertical ? 0 : -1;
  TextSpec spec;
  spec.colour = kNameColour;
  spec.size = kPinTextSize;
  spec.angle = vertical ? 90 : 0;
  if (vector_font) spec.font = TextFont::kVector;
  if (show_name) {
    const std::string name = shown_pin_name(attr_text(pin, "name"));
    spec.text = name;
    spec.x = start.x + ux * (length + kNameGap);
    spec.y = start.y + uy * (length + kNameGap);
    spec.align = forward ? "center-left" : "center-right";
    add_text_box(points, spec);
    draw_text(body, cref, spec);
  }
  if (show_pad && !pad.empty()) {
    const double reach = pad_reach(length);
    spec.text = pad;
    spec.x = start.x + ux * reach + up_x * kPadRise;
    spec.y = start.y + uy * reach + up_y * kPadRise;
    spec.align = forward ? "bottom-right" : "bottom-left";
    add_text_box(points, spec);
    draw_text(body, cref, spec);
  }
}

}  // namespace

double pin_length(std::string_view length) {
  if (length == "point") return 0;
  if (length == "short") return 2.54;
  if (length == "long") return 7.62;
  return 5.08;
}

std::string shown_pin_name(std::string_view name) {
  std::string shown(name);
  const size_t at = shown.find('@');
  if (at != std::string::npos && at > 0) shown.resize(at);
  return shown;
}

std::string_view PadTable::pad(pugi::xml_node device, std::string_view gate,
                               std::string_view pin) {
  if (!device) return {};
  auto [it, inserted] = devices_.try_emplace(device.internal_object());
  Pads& pads = it->second;
  if (inserted) {
    for (pugi::xml_node connects = first_element_child(device); connects;
         connects = next_element_sibling(connects)) {
      if (local_name(connects) != "connects") continue;
      for (pugi::xml_node c = first_element_child(connects); c; c = next_element_sibling(c)) {
        if (local_name(c) == "connect")
          pads[pin_key("", attr_text(c, "gate"), attr_text(c, "pin"))] = attr_text(c, "pad");
      }
    }
  }
  if (pads.empty()) return {};
  auto found = pads.find(pin_key("", gate, pin));
  return found == pads.end() ? std::string_view() : std::string_view(found->second);
}

void draw_pin(std::string& body, pugi::xml_node pin, const PinContext& context,
              PointList& points) {
  const double length = pin_length(attr_text(pin, "length"));
  const double angle = parse_rotation(attr_text(pin, "rot")).angle * kDegToRad;
  const double x = attr_number(pin, "x");
  const double y = attr_number(pin, "y");
  const double dx = std::cos(angle), dy = std::sin(angle);
  const sheet::Point start = apply_placement(context.placement, x, y);
  const sheet::Point end = apply_placement(context.placement, x + dx * length, y + dy * length);
  points.push_back(start);
  points.push_back(end);
  // The pin's direction on the sheet, whatever the placement did to it.
  const sheet::Point ahead = apply_placement(context.placement, x + dx, y + dy);
  const double ux = ahead.x - start.x, uy = ahead.y - start.y;

  const std::string_view name = attr_text(pin, "name");
  const std::string_view pad = context.pads.pad(context.device, context.gate, name);
  body += "<g";
  body += pin_attributes(name, pad, context);
  body += '>';
  const bool dot = attr_text(pin, "function") == "dot" || attr_text(pin, "function") == "dotclk";
  if (dot && length > 2 * kDotRadius) {
    const sheet::Point centre{end.x - ux * kDotRadius, end.y - uy * kDotRadius};
    append_line(body, context.cref, start,
                {end.x - ux * 2 * kDotRadius, end.y - uy * 2 * kDotRadius});
    body += "<circle";
    body += context.cref;
    sheet::append_number_attr(body, "cx", centre.x);
    sheet::append_number_attr(body, "cy", centre.y);
    body += " r=\"";
    append_fixed3(body, kDotRadius);
    body += "\" fill=\"none\" stroke=\"";
    body += kSymbolColour;
    append_pin_width(body);
  } else if (length > 0) {
    append_line(body, context.cref, start, end);
  }
  draw_pin_texts(body, pin, pad, start, ux, uy, length, context.cref, context.vector_font,
                 points);
  body += "</g>";
}

}  // namespace vexo::eagle_sch
