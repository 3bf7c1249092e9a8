// ui and health: the client commands that talk to a running serve process
// on this machine. They always succeed; what happened is in their printed
// lines.

#include <cstdio>
#include <optional>

#include "http_client/http_client.h"
#include "main/commands.h"
#include "sheet/json.h"
#include "sheet/text.h"

namespace vexo::cli {
namespace {

// A server that accepts but never answers must still end in the error
// lines. The server answers one request at a time, so the whole-request
// limit leaves room for a load that waits on the render service (30 s at
// most).
constexpr long kConnectMs = 3000;
constexpr long kRequestMs = 38000;
// More than any answer of this program's server; a larger one is not it.
constexpr size_t kMaxAnswerBytes = size_t{1} << 20;

void print_line(const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string base_address(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

void print_start_hint(uint16_t port) {
  print_line("Hint: start it with `vexo-schematic serve --port " + std::to_string(port) + " &`");
}

// One request to the server on `port`; the answer when it came with a
// success status (below 400).
std::optional<std::string> ask_server(uint16_t port, std::string method, const std::string& path,
                                      std::string_view json_body) {
  http_client::Request request;
  request.method = std::move(method);
  request.url = base_address(port) + path;
  if (request.method == "POST") request.headers = {"Content-Type: application/json"};
  request.body = json_body;
  request.connect_timeout_ms = kConnectMs;
  request.timeout_ms = kRequestMs;
  request.max_answer_bytes = kMaxAnswerBytes;
  request.direct = true;
  Result<http_client::Answer> answer = http_client::send(request);
  if (!answer.ok() || answer->status >= 400) return std::nullopt;
  return std::move(answer->body);
}

struct UiRequest {
  std::string path;
  nlohmann::json body;
};

// The route and body for ACTION, or nothing when ACTION is not one of the
// five (compared exactly).
std::optional<UiRequest> ui_request(const std::string& action, const std::optional<std::string>& arg,
                                    const std::string& type) {
  if (action == "toast")
    return UiRequest{"/ui/toast", {{"message", arg.value_or("")}, {"type", type}}};
  if (action == "fit" || action == "clear") return UiRequest{"/ui/cmd", {{"action", action}}};
  if (action != "sheet" && action != "highlight") return std::nullopt;
  return UiRequest{"/ui/cmd", {{"action", action}, {"arg", arg.value_or("")}}};
}

}  // namespace

Status cmd_ui(const std::string& action, const std::optional<std::string>& arg,
              const std::string& type, uint16_t port) {
  const auto request = ui_request(action, arg, type);
  if (!request) {
    print_line("ERROR: unknown ui action '" + action + "'");
    print_line("Hint: use one of: toast <msg> | fit | sheet <file> | highlight <ref> | clear");
    return Status::Ok();
  }
  const std::string body = sheet::write_json(request->body);
  if (ask_server(port, "POST", request->path, body)) {
    print_line("OK: ui " + action + " sent to " + base_address(port));
  } else {
    print_line("ERROR: could not reach the viewer server on port " + std::to_string(port));
    print_start_hint(port);
  }
  return Status::Ok();
}

Status cmd_health(uint16_t port) {
  const std::optional<std::string> answer = ask_server(port, "GET", "/version", "");
  if (answer) {
    const std::string& body = *answer;
    const std::string text = sheet::is_valid_utf8(body) ? std::string(sheet::trim_unicode(body)) : "";
    print_line("OK: vexo-schematic healthy on port " + std::to_string(port) + " (" + text + ")");
  } else {
    print_line("ERROR: no vexo-schematic server responding on port " + std::to_string(port));
    print_start_hint(port);
  }
  return Status::Ok();
}

}  // namespace vexo::cli
