// The wire contract of the live server: which request gets which answer.
//
// route_request is pure dispatch over a complete request (method, target as
// received, body already read); it runs on the serve thread, one request at
// a time, and never waits for an enrichment lookup. The HTTP plumbing around
// it lives in http_loop.h.

#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "server/live_state.h"

namespace vexo::server {

// One response: status, the single Content-Type header, and the body.
struct HttpReply {
  int status = 200;
  std::string content_type;
  std::string body;
  // Sent instead of `body` when set: a large answer shared, not copied.
  std::shared_ptr<const std::string> shared_body = nullptr;
};

// The reply, and whether the serve loop ends once it has been sent.
struct RouteOutcome {
  HttpReply reply;
  bool stop = false;
};

// Loads a posted schematic text as the sheet on show (load_sheet).
using SheetLoader = std::function<void(const std::string& name, std::string_view text)>;

// Answers one request. `body` is the raw POST body (GET bodies are never
// read); one that is not valid UTF-8 counts as empty.
RouteOutcome route_request(LiveServer& live, const SheetLoader& load, std::string_view method,
                           std::string_view target, std::string_view body);

// Whether answering `target` (as received) may draw a sheet, which can take
// seconds: a posted "/load", or "/state?sheet=NAME" or "/design?sheet=NAME"
// of a design instance not drawn yet. The serving thread must not wait for
// those.
bool draws_sheet(const LiveServer& live, std::string_view method, std::string_view target);

// The "/enrich" query: "+" is a space, "%" and two hex digits a byte, any
// other "%" itself; the bytes are read as UTF-8 with invalid sequences
// replaced.
std::string decode_query_value(std::string_view value);

struct EnrichQuery {
  std::string mpn;
  std::string lcsc;
};

// mpn and lcsc from a query text (the part after the first "?"); later pairs
// replace earlier ones, a missing key is empty.
EnrichQuery parse_enrich_query(std::string_view query);

// A JSON body as one value, or a discarded value when it does not parse or
// nests deeper than the writer can safely re-serialise.
nlohmann::json parse_body_json(std::string_view body);

}  // namespace vexo::server
