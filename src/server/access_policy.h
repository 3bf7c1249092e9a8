// Which requests the live server answers at all.
//
// The server's routes change state (toasts, commands, loads, shutdown,
// lookups), so a web page the user happens to visit must not be able to
// drive it, and a machine on the network must not either: not by a cross-site POST or form, not
// by an <img> pointing at a state-changing GET, and not through DNS
// rebinding, where a hostile name resolves to this machine. A request is
// answered only when
//  - its Host names this machine in a way no other site can claim: an IP
//    literal, "localhost", the container host alias, or a name the user
//    allowed (`serve --allow-host`); a request without Host (HTTP/1.0 tools)
//    cannot come from a browser and passes;
//  - its Origin, when sent, has the same host and port as its Host;
//  - a browser that marks it as sent from another site (Sec-Fetch-Site)
//    only asks for the viewer page itself, which may be opened from
//    anywhere (and framed only by the origins of frame_ancestors());
//  - a peer that is not on loopback (the server listens elsewhere only when
//    asked to, `serve --listen`) carries the run's token in the query.
// Programs that send no Origin (the `ui` and `health` commands, curl) are
// unaffected.

#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::server {

// The names a Host header may carry besides IP literals, "localhost" and
// the container host alias. Compared without regard to case.
struct AccessPolicy {
  std::vector<std::string> allowed_hosts;
  // Required ("?token=…") from peers not on loopback; empty refuses them all.
  std::string token = "";
};

// The parts of a request head the policy reads. A header sent more than once
// counts as unusable (the count is what tells).
struct RequestHead {
  std::string_view method;
  std::string_view target;  // as sent, query included
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> fetch_site;  // Sec-Fetch-Site
  bool repeated_guard_header = false;  // Host, Origin or Sec-Fetch-Site sent twice
  bool peer_on_loopback = true;        // the connection comes from this machine
};

// True when the request may reach the routes; false means 403 and nothing
// changes.
bool request_allowed(const AccessPolicy& policy, const RequestHead& head);

// The Content-Security-Policy of every answer: the page may be framed only
// by the server's own origin, the loopback names and the container host
// alias (any port), and the names the user allowed. IP literals other than
// loopback cannot be named this way; a host app reaching the server by such
// an address names it with --allow-host.
std::string frame_ancestors(const AccessPolicy& policy);

// A host and port as a Host header or an Origin names them: the host in
// lower case (an IPv6 literal keeps its brackets), the port when written.
struct HostPort {
  std::string host;
  std::optional<unsigned> port;
};

// "name", "name:port", "1.2.3.4:port", "[v6]:port"; nothing for anything
// else (empty host, a port that is not 1 to 5 digits up to 65535, stray
// characters, an unbracketed IPv6 address).
std::optional<HostPort> parse_host_port(std::string_view text);

}  // namespace vexo::server
