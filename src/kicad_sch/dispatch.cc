#include "kicad_sch/kicad_sch.h"

// Placeholder until the dispatch lands.
namespace vexo::kicad_sch {
sheet::RenderedSheet render_schematic_bytes(std::string_view, const std::optional<std::string>&) {
  return {};
}
sheet::RenderedSheet render_schematic_text(std::string_view, const std::optional<std::string>&) {
  return {};
}
ServiceConfig service_config_from_env() { return {}; }
Result<std::string> fetch_service_drawing(std::string_view, const ServiceConfig&) {
  return Error("not available yet");
}
std::string annotate_drawing(std::string_view, std::string_view) { return {}; }
}  // namespace vexo::kicad_sch
