#include "server/server.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "server/admission.h"
#include "server/http_loop.h"
#include "server/live_state.h"
#include "server/port_forward.h"
#include "server/routes.h"
#include "sheet/text.h"

namespace vexo::server {
namespace {

void load_into(LiveServer& live, const std::string& name, std::string_view text,
               dispatch::Drawing drawing, const kicad_nets::DesignContext* design = nullptr) {
  sheet::RenderedSheet rendered =
      dispatch::render_schematic_text(text, std::nullopt, drawing, design, name);
  std::vector<std::pair<std::string, std::string>> parts;
  for (const auto& c : rendered.meta.components)
    if (!c.value.empty() || !c.lcsc.empty()) parts.emplace_back(c.value, c.lcsc);
  std::string meta = sheet::meta_json_compact(rendered.meta);
  // The state document embeds the drawing as a JSON string, which must be
  // valid UTF-8.
  if (!sheet::is_valid_utf8(rendered.svg)) rendered.svg = sheet::decode_utf8_lossy(rendered.svg);
  live.design.clear();
  live.sheet.replace(name, std::move(rendered.svg), std::move(meta));
  start_prefetch(live.enrichment, std::move(parts));
}

// The server's own background work: the enrichment workers (prefetch and
// lookups, with their tools) and the registration sender. Started only once
// the port is bound; stop() ends it all, killing tools still running.
class BackgroundWork {
 public:
  BackgroundWork(Enrichment& enrichment, uint16_t port) : enrichment_(enrichment) {
    // Before any lookup starts, so that no answer is lost to the reset.
    enrichment_.reset();
    enrichment_.start();
    try {
      // The serve loop never waits for the announcement.
      registration_ = std::thread([port] { send_port_forward(register_body(port)); });
    } catch (const std::system_error&) {
      // Registration is best effort.
    }
  }
  ~BackgroundWork() { stop(); }
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  void stop() {
    enrichment_.stop();
    if (registration_.joinable()) registration_.join();
  }

 private:
  Enrichment& enrichment_;
  std::thread registration_;
};

// This machine's first IPv4 address that is up and not loopback, or
// 127.0.0.1 when it has none.
std::string first_network_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "127.0.0.1";
  std::string found = "127.0.0.1";
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) {
      found = text;
      break;
    }
  }
  freeifaddrs(list);
  return found;
}

// The address other machines use for `listen` ("0.0.0.0" and "::" name
// this machine's first network address), with the token.
std::string listen_warning(const std::string& listen, uint16_t port, const std::string& token) {
  std::string shown = listen == "0.0.0.0" || listen == "::" ? first_network_address() : listen;
  if (shown.find(':') != std::string::npos) shown = "[" + shown + "]";
  return "[vexo-schematic] warning: also listening on " + listen + " port " + std::to_string(port) +
         ": other machines can reach this server; they must use the address with its token: "
         "http://" + shown + ":" + std::to_string(port) + "/?token=" + token + "\n";
}

}  // namespace

void load_sheet(const std::string& name, std::string_view text, dispatch::Drawing drawing,
                const kicad_nets::DesignContext* design) {
  load_into(live_server(), name, text, drawing, design);
}

void load_design(const std::string& name, std::string design_json, InstanceRenderer render) {
  LiveServer& live = live_server();
  live.design.replace(name, std::move(design_json), std::move(render));
  std::optional<DesignSlot::Drawn> root = live.design.sheet("__root__");
  if (!root) return;
  live.sheet.replace(name, std::move(root->svg), std::move(root->meta_json), root->key);
  start_prefetch(live.enrichment, std::move(root->parts));
}

Status run_server(uint16_t port, dispatch::Drawing drawing,
                  const std::vector<std::string>& allowed_hosts, const std::string& listen) {
  // A client that hangs up must not end the process (the entry point does
  // the same; a server embedded elsewhere needs it too).
  std::signal(SIGPIPE, SIG_IGN);
  LiveServer& live = live_server();

  // Another loopback address is still this machine: no token, no warning.
  const bool elsewhere = !listen.empty() && listen.rfind("127.", 0) != 0 && listen != "::1";
  AccessPolicy policy{allowed_hosts, ""};
  if (elsewhere) policy.token = make_run_token();
  auto loop = RequestLoop::bind(port, policy, listen);
  if (!loop) return Error(loop.error());  // nothing has started
  std::fprintf(stderr, "[vexo-schematic] serving on http://127.0.0.1:%u\n", unsigned{port});
  if (elsewhere) {
    const std::string line = listen_warning(listen, port, policy.token);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  std::fflush(stderr);
  BackgroundWork background(*live.enrichment, port);

  const SheetLoader load = [&live, drawing](const std::string& name, std::string_view text) {
    load_into(live, name, text, drawing);
  };
  (*loop)->run(
      [&](const IncomingRequest& r) {
        return route_request(live, load, r.method, r.target, r.body);
      },
      // A drawing may take seconds: it runs off the serving thread.
      [&live](const IncomingRequest& r) { return draws_sheet(live, r.method, r.target); });
  background.stop();
  send_port_forward(unregister_body(port));
  return Status::Ok();
}

}  // namespace vexo::server
