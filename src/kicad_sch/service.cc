#include "kicad_sch/kicad_sch.h"

// Placeholder until the render-service client lands.
namespace vexo::kicad_sch {
ServiceConfig service_config_from_env() { return {}; }
Result<std::string> fetch_service_drawing(std::string_view, const ServiceConfig&) {
  return Error("not available yet");
}
}  // namespace vexo::kicad_sch
