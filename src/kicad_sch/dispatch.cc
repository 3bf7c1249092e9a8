#include "kicad_sch/kicad_sch.h"

// Placeholder until the dispatch lands.
namespace vexo::kicad_sch {
sheet::RenderedSheet render_schematic_bytes(std::string_view, const std::optional<std::string>&) {
  return {};
}
sheet::RenderedSheet render_schematic_text(std::string_view, const std::optional<std::string>&) {
  return {};
}
}  // namespace vexo::kicad_sch
