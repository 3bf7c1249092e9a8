// libFuzzer target: arbitrary bytes as what one client sends on one
// connection, through the request parser, the access policy and the routes,
// to the answers' wire form. The first byte sets the size of the pieces the
// rest arrives in, so that every split of a request head or body is tried;
// its top bit makes the client a peer from another machine, which must show
// the token. Bodies share a small budget, so that the refusal of a body that
// does not fit is tried too, and loads are handed back unanswered and
// completed, as the server runs them on a thread of their own.
// Loads are stored as sent instead of rendered (the readers have fuzz
// targets of their own) and lookups answer at once without running tools.
// No input may crash, trip a sanitizer, or give an answer that is not a
// status line, and nothing is answered after a refusal.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server/exchange.h"
#include "server/routes.h"

namespace {

using namespace vexo::server;

// No tool ever runs here: lookups are queued but no worker is started.
std::string no_data(const std::string&, const std::string&, vexo::enrich::ToolGroup&) {
  return "{\"error\":\"no data\"}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const AccessPolicy policy{{"viewer.lan"}, "t0k"};
  LiveServer live{{}, {}, {}, std::make_shared<Enrichment>(no_data), {}};
  live.enrichment->reset();
  const SheetLoader load = [&live](const std::string& name, std::string_view text) {
    live.sheet.replace(name, std::string(text), "{}");
  };
  const RequestHandler handle = [&](const IncomingRequest& r) {
    return route_request(live, load, r.method, r.target, r.body);
  };
  BodyBudget bodies(size_t{64} << 10);
  ExchangeSetup setup;
  setup.bodies = &bodies;
  setup.peer_on_loopback = (data[0] & 0x80) == 0;
  setup.run_elsewhere = [](const IncomingRequest& r) { return r.target.rfind("/load", 0) == 0; };
  setup.frame_policy = frame_ancestors(policy);
  Exchange exchange(policy, handle, setup);

  const size_t piece = (data[0] & 0x7F) == 0 ? size : (data[0] & 0x7F);
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size_t left = size - 1;
  while (left > 0 && !exchange.finished()) {
    const size_t n = std::min(piece, left);
    auto room = exchange.prepare(n);
    std::memcpy(room.data(), bytes, n);
    exchange.commit(n);
    bytes += n;
    left -= n;
    while (auto answer = exchange.next()) {
      if (answer->deferred) {
        RouteOutcome outcome = handle(*answer->deferred);
        *answer = exchange.complete(std::move(*answer), std::move(outcome));
        if (answer->deferred || answer->body_hold.held() != 0) std::abort();
      }
      const std::string wire = wire_form(*answer);
      if (wire.rfind("HTTP/1.", 0) != 0) std::abort();
      if (answer->close != exchange.finished()) std::abort();
    }
  }
  // Nothing but a body still arriving holds any of the budget.
  if (exchange.waiting() != Waiting::kBody && bodies.in_use() != 0) std::abort();
  return 0;
}
