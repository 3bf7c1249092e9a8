// The render-service client: posts a schematic to the KiCad render service
// and hands back the SVG it draws.
//
// The service's answer is outside input: its size is bounded, it must be
// valid UTF-8 and contain a drawing, and redirects may only lead to http or
// https. Names under the reserved ".invalid" domain are refused without a
// network round trip, so the built-in default address fails at once.

#include <cstdlib>
#include <string>

#include "http_client/http_client.h"
#include "kicad_sch/kicad_sch.h"
#include "sheet/text.h"

namespace vexo::kicad_sch {
namespace {

constexpr std::string_view kExportPath = "/kicad/sch/export/svg";
constexpr std::string_view kErrorPrefix = "service-kicad sch export: ";

// The host of an address "scheme://[user@]host[:port][/...]" in lower case,
// without a trailing dot; empty when there is no "://". Only used to spot
// the reserved domain early, so an address it misreads merely goes to the
// client, which fails on it in its own way.
std::string host_of(std::string_view url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (!rest.starts_with('[')) rest = rest.substr(0, rest.find(':'));
  std::string host(rest);
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

// Names in the reserved "invalid" domain never resolve; asking a resolver
// would only cost time (seconds when no DNS server answers), and loading
// the HTTP client costs more than the rest of a small render.
bool is_reserved_invalid_host(const std::string& host) {
  constexpr std::string_view kSuffix = ".invalid";
  return host == "invalid" || (host.size() > kSuffix.size() && host.ends_with(kSuffix));
}

Error export_error(std::string_view description) {
  return Error(std::string(kErrorPrefix) + std::string(description));
}

// Performs the POST; the answer body on a status below 400.
Result<std::string> post_schematic(const std::string& url, std::string_view text,
                                   const ServiceConfig& config) {
  http_client::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {"Content-Type: application/octet-stream"};
  request.body = text;
  request.timeout_ms = config.timeout_ms;
  request.max_answer_bytes = config.max_answer_bytes;
  request.follow_redirects = true;
  Result<http_client::Answer> answer = http_client::send(request);
  if (!answer.ok()) return export_error(answer.error());
  if (answer->status >= 400) return export_error("HTTP status " + std::to_string(answer->status));
  return std::move(answer->body);
}

}  // namespace

ServiceConfig service_config_from_env() {
  ServiceConfig config;
  const char* value = std::getenv("KICAD_SERVICE_API");
  if (value != nullptr && sheet::is_valid_utf8(value))
    config.base = value;
  else
    config.base = std::string(kDefaultKicadServiceApi);
  while (!config.base.empty() && config.base.back() == '/') config.base.pop_back();
  return config;
}

Result<std::string> fetch_service_drawing(std::string_view text, const ServiceConfig& config) {
  std::string base = config.base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string url = base + std::string(kExportPath);
  const std::string host = host_of(url);
  if (is_reserved_invalid_host(host)) return export_error("Could not resolve host: " + host);

  Result<std::string> answer = post_schematic(url, text, config);
  if (!answer.ok()) return answer;
  if (!sheet::is_valid_utf8(*answer)) return export_error("the answer is not valid UTF-8");
  if (answer->find("<path") == std::string::npos)
    return Error("service-kicad returned an empty sheet");
  return answer;
}

}  // namespace vexo::kicad_sch
