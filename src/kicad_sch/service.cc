// The render-service client: posts a schematic to the KiCad render service
// and hands back the SVG it draws.
//
// The service's answer is outside input: its size is bounded, it must be
// valid UTF-8 and contain a drawing, and redirects may only lead to http or
// https. Names under the reserved ".invalid" domain are refused without a
// network round trip, so the built-in default address fails at once.

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "kicad_sch/kicad_sch.h"
#include "sheet/text.h"

namespace vexo::kicad_sch {
namespace {

constexpr std::string_view kExportPath = "/kicad/sch/export/svg";
constexpr std::string_view kErrorPrefix = "service-kicad sch export: ";

// Initialises libcurl once per process. The entry point normally did so
// already; the call is reference counted, and the function-local static makes
// a late first use safe.
bool ensure_curl_initialised() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code == CURLE_OK;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, CurlDeleter>;
using UrlHandle = std::unique_ptr<CURLU, CurlDeleter>;

// The answer being received, and whether it outgrew its bound.
struct AnswerSink {
  size_t max_bytes = 0;
  std::string body;
  bool too_large = false;
};

size_t append_answer(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<AnswerSink*>(user);
  const size_t bytes = size * count;
  if (bytes > sink->max_bytes - sink->body.size()) {
    sink->too_large = true;
    return 0;  // makes libcurl abort the transfer
  }
  sink->body.append(data, bytes);
  return bytes;
}

// The host of `url` in lower case; empty when the address does not parse.
std::string host_of(const std::string& url) {
  UrlHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return {};
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr)
    return {};
  std::string out(host);
  curl_free(host);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Names in the reserved "invalid" domain never resolve; asking a resolver
// would only cost time (seconds when no DNS server answers).
bool is_reserved_invalid_host(std::string host) {
  if (!host.empty() && host.back() == '.') host.pop_back();
  constexpr std::string_view kSuffix = ".invalid";
  return host == "invalid" ||
         (host.size() > kSuffix.size() && host.ends_with(kSuffix));
}

void set_request_options(CURL* curl, const std::string& url, std::string_view text,
                         const curl_slist* headers, long timeout_ms, AnswerSink* sink) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Zero would mean "no limit" to libcurl; every request stays bounded.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms > 0 ? timeout_ms : 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // A null pointer would make libcurl read the body from stdin instead.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.empty() ? "" : text.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // A declared length over the bound fails before any byte is stored (zero
  // would mean "no limit" here; the write callback enforces it anyway).
  if (sink->max_bytes > 0)
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink->max_bytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_answer);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink);
}

Error export_error(std::string_view description) {
  return Error(std::string(kErrorPrefix) + std::string(description));
}

// Performs the POST; the answer body on a status below 400.
Result<std::string> post_schematic(const std::string& url, std::string_view text,
                                   const ServiceConfig& config) {
  if (!ensure_curl_initialised()) return export_error("the HTTP client failed to start");
  CurlHandle curl(curl_easy_init());
  if (!curl) return export_error("the HTTP client failed to start");
  // An empty "Expect:" stops libcurl from waiting for "100 Continue" on
  // large bodies.
  HeaderList headers(curl_slist_append(nullptr, "Content-Type: application/octet-stream"));
  if (!headers || !curl_slist_append(headers.get(), "Expect:"))
    return export_error("out of memory");

  AnswerSink sink;
  sink.max_bytes = config.max_answer_bytes;
  set_request_options(curl.get(), url, text, headers.get(), config.timeout_ms, &sink);
  const CURLcode code = curl_easy_perform(curl.get());
  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return export_error("the answer exceeds the size limit");
  if (code != CURLE_OK) return export_error(curl_easy_strerror(code));
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) return export_error("HTTP status " + std::to_string(status));
  return std::move(sink.body);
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
