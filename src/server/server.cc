#include "server/server.h"

#include <csignal>
#include <cstdio>
#include <thread>

#include "kicad_sch/kicad_sch.h"
#include "server/http_loop.h"
#include "server/live_state.h"
#include "server/port_forward.h"
#include "server/routes.h"
#include "sheet/text.h"

namespace vexo::server {
namespace {

void load_into(LiveServer& live, const std::string& name, std::string_view text) {
  sheet::RenderedSheet rendered = kicad_sch::render_schematic_text(text, std::nullopt, name);
  std::vector<std::pair<std::string, std::string>> parts;
  for (const auto& c : rendered.meta.components)
    if (!c.value.empty() || !c.lcsc.empty()) parts.emplace_back(c.value, c.lcsc);
  std::string meta = sheet::meta_json_compact(rendered.meta);
  // The state document embeds the drawing as a JSON string, which must be
  // valid UTF-8.
  if (!sheet::is_valid_utf8(rendered.svg)) rendered.svg = sheet::decode_utf8_lossy(rendered.svg);
  live.sheet.replace(name, std::move(rendered.svg), std::move(meta));
  start_prefetch(live.enrichment, std::move(parts));
}

// Announces the port on a thread of its own; the serve loop never waits.
void start_registration(uint16_t port) {
  try {
    std::thread([port] { send_port_forward(register_body(port)); }).detach();
  } catch (const std::system_error&) {
    // Registration is best effort.
  }
}

}  // namespace

void load_sheet(const std::string& name, std::string_view text) {
  load_into(live_server(), name, text);
}

Status run_server(uint16_t port) {
  // A client that hangs up must not end the process (the entry point does
  // the same; a server embedded elsewhere needs it too).
  std::signal(SIGPIPE, SIG_IGN);
  LiveServer& live = live_server();
  live.enrichment->reset();

  auto loop = RequestLoop::bind(port);
  if (!loop) return Error(loop.error());
  std::fprintf(stderr, "[vexo-schematic] serving on http://127.0.0.1:%u\n", unsigned{port});
  std::fflush(stderr);
  start_registration(port);

  const SheetLoader load = [&live](const std::string& name, std::string_view text) {
    load_into(live, name, text);
  };
  (*loop)->run([&](const IncomingRequest& r) {
    return route_request(live, load, r.method, r.target, r.body);
  });
  send_port_forward(unregister_body(port));
  return Status::Ok();
}

}  // namespace vexo::server
