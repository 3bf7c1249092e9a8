#include "kicad_sch/kicad_sch.h"

// Placeholder until the annotation lands.
namespace vexo::kicad_sch {
std::string annotate_drawing(std::string_view, std::string_view) { return {}; }
}  // namespace vexo::kicad_sch
