#include "http_client/http_client.h"

#include <poll.h>

#include <chrono>
#include <memory>

#include "http_client/curl_library.h"

namespace vexo::http_client {
namespace {

constexpr std::string_view kNoClient = "the HTTP client library (libcurl) is not available";

// Owns one easy handle and one header list, released through the library
// they came from.
class Transfer {
 public:
  explicit Transfer(const CurlLibrary& lib) : lib_(lib), curl_(lib.easy_init()) {}
  ~Transfer() {
    if (headers_ != nullptr) lib_.slist_free_all(headers_);
    if (curl_ != nullptr) lib_.easy_cleanup(curl_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* get() const { return curl_; }
  // False when out of memory.
  bool add_header(const std::string& line) {
    curl_slist* grown = lib_.slist_append(headers_, line.c_str());
    if (grown == nullptr) return false;
    headers_ = grown;
    return true;
  }
  curl_slist* headers() const { return headers_; }

 private:
  const CurlLibrary& lib_;
  CURL* curl_;
  curl_slist* headers_ = nullptr;
};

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

// Zero means "no limit" to libcurl; every limit given here stays a limit.
long at_least_one(long ms) { return ms > 0 ? ms : 1L; }

void set_common_options(const CurlLibrary& lib, CURL* curl, const std::string& url,
                        long connect_ms, bool direct) {
  lib.easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Time limits by signal would disturb the other threads of the process.
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  if (connect_ms > 0) lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
  if (direct) lib.easy_setopt(curl, CURLOPT_NOPROXY, "*");
}

void set_request_options(const CurlLibrary& lib, Transfer& transfer, const Request& request,
                         AnswerSink* sink) {
  CURL* curl = transfer.get();
  set_common_options(lib, curl, request.url, request.connect_timeout_ms, request.direct);
  lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS, at_least_one(request.timeout_ms));
  if (request.follow_redirects) {
    lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  }
  if (request.method == "POST") {
    lib.easy_setopt(curl, CURLOPT_POST, 1L);
    // A null pointer would make libcurl read the body from stdin instead.
    lib.easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
    lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                    static_cast<curl_off_t>(request.body.size()));
  }
  lib.easy_setopt(curl, CURLOPT_HTTPHEADER, transfer.headers());
  // A declared length over the bound fails before any byte is stored; the
  // write callback enforces it for answers of unknown length.
  lib.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                  static_cast<curl_off_t>(sink->max_bytes > 0 ? sink->max_bytes : 1));
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_answer);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, sink);
}

// Milliseconds left until `deadline`, at least 0.
int ms_left(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Writes all of `bytes` on a connected handle before `deadline`.
bool write_all(const CurlLibrary& lib, CURL* curl, std::string_view bytes,
               std::chrono::steady_clock::time_point deadline) {
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (lib.easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
      socket == CURL_SOCKET_BAD)
    return false;
  while (!bytes.empty()) {
    size_t sent = 0;
    const CURLcode code = lib.easy_send(curl, bytes.data(), bytes.size(), &sent);
    if (code == CURLE_AGAIN) {
      pollfd pfd{socket, POLLOUT, 0};
      if (poll(&pfd, 1, ms_left(deadline)) <= 0) return false;
      continue;
    }
    if (code != CURLE_OK) return false;
    bytes.remove_prefix(sent);
  }
  return true;
}

}  // namespace

Result<Answer> send(const Request& request) {
  const CurlLibrary* lib = curl_library();
  if (lib == nullptr) return Error(std::string(kNoClient));
  Transfer transfer(*lib);
  if (transfer.get() == nullptr) return Error(std::string(kNoClient));
  // An empty "Expect:" stops libcurl from waiting for "100 Continue" before
  // a large body.
  for (const std::string& line : request.headers)
    if (!transfer.add_header(line)) return Error("out of memory");
  if (!transfer.add_header("Expect:")) return Error("out of memory");

  AnswerSink sink;
  sink.max_bytes = request.max_answer_bytes;
  set_request_options(*lib, transfer, request, &sink);
  const CURLcode code = lib->easy_perform(transfer.get());
  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) return Error(std::string(kAnswerTooLarge));
  if (code != CURLE_OK) return Error(lib->easy_strerror(code));
  Answer answer;
  lib->easy_getinfo(transfer.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(sink.body);
  return answer;
}

Status send_and_close(std::string_view host, std::string_view port, std::string_view bytes,
                      long connect_ms, long write_ms) {
  const CurlLibrary* lib = curl_library();
  if (lib == nullptr) return Error(std::string(kNoClient));
  Transfer transfer(*lib);
  if (transfer.get() == nullptr) return Error(std::string(kNoClient));
  const bool ipv6_literal = host.find(':') != std::string_view::npos;
  const std::string url = "http://" + std::string(ipv6_literal ? "[" : "") + std::string(host) +
                          (ipv6_literal ? "]" : "") + ":" + std::string(port) + "/";
  set_common_options(*lib, transfer.get(), url, at_least_one(connect_ms), /*direct=*/true);
  // Connect only: libcurl resolves and connects, the bytes are ours.
  lib->easy_setopt(transfer.get(), CURLOPT_CONNECT_ONLY, 1L);
  const CURLcode code = lib->easy_perform(transfer.get());
  if (code != CURLE_OK) return Error(lib->easy_strerror(code));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(write_ms);
  if (!write_all(*lib, transfer.get(), bytes, deadline)) return Error("write failed");
  return Status::Ok();
}

}  // namespace vexo::http_client
