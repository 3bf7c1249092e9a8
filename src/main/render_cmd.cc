#include "main/commands.h"

// Placeholder until this command lands.
namespace vexo::cli {
Status cmd_render(const std::string&, const std::string&, bool) { return Error("not available yet"); }
}  // namespace vexo::cli
