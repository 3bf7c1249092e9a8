// The live server: one HTTP listener answering the browser viewer, holding
// the sheet on show, the UI queues, the console ring and the enrichment
// cache, and registering its port with the container host.
//
// Routes are handled one at a time in arrival order; the shared state is the
// process's only mutable global state, each structure behind its own lock.

#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/dispatch.h"
#include "server/design_slot.h"
#include "sheet/result.h"

namespace vexo::server {

// Renders `text` (KiCad or EAGLE/Fusion text; KiCad sheets that no render
// service draws drawn by `drawing`, their nets named across `design` when
// given) and makes it the sheet on show under `name`; starts a prefetch of
// its parts. Always succeeds.
void load_sheet(const std::string& name, std::string_view text, dispatch::Drawing drawing,
                const kicad_nets::DesignContext* design = nullptr);

// Makes the design behind `render` the one on show under `name`: its root
// ("__root__") drawn as the sheet on show, `design_json` answering GET
// /design, and every instance drawn by `render` when the viewer opens it
// (GET /state?sheet=KEY). A later posted /load forgets the design.
void load_design(const std::string& name, std::string design_json, InstanceRenderer render);

// Serves on 127.0.0.1:port until POST /shutdown has been answered, then
// withdraws the port registration. With `listen` (an IP address, say
// 0.0.0.0 for a container's forwarded port) it listens there too, prints a
// warning with the address to use, and answers peers not on loopback only
// when they carry this run's token. Sheets posted to /load are drawn by
// `drawing` as load_sheet draws them, off the serving thread. Requests
// naming a Host other than an IP literal, "localhost", the container host
// alias or one of `allowed_hosts`, and requests from other sites, are
// refused (access_policy.h). Error "bind PORT: …" when the port cannot be
// bound.
Status run_server(uint16_t port, dispatch::Drawing drawing,
                  const std::vector<std::string>& allowed_hosts = {},
                  const std::string& listen = "");

}  // namespace vexo::server
