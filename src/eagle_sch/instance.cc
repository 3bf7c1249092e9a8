#include "eagle_sch/instance.h"

#include <cmath>
#include <optional>

#include "sheet/text.h"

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
  slot.rotation = parse_rotation(attr_text(text, "rot"));
  slot.text = text;
  return slot;
}

// Draws the symbol's children; returns the number of pins drawn.
uint64_t draw_symbol_body(std::string& body, pugi::xml_node symbol,
                          std::string_view escaped_reference, const PinContext& pins_context,
                          const SheetFields& fields, Slots& slots, PointList& points) {
  uint64_t pins = 0;
  for (pugi::xml_node e = first_element_child(symbol); e; e = next_element_sibling(e)) {
    const std::string_view name = local_name(e);
    if (name == "pin") {
      draw_pin(body, e, pins_context, points);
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
    draw_primitive(body, e, kSymbolColour, escaped_reference, pins_context.placement, points,
                   fields);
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

// An instance's own attribute text: at its sheet position, turned by its
// own rotation only; nothing when its display is "off".
std::optional<TextSpec> attribute_spec(pugi::xml_node attribute, const SheetFields& fields) {
  if (equals_ascii_nocase(attr_text(attribute, "display"), "off")) return std::nullopt;
  TextSpec spec;
  spec.x = attr_number(attribute, "x");
  spec.y = -attr_number(attribute, "y");
  const double size = attr_number(attribute, "size");
  spec.size = size > 0 ? size : 1.778;
  const Rotation rotation = parse_rotation(attr_text(attribute, "rot"));
  const PlacedText placed = place_text({}, rotation);
  spec.angle = placed.angle;
  spec.mirror = placed.mirror;
  spec.spin = rotation.spin;
  spec.align = attr_text(attribute, "align");
  read_text_font(attribute, fields, spec);
  return spec;
}

// A symbol placeholder's text, placed with the symbol.
TextSpec slot_spec(const TextSlot& slot, const Placement& placement, const SheetFields& fields) {
  TextSpec spec;
  const sheet::Point at = apply_placement(placement, slot.x, slot.y);
  spec.x = at.x;
  spec.y = at.y;
  spec.size = slot.size;
  const PlacedText placed = place_text(placement, slot.rotation);
  spec.angle = placed.angle;
  spec.mirror = placed.mirror;
  spec.spin = slot.rotation.spin;
  spec.align = slot.align;
  read_text_font(slot.text, fields, spec);
  return spec;
}

// Draws one text of the instance and adds its box.
void draw_instance_text(std::string& body, std::string_view cref, TextSpec spec,
                        std::string_view text, std::string_view colour, PointList& points) {
  if (text.empty()) return;
  spec.text = text;
  spec.colour = colour;
  add_text_box(points, spec);
  draw_text(body, cref, spec);
}

// What the instance's texts show.
struct InstanceTexts {
  std::string name;  // the part's name, with the gate's where it has several
  std::string_view value;
  const PartRecord* part;
  const SheetFields* fields;
};

// The text an attribute named `name` shows: the name, the value, a frame
// field, or the part's own attribute of that name; empty when unknown.
std::string attribute_shown(std::string_view name, const InstanceTexts& texts) {
  if (equals_ascii_nocase(name, "NAME")) return texts.name;
  if (equals_ascii_nocase(name, "VALUE")) return std::string(texts.value);
  if (auto field = placeholder_text(">" + std::string(name), *texts.fields)) return *field;
  auto own = texts.part->attributes.find(sheet::to_upper_unicode(name));
  return own == texts.part->attributes.end() ? std::string() : own->second;
}

// A smashed instance: every attribute child drawn where it says, in its
// layer's colour (names by default).
void draw_smashed_texts(std::string& body, std::string_view cref, pugi::xml_node instance,
                        const InstanceTexts& texts, PointList& points) {
  for (pugi::xml_node a = first_element_child(instance); a; a = next_element_sibling(a)) {
    if (local_name(a) != "attribute") continue;
    std::optional<TextSpec> spec = attribute_spec(a, *texts.fields);
    if (!spec) continue;
    const std::string shown = attribute_shown(attr_text(a, "name"), texts);
    const std::string_view colour = layer_colour(attr_number(a, "layer"), kNameColour);
    draw_instance_text(body, cref, *spec, shown, colour, points);
  }
}

// An instance as placed: NAME and VALUE at its attribute when it has one,
// else at the symbol's placeholder.
void draw_placed_texts(std::string& body, std::string_view cref, pugi::xml_node instance,
                       const Slots& slots, const Placement& placement,
                       const InstanceTexts& texts, PointList& points) {
  const struct {
    const char* attribute;
    const std::optional<TextSlot>& slot;
    std::string_view text;
    std::string_view colour;
  } labels[] = {{"NAME", slots.name, texts.name, kNameColour},
                {"VALUE", slots.value, texts.value, kValueColour}};
  for (const auto& label : labels) {
    const pugi::xml_node attribute = instance_attribute(instance, label.attribute);
    std::optional<TextSpec> spec;
    if (attribute) {
      spec = attribute_spec(attribute, *texts.fields);
    } else if (label.slot) {
      spec = slot_spec(*label.slot, placement, *texts.fields);
    }
    if (spec) draw_instance_text(body, cref, *spec, label.text, label.colour, points);
  }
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
  auto found = index.devices.find(device_key);
  const pugi::xml_node device = found == index.devices.end() ? pugi::xml_node() : found->second;
  const std::string_view gate = attr_text(instance, "gate");
  const PinContext pins_context{index, context.pads, raw_reference, gate, device,
                                cref,  placement,    context.fields.vector_font};

  InstanceTexts texts{std::string(raw_reference), part.shown_value, &part, &context.fields};
  auto gates = index.gate_counts.find(part.library + ":" + part.deviceset);
  if (gates != index.gate_counts.end() && gates->second > 1) texts.name += gate;

  PointList own;
  Slots slots;
  body += "<g class=\"vexo-sym\"";
  body += cref;
  body += '>';
  const uint64_t pins =
      symbol ? draw_symbol_body(body, symbol, escaped, pins_context, context.fields, slots, own)
             : 0;
  if (attr_text(instance, "smashed") == "yes") {
    draw_smashed_texts(body, cref, instance, texts, own);
  } else {
    draw_placed_texts(body, cref, instance, slots, placement, texts, own);
  }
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
