#include "main/commands.h"

// Placeholder until this command lands.
namespace vexo::cli {
Status cmd_install() { return Error("not available yet"); }
}  // namespace vexo::cli
