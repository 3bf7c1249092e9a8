// One placed symbol instance: its group of strokes, pins and NAME/VALUE
// texts, and the Component the sheet reports for it.

#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

#include <pugixml.hpp>

#include "eagle_sch/drawing.h"
#include "eagle_sch/geometry.h"
#include "eagle_sch/pin.h"
#include "eagle_sch/tables.h"
#include "sheet/sheet.h"

namespace vexo::eagle_sch {

// Where a symbol's >NAME or >VALUE placeholder puts the text, in symbol
// coordinates; `text` is the placeholder element (font, ratio).
struct TextSlot {
  std::string_view align;
  double x = 0, y = 0, size = 1.4224;
  Rotation rotation;
  pugi::xml_node text;
};

// The symbol `instance` shows, resolved through its part's gate, or a null
// node when the gate or the symbol is not declared.
pugi::xml_node resolve_symbol(const SchematicIndex& index, const PartRecord& part,
                              pugi::xml_node instance);

// Everything an instance is drawn with beyond its own element.
struct InstanceContext {
  const SchematicIndex& index;
  const SheetFields& fields;
  PadTable& pads;
};

// Draws the instance (symbol may be null) and returns its Component; the
// points it covers are appended to `points`. A smashed instance shows its
// own attribute texts (display not "off") and nothing of the symbol's
// placeholders; any other shows NAME and VALUE at its attribute, else at
// the placeholder. NAME carries the gate's name where the device has more
// than one gate. Pins: see draw_pin.
sheet::Component draw_instance(std::string& body, pugi::xml_node instance,
                               const PartRecord& part, pugi::xml_node symbol,
                               const InstanceContext& context, PointList& points);

}  // namespace vexo::eagle_sch
