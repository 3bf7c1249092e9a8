// One placed symbol instance: its group of strokes, pins and NAME/VALUE
// texts, and the Component the sheet reports for it.

#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

#include <pugixml.hpp>

#include "eagle_sch/drawing.h"
#include "eagle_sch/geometry.h"
#include "eagle_sch/tables.h"
#include "sheet/sheet.h"

namespace vexo::eagle_sch {

// Where a symbol's >NAME or >VALUE placeholder puts the text, in symbol
// coordinates.
struct TextSlot {
  std::string_view align;
  double x = 0, y = 0, size = 1.4224;
  double angle = 0;
};

// The symbol `instance` shows, resolved through its part's gate, or a null
// node when the gate or the symbol is not declared.
pugi::xml_node resolve_symbol(const SchematicIndex& index, const PartRecord& part,
                              pugi::xml_node instance);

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

// Everything an instance is drawn with beyond its own element.
struct InstanceContext {
  const SchematicIndex& index;
  const SheetFields& fields;
  PadTable& pads;
};

// Draws the instance (symbol may be null) and returns its Component; the
// points it covers are appended to `points`. NAME and VALUE are drawn only
// where the instance's attribute (display not "off") or else the symbol's
// placeholder puts them. Each pin is wrapped in a group carrying data-pin,
// data-pin-name and, when connected, data-net.
sheet::Component draw_instance(std::string& body, pugi::xml_node instance,
                               const PartRecord& part, pugi::xml_node symbol,
                               const InstanceContext& context, PointList& points);

}  // namespace vexo::eagle_sch
