#include "enrich/enrich.h"

// Placeholder until the lookup lands.
namespace vexo::enrich {
std::string lookup_part(std::string_view, std::string_view) { return "{\"error\":\"no data\"}"; }
std::optional<std::string> run_tool(const std::string&, const std::vector<std::string>&, double) {
  return std::nullopt;
}
std::optional<nlohmann::json> parse_tool_json(std::string_view) { return std::nullopt; }
}  // namespace vexo::enrich
