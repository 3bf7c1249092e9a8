// Net wires, junctions and labels (declared in drawing.h).

#include <cmath>

#include "eagle_sch/drawing.h"
#include "eagle_sch/xml_view.h"
#include "sheet/svg.h"
#include "sheet/text.h"

namespace vexo::eagle_sch {

namespace {

using sheet::append_fixed3;

// Turns a label-local point by the label angle (clockwise on screen) and
// moves it to the label's sheet position.
struct LabelFrame {
  // cos_b and sin_b are the cosine and sine of the negated label angle. At angle 0 they are 1 and
  // 0, so local (u, v) lands at (x + u, v − y).
  double cos_b, sin_b, x, y;  // x, y: the EAGLE position
  sheet::Point map(double u, double v) const {
    // The sheet's y runs down, so the EAGLE y is subtracted. At angle 90, cos_b is 0 and sin_b is
    // −1, so (u, v) maps to (x + v, −u − y) and the u axis points up the sheet.
    return {cos_b * u - sin_b * v + x, sin_b * u + cos_b * v - y};
  }
};

// ` data-net="…"`, escaped.
std::string net_attribute(std::string_view net_id) {
  // Returns the attribute with a leading space, so callers can append it straight after an element
  // name.
  std::string out = " data-net=\"";
  sheet::append_xml_escaped(out, net_id);
  out += '"';
  return out;
}

// The flag outline of a cross-reference label and its centred name; the
// outline's corners go to `points`.
void draw_xref_flag(std::string& body, std::string_view net_name, std::string_view net_attr,
                    double x, double y, double size, double angle, PointList& points) {
  // The width comes from the name's character count once overbar marks are stripped. Example with
  // size 1.778 and "RESET": s = 2.489, w = 5·2.489·0.62 + 2.489·0.7 ≈ 9.459, and h ≈ 1.680.
  const double s = size * 1.4;
  const double n = static_cast<double>(sheet::char_count(strip_overbars(net_name)));
  const double w = n * s * 0.62 + s * 0.7;
  const double h = s * 1.35 / 2;
  const LabelFrame frame{std::cos(-angle * kDegToRad), std::sin(-angle * kDegToRad), x, y};
  // The first corner is the anchor itself, so the flag's point touches the label position. The box
  // then runs from h to w + h, a height of 2h.
  const std::vector<sheet::Point> outline = {
      frame.map(0, 0), frame.map(h, -h), frame.map(w + h, -h), frame.map(w + h, h),
      frame.map(h, h)};
  // The corners join `points` so the flag counts toward the sheet's bounds.
  points.insert(points.end(), outline.begin(), outline.end());
  body += "<path";
  body += net_attr;
  body += " d=\"";
  append_path_data(body, outline);
  body += "\" fill=\"none\" stroke=\"";
  body += kXrefOutlineColour;
  body += "\" stroke-width=\"0.18\"/>";

  // The name is centred in the box part of the flag, past the pointed end.
  const sheet::Point at = frame.map(w / 2 + h, 0);
  double a = normalize_degrees(angle);
  // Angles in (90, 270] after normalising are turned back by 180 so the name never reads upside
  // down. For example, 180 gives 0 and no transform at all.
  if (90 < a && a <= 270) a = a - 180;
  body += "<text";
  body += net_attr;
  body += " x=\"";
  append_fixed3(body, at.x);
  body += "\" y=\"";
  append_fixed3(body, at.y);
  body += "\" font-size=\"";
  append_fixed3(body, s);
  body += "\" fill=\"";
  body += kNameColour;
  body += "\" text-anchor=\"middle\" dominant-baseline=\"central\"";
  // The transform is written only when the turn is more than 0.01°.
  if (std::fabs(a) > 0.01) {
    body += " transform=\"rotate(";
    sheet::append_fixed(body, a, 2);
    body += ' ';
    append_fixed3(body, at.x);
    body += ' ';
    append_fixed3(body, at.y);
    body += ")\"";
  }
  body += '>';
  append_marked_text(body, net_name);
  body += "</text>";
}

// A plain label: `text` standing on the label's anchor, turned by its rot.
void draw_label_text(std::string& body, pugi::xml_node label, std::string_view text,
                     std::string_view attributes, std::string_view colour, PointList& points,
                     const SheetFields& fields) {
  // A size that is missing or not positive falls back to 1.778.
  const double given = attr_number(label, "size");
  const Rotation rotation = parse_rotation(attr_text(label, "rot"));
  TextSpec spec;
  spec.text = text;
  spec.colour = colour;
  spec.x = attr_number(label, "x");
  spec.y = -attr_number(label, "y");
  spec.size = given > 0 ? given : 1.778;
  // The label's own rot supplies angle, mirror and spin through place_text with a zero offset.
  const PlacedText placed = place_text({}, rotation);
  spec.angle = placed.angle;
  spec.mirror = placed.mirror;
  spec.spin = rotation.spin;
  spec.align = "bottom-left";
  // The font is read after the defaults are set, so the label's font settings can override them.
  read_text_font(label, fields, spec);
  // The text box goes to `points` before drawing, so the label counts toward the bounds even
  // though it has no outline.
  add_text_box(points, spec);
  draw_text(body, attributes, spec);
}

}  // namespace

void draw_net_wire(std::string& body, pugi::xml_node wire, std::string_view net_id,
                   PointList& points) {
  // y is negated to turn EAGLE's upward y into the sheet's downward y.
  const sheet::Point a{attr_number(wire, "x1"), -attr_number(wire, "y1")};
  const sheet::Point b{attr_number(wire, "x2"), -attr_number(wire, "y2")};
  // The net id is escaped into the attribute, and the class lets the sheet pick out net wires.
  std::string attributes = " class=\"vexo-wire\" data-net=\"";
  sheet::append_xml_escaped(attributes, net_id);
  attributes += '"';
  append_wire(body, attributes, kNetColour, a, b, attr_number(wire, "curve"),
              attr_number(wire, "width"), points);
}

void draw_bus(std::string& body, pugi::xml_node bus, const SheetFields& fields,
              PointList& points) {
  const std::string_view name = attr_text(bus, "name");
  // Only <segment> children are read. Inside them, only wire and label elements are drawn;
  // anything else is skipped.
  for (pugi::xml_node seg = first_element_child(bus); seg; seg = next_element_sibling(seg)) {
    if (local_name(seg) != "segment") continue;
    for (pugi::xml_node e = first_element_child(seg); e; e = next_element_sibling(e)) {
      if (local_name(e) == "wire") {
        const sheet::Point a{attr_number(e, "x1"), -attr_number(e, "y1")};
        const sheet::Point b{attr_number(e, "x2"), -attr_number(e, "y2")};
        // Bus wires carry no class or data-net attribute, unlike net wires.
        append_wire(body, "", kBusColour, a, b, attr_number(e, "curve"), attr_number(e, "width"),
                    points);
      } else if (local_name(e) == "label") {
        // Every bus label shows the bus's name in the bus colour.
        draw_label_text(body, e, name, "", kBusColour, points, fields);
      }
    }
  }
}

// A filled circle of radius 0.5 at the junction point; nothing is added to `points`.
void draw_junction(std::string& body, pugi::xml_node junction, std::string_view net_id) {
  body += "<circle";
  body += net_attribute(net_id);
  body += " cx=\"";
  append_fixed3(body, attr_number(junction, "x"));
  body += "\" cy=\"";
  append_fixed3(body, -attr_number(junction, "y"));
  body += "\" r=\"0.5\" fill=\"";
  body += kNetColour;
  body += "\"/>";
}

void draw_net_label(std::string& body, pugi::xml_node label, std::string_view net_name,
                    std::string_view net_id, PointList& points, const SheetFields& fields) {
  const double x = attr_number(label, "x");
  const double y = attr_number(label, "y");
  const double given = attr_number(label, "size");
  const double size = given > 0 ? given : 1.778;
  const Rotation rotation = parse_rotation(attr_text(label, "rot"));
  const double angle = rotation.angle;
  const std::string net_attr = net_attribute(net_id);
  // "yes" is matched ignoring ASCII case. Only the rotation's angle reaches the flag; mirror and
  // spin are not used there.
  if (equals_ascii_nocase(attr_text(label, "xref"), "yes")) {
    draw_xref_flag(body, net_name, net_attr, x, y, size, angle, points);
    return;
  }
  draw_label_text(body, label, net_name, net_attr, kNetColour, points, fields);
}

}  // namespace vexo::eagle_sch
