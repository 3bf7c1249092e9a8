#include "main/commands.h"

// Placeholder until these commands land.
namespace vexo::cli {
Status cmd_ui(const std::string&, const std::optional<std::string>&, const std::string&, uint16_t) {
  return Error("not available yet");
}
Status cmd_health(uint16_t) { return Error("not available yet"); }
}  // namespace vexo::cli
