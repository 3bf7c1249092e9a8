// The design-wide net index the viewer's net navigator reads: for every net
// of a KiCad design, the sheet instances that hold it and the pins of parts
// on it there, so a page can list and visit them without drawing a sheet.

#pragma once
#include <string>

#include "main/design_render.h"

namespace vexo::cli {

// The index as a JSON object, nets in name order: {"NET":{"KEY":["REF.pin",
// "pin name",…],…},…} with instance keys (instance_key) in page order and two
// strings per pin, the name "" when the pin has none. An instance where the
// net runs without touching a part (a label, a sheet pin, a power symbol)
// lists no pins. "{}" when the design's nets cannot be traced.
std::string design_net_index(const LoadedDesign& loaded);

}  // namespace vexo::cli
