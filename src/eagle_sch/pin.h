// The pins of a placed symbol as EAGLE prints them: the line, the
// inversion dot of a "dot" pin, and the pin's name and pad number by its
// `visible` attribute.

#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

#include <pugixml.hpp>

#include "eagle_sch/drawing.h"
#include "eagle_sch/geometry.h"
#include "eagle_sch/tables.h"

namespace vexo::eagle_sch {

// Length of a pin by its `length` text: point 0, short 2.54, long 7.62,
// anything else 5.08.
double pin_length(std::string_view length);

// The pads of each device's pins, read from its <connect> elements the first
// time the device is asked for, so each device is read once.
class PadTable {
 public:
  // The pad text (such as "3" or "1 2") of `gate`'s pin `pin` on `device`;
  // empty when the device does not connect it.
  std::string_view pad(pugi::xml_node device, std::string_view gate, std::string_view pin);

 private:
  using Pads = std::unordered_map<std::string, std::string>;  // gate\0pin → pad
  std::unordered_map<const void*, Pads> devices_;
};

// What the pins of one instance are drawn with beyond their own elements.
struct PinContext {
  const SchematicIndex& index;
  PadTable& pads;
  std::string_view part, gate;  // the instance's raw part name and gate
  pugi::xml_node device;        // the part's device; null when not declared
  std::string_view cref;        // ` data-cref="…"`, ready to write
  const Placement& placement;
  bool vector_font = false;  // the file prints every text in the vector font
};

// The name a pin shows: without the "@n" that tells several pins of one
// name apart; overbar marks are kept for drawing.
std::string shown_pin_name(std::string_view name);

// Draws one pin in a group carrying data-pin (its pad, or its shown name
// when the device connects none), data-pin-name and, when connected,
// data-net. Both ends of the line and the areas of its texts go to
// `points`.
void draw_pin(std::string& body, pugi::xml_node pin, const PinContext& context,
              PointList& points);

}  // namespace vexo::eagle_sch
