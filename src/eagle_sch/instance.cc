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

// What a pin carries for the viewer: its pad, its name and its net.
struct PinTags {
  std::string_view part, gate;
  pugi::xml_node device;
  const InstanceContext* context;
};

// The name a pin shows: without overbar marks, without the "@n" that tells
// several pins of one name apart.
std::string shown_pin_name(std::string_view name) {
  std::string shown = strip_overbars(name);
  const size_t at = shown.find('@');
  if (at != std::string::npos && at > 0) shown.resize(at);
  return shown;
}

// ` data-pin="…" data-pin-name="…" data-net="…"` of one pin, escaped; the
// pad falls back to the pin's name when the device connects none.
std::string pin_attributes(std::string_view pin_name, const PinTags& tags) {
  const SchematicIndex& index = tags.context->index;
  std::string_view pad = tags.context->pads.pad(tags.device, tags.gate, pin_name);
  const std::string shown = shown_pin_name(pin_name);
  std::string out = " data-pin=\"";
  sheet::append_xml_escaped(out, pad.empty() ? std::string_view(shown) : pad);
  out += '"';
  if (!shown.empty()) {
    out += " data-pin-name=\"";
    sheet::append_xml_escaped(out, shown);
    out += '"';
  }
  auto net = index.pin_nets.find(pin_key(tags.part, tags.gate, pin_name));
  if (net != index.pin_nets.end()) {
    out += " data-net=\"";
    sheet::append_xml_escaped(out, net_id(index, net->second));
    out += '"';
  }
  return out;
}

// A pin, in a group carrying its tags: its line from the connection point
// outwards and the connection circle; both ends go to `points`. Pin names
// and numbers are not drawn.
void draw_pin(std::string& body, pugi::xml_node pin, std::string_view cref,
              const Placement& placement, const PinTags& tags, PointList& points) {
  const double length = pin_length(attr_text(pin, "length"));
  const double angle = parse_rotation(attr_text(pin, "rot")).angle;
  const double x = attr_number(pin, "x");
  const double y = attr_number(pin, "y");
  const sheet::Point start = apply_placement(placement, x, y);
  const sheet::Point end = apply_placement(placement, x + std::cos(angle * kDegToRad) * length,
                                           y + std::sin(angle * kDegToRad) * length);
  points.push_back(start);
  points.push_back(end);
  body += "<g";
  body += pin_attributes(attr_text(pin, "name"), tags);
  body += "><line";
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
  body += "\" stroke-width=\"0.18\"/></g>";
}

// Draws the symbol's children; returns the number of pins drawn.
uint64_t draw_symbol_body(std::string& body, pugi::xml_node symbol, std::string_view cref,
                          std::string_view escaped_reference, const Placement& placement,
                          const PinTags& tags, Slots& slots, PointList& points) {
  uint64_t pins = 0;
  for (pugi::xml_node e = first_element_child(symbol); e; e = next_element_sibling(e)) {
    const std::string_view name = local_name(e);
    if (name == "pin") {
      draw_pin(body, e, cref, placement, tags, points);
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
    draw_primitive(body, e, kSymbolColour, escaped_reference, placement, points,
                   tags.context->fields);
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

// Where EAGLE shows the NAME or VALUE text: at the instance's own
// attribute unless its display is "off", else at the symbol's placeholder;
// nowhere when there is neither.
std::optional<TextSpec> place_label_text(pugi::xml_node attribute,
                                         const std::optional<TextSlot>& slot,
                                         const Placement& placement) {
  TextSpec spec;
  if (attribute) {
    if (equals_ascii_nocase(attr_text(attribute, "display"), "off")) return std::nullopt;
    spec.x = attr_number(attribute, "x");
    spec.y = -attr_number(attribute, "y");
    const double size = attr_number(attribute, "size");
    spec.size = size > 0 ? size : 1.778;
    spec.angle = parse_rotation(attr_text(attribute, "rot")).angle;
    spec.align = attr_text(attribute, "align");
    return spec;
  }
  if (!slot) return std::nullopt;
  const sheet::Point at = apply_placement(placement, slot->x, slot->y);
  spec.x = at.x;
  spec.y = at.y;
  spec.size = slot->size;
  spec.angle = slot->angle + placement.angle;
  spec.align = slot->align;
  spec.mirror = placement.mirror;
  return spec;
}

// Draws the NAME or VALUE text where EAGLE shows it and adds its box.
void draw_label_text(std::string& body, std::string_view cref, pugi::xml_node instance,
                     std::string_view attribute_name, const std::optional<TextSlot>& slot,
                     const Placement& placement, std::string_view text,
                     std::string_view colour, PointList& points) {
  std::optional<TextSpec> spec =
      place_label_text(instance_attribute(instance, attribute_name), slot, placement);
  if (!spec || text.empty()) return;
  spec->text = text;
  spec->colour = colour;
  add_text_box(points, *spec);
  draw_text(body, cref, *spec);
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

sheet::Component draw_instance(std::string& body, pugi::xml_node instance,
                               const PartRecord& part, pugi::xml_node symbol,
                               const InstanceContext& context, PointList& points) {
  const SchematicIndex& index = context.index;
  const std::string_view raw_reference = attr_text(instance, "part");
  const std::string reference = strip_overbars(raw_reference);
  const Rotation rotation = parse_rotation(attr_text(instance, "rot"));
  const Placement placement{rotation.mirror, attr_number(instance, "x"),
                            attr_number(instance, "y"), rotation.angle};
  const std::string escaped = sheet::xml_escape(reference);
  const std::string cref = " data-cref=\"" + escaped + "\"";
  const std::string device_key = part.library + ":" + part.deviceset + ":" + part.device;
  auto device = index.devices.find(device_key);
  const PinTags tags{raw_reference, attr_text(instance, "gate"),
                     device == index.devices.end() ? pugi::xml_node() : device->second,
                     &context};

  PointList own;
  Slots slots;
  body += "<g class=\"vexo-sym\"";
  body += cref;
  body += '>';
  const uint64_t pins =
      symbol ? draw_symbol_body(body, symbol, cref, escaped, placement, tags, slots, own) : 0;
  draw_label_text(body, cref, instance, "NAME", slots.name, placement, raw_reference,
                  kNameColour, own);
  draw_label_text(body, cref, instance, "VALUE", slots.value, placement, part.shown_value,
                  kValueColour, own);
  body += "</g>";

  sheet::Component c;
  c.reference = reference;
  c.value = strip_overbars(part.value);
  c.footprint = find_or_empty(index.device_packages, device_key);
  c.lcsc = part.lcsc;
  c.datasheet = part.datasheet;
  c.description = find_or_empty(index.descriptions, part.library + ":" + part.deviceset);
  c.x = placement.x;
  c.y = -placement.y;
  points.insert(points.end(), own.begin(), own.end());
  // A part that shows nothing keeps its place as its box, without
  // stretching the sheet.
  if (own.empty()) own.push_back(apply_placement(placement, 0, 0));
  c.bbox = bounds(own);
  c.pin_count = pins;
  return c;
}

}  // namespace vexo::eagle_sch
