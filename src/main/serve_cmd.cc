#include "main/commands.h"

// Placeholder until this command lands.
namespace vexo::cli {
Status cmd_serve(const std::optional<std::string>&, uint16_t) { return Error("not available yet"); }
}  // namespace vexo::cli
