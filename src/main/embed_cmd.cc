#include "main/commands.h"

// Placeholder until this command lands.
namespace vexo::cli {
Status cmd_embed(const std::string&, const std::optional<std::string>&, const std::optional<std::string>&) { return Error("not available yet"); }
}  // namespace vexo::cli
