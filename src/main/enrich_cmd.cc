#include "main/commands.h"

// Placeholder until this command lands.
namespace vexo::cli {
Status cmd_enrich(const std::string&, const std::string&) { return Error("not available yet"); }
}  // namespace vexo::cli
