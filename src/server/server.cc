#include "server/server.h"

// Placeholder until the server lands.
namespace vexo::server {
void load_sheet(const std::string&, std::string_view) {}
Status run_server(uint16_t) { return Error("not available yet"); }
}  // namespace vexo::server
