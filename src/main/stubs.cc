/*
 * Defines command entry points that ignore all their arguments and return a "not available yet"
 * error.
 */
#include "main/commands.h"

// Placeholders until the command bodies land.
namespace vexo::cli {
// Reached only through this three-argument signature; it does nothing but fail.
Status cmd_render(const std::string&, const std::string&, bool) { return Error("not available yet"); }
Status cmd_embed(const std::string&, const std::optional<std::string>&,
                 const std::optional<std::string>&) {
  return Error("not available yet");
}
Status cmd_serve(const std::optional<std::string>&, uint16_t) { return Error("not available yet"); }
Status cmd_enrich(const std::string&, const std::string&) { return Error("not available yet"); }
Status cmd_ui(const std::string&, const std::optional<std::string>&, const std::string&, uint16_t) {
  return Error("not available yet");
}
Status cmd_health(uint16_t) { return Error("not available yet"); }
Status cmd_install() { return Error("not available yet"); }
}  // namespace vexo::cli
