#include "eagle_sch/instance.h"

#include <cmath>
#include <optional>

#include "eagle_sch/xml_view.h"
#include "sheet/svg.h"

namespace vexo::eagle_sch {

namespace {

using sheet::append_fixed3;

// The >NAME and >VALUE placeholders of a symbol; the last of each counts.
struct Slots {
  std::optional<TextSlot> name;
  std::optional<TextSlot> value;
};

// A placeholder `text` element read as a slot (size 1.4224 when not given).
TextSlot read_slot(pugi::xml_node text) {
  TextSlot slot;
  slot.align = attr_text(text, "align");
  slot.x = attr_number(text, "x");
  slot.y = attr_number(text, "y");
  const double size = attr_number(text, "size");
  slot.size = size > 0 ? size : 1.4224;
  slot.angle = parse_rotation(attr_text(text, "rot")).angle;
  return slot;
}

// A pin: its line from the connection point outwards and the connection
// circle; both ends go to `points`. Pin names and numbers are not drawn.
void draw_pin(std::string& body, pugi::xml_node pin, std::string_view cref,
              const Placement& placement, PointList& points) {
  const double length = pin_length(attr_text(pin, "length"));
  const double angle = parse_rotation(attr_text(pin, "rot")).angle;
  const double x = attr_number(pin, "x");
  const double y = attr_number(pin, "y");
  const sheet::Point start = apply_placement(placement, x, y);
  const sheet::Point end = apply_placement(placement, x + std::cos(angle * kDegToRad) * length,
                                           y + std::sin(angle * kDegToRad) * length);
  points.push_back(start);
  points.push_back(end);
  body += "<line";
  body += cref;
  body += " x1=\"";
  append_fixed3(body, start.x);
  body += "\" y1=\"";
  append_fixed3(body, start.y);
  body += "\" x2=\"";
  append_fixed3(body, end.x);
  body += "\" y2=\"";
  append_fixed3(body, end.y);
  body += "\" stroke=\"";
  body += kNetColour;
  body += "\" stroke-width=\"0.15\"/><circle";
  body += cref;
  body += " cx=\"";
  append_fixed3(body, start.x);
  body += "\" cy=\"";
  append_fixed3(body, start.y);
  body += "\" r=\"0.35\" fill=\"none\" stroke=\"";
  body += kPinCircleColour;
  body += "\" stroke-width=\"0.18\"/>";
}

// Draws the symbol's children; returns the number of pins drawn.
uint64_t draw_symbol_body(std::string& body, pugi::xml_node symbol, std::string_view cref,
                          std::string_view escaped_reference, const Placement& placement,
                          Slots& slots, PointList& points) {
  uint64_t pins = 0;
  for (pugi::xml_node e = first_element_child(symbol); e; e = next_element_sibling(e)) {
    const std::string_view name = local_name(e);
    if (name == "pin") {
      draw_pin(body, e, cref, placement, points);
      ++pins;
      continue;
    }
    if (name == "text") {
      const std::string_view text = element_text(e);
      if (equals_ascii_nocase(text, ">NAME")) {
        slots.name = read_slot(e);
        continue;
      }
      if (equals_ascii_nocase(text, ">VALUE")) {
        slots.value = read_slot(e);
        continue;
      }
    }
    draw_primitive(body, e, kSymbolColour, escaped_reference, placement, points);
  }
  return pins;
}

// The first `attribute` child of the instance named `name` (ASCII case
// ignored), or null.
pugi::xml_node instance_attribute(pugi::xml_node instance, std::string_view name) {
  for (pugi::xml_node a = first_element_child(instance); a; a = next_element_sibling(a)) {
    if (local_name(a) == "attribute" && equals_ascii_nocase(attr_text(a, "name"), name))
      return a;
  }
  return {};
}

// Places the NAME or VALUE text: the instance's own attribute first, then
// the symbol's placeholder, then a fixed spot above or below the origin.
TextSpec place_label_text(pugi::xml_node attribute, const std::optional<TextSlot>& slot,
                          const Placement& placement, double fallback_local_y) {
  TextSpec spec;
  if (attribute) {
    spec.x = attr_number(attribute, "x");
    spec.y = -attr_number(attribute, "y");
    const double size = attr_number(attribute, "size");
    spec.size = size > 0 ? size : 1.778;
    spec.angle = parse_rotation(attr_text(attribute, "rot")).angle;
    spec.align = attr_text(attribute, "align");
  } else if (slot) {
    const sheet::Point at = apply_placement(placement, slot->x, slot->y);
    spec.x = at.x;
    spec.y = at.y;
    spec.size = slot->size;
    spec.angle = slot->angle + placement.angle;
    spec.align = slot->align;
    spec.mirror = placement.mirror;
  } else {
    const sheet::Point at = apply_placement(placement, 0, fallback_local_y);
    spec.x = at.x;
    spec.y = at.y;
    spec.size = 1.778;
    spec.align = "bottom-left";
  }
  return spec;
}

// The area a NAME or VALUE text at (x, y) is taken to cover.
void add_text_box(PointList& points, double x, double y) {
  points.push_back({x - 3, y - 2});
  points.push_back({x + 8, y + 2});
}

// Box over the points, NaN coordinates skipped.
sheet::BBox bounds(const PointList& points) {
  Extent extent;
  extent.add_all(points);
  return {extent.min_x, extent.min_y, extent.max_x, extent.max_y};
}

// The value under `key`, or empty text.
template <class Map>
std::string find_or_empty(const Map& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? std::string() : it->second;
}

}  // namespace

pugi::xml_node resolve_symbol(const SchematicIndex& index, const PartRecord& part,
                              pugi::xml_node instance) {
  std::string gate_key = part.library;
  gate_key += ':';
  gate_key += part.deviceset;
  gate_key += ':';
  gate_key += attr_text(instance, "gate");
  auto gate = index.gate_symbols.find(gate_key);
  if (gate == index.gate_symbols.end()) return {};
  auto symbol = index.symbols.find(gate->second);
  return symbol == index.symbols.end() ? pugi::xml_node() : symbol->second;
}

double pin_length(std::string_view length) {
  if (length == "point") return 0;
  if (length == "short") return 2.54;
  if (length == "long") return 7.62;
  return 5.08;
}

sheet::Component draw_instance(std::string& body, pugi::xml_node instance,
                               const PartRecord& part, pugi::xml_node symbol,
                               const SchematicIndex& index, PointList& points) {
  const std::string_view reference = attr_text(instance, "part");
  const Rotation rotation = parse_rotation(attr_text(instance, "rot"));
  const Placement placement{rotation.mirror, attr_number(instance, "x"),
                            attr_number(instance, "y"), rotation.angle};
  const std::string escaped = sheet::xml_escape(reference);
  const std::string cref = " data-cref=\"" + escaped + "\"";

  PointList own;
  Slots slots;
  body += "<g class=\"vexo-sym\"";
  body += cref;
  body += '>';
  const uint64_t pins =
      symbol ? draw_symbol_body(body, symbol, cref, escaped, placement, slots, own) : 0;

  TextSpec name = place_label_text(instance_attribute(instance, "NAME"), slots.name, placement, 2.2);
  name.text = reference;
  name.colour = kNameColour;
  draw_text(body, cref, name);
  std::optional<TextSpec> value;
  if (!part.value.empty()) {
    value = place_label_text(instance_attribute(instance, "VALUE"), slots.value, placement, -2.2);
    value->text = part.value;
    value->colour = kValueColour;
    draw_text(body, cref, *value);
  }
  body += "</g>";
  add_text_box(own, name.x, name.y);
  if (value) {
    add_text_box(own, value->x, value->y);
  } else {
    add_text_box(own, name.x, name.y);
  }

  sheet::Component c;
  c.reference = std::string(reference);
  c.value = part.value;
  c.footprint = find_or_empty(index.device_packages,
                              part.library + ":" + part.deviceset + ":" + part.device);
  c.lcsc = part.lcsc;
  c.datasheet = part.datasheet;
  c.description = find_or_empty(index.descriptions, part.library + ":" + part.deviceset);
  c.x = placement.x;
  c.y = -placement.y;
  c.bbox = bounds(own);
  c.pin_count = pins;
  points.insert(points.end(), own.begin(), own.end());
  return c;
}

}  // namespace vexo::eagle_sch
