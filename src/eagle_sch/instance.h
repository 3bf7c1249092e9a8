// One placed symbol instance: its group of strokes, pins and NAME/VALUE
// texts, and the Component the sheet reports for it.

#pragma once
#include <string>
#include <string_view>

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

// Draws the instance (symbol may be null: only the texts are drawn) and
// returns its Component; the points it covers are appended to `points`.
sheet::Component draw_instance(std::string& body, pugi::xml_node instance,
                               const PartRecord& part, pugi::xml_node symbol,
                               const SchematicIndex& index, PointList& points);

}  // namespace vexo::eagle_sch
