// The program's one HTTP client: the render-service export, the `ui` and
// `health` commands and the port-forward registration all talk through it.
//
// It runs on libcurl, which is loaded with dlopen on the first request and
// never before: libcurl drags in some thirty libraries (TLS, Kerberos, LDAP),
// and a `render`, `embed` or `--help` that never talks HTTP must not pay for
// loading them. When the library cannot be loaded every request fails with a
// message saying so. Safe to call from several threads at once; every
// request is bounded in time and in the size of what it keeps.

#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/result.h"

namespace vexo::http_client {

// One request and its limits.
struct Request {
  std::string method = "GET";        // "GET" or "POST"
  std::string url;                   // http or https only
  std::vector<std::string> headers;  // "Name: value" lines, sent as given
  std::string_view body;             // POST only; sent as given
  long connect_timeout_ms = 0;       // 0: only the whole-request limit applies
  long timeout_ms = 30000;           // bounds the whole exchange; never unlimited
  // A longer answer body fails the request instead of filling memory.
  size_t max_answer_bytes = size_t{16} << 20;
  bool follow_redirects = false;     // to http or https only, at most 10
  // Proxies named by the environment are skipped: the loopback servers this
  // program talks to are never behind one.
  bool direct = false;
};

// What came back: any status the server sent (4xx and 5xx included).
struct Answer {
  long status = 0;
  std::string body;
};

// Error text when the answer outgrows Request::max_answer_bytes.
inline constexpr std::string_view kAnswerTooLarge = "the answer exceeds the size limit";

// Performs `request`. Errors carry the client's description of what failed
// (no such host, refused, timed out, kAnswerTooLarge, the client missing).
Result<Answer> send(const Request& request);

// Connects to host:port (the connect and name resolution bounded by
// `connect_ms`), writes `bytes` within `write_ms` and closes without reading
// anything. For a hand-written request whose answer nobody reads.
Status send_and_close(std::string_view host, std::string_view port, std::string_view bytes,
                      long connect_ms, long write_ms);

}  // namespace vexo::http_client
