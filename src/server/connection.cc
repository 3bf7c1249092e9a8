#include "server/connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vexo::server {
namespace {

constexpr size_t kReadChunk = 16384;
// Longer request lines are left to the library, which refuses them (414).
constexpr size_t kMaxRequestLine = 8192 + 2;

bool known_to_parser(std::string_view method) {
  for (std::string_view m : {"GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE",
                             "PATCH", "PRI"})
    if (method == m) return true;
  return false;
}

// True for a request that declares a body the routes never read: only the
// methods answered by content handlers have theirs consumed.
bool carries_unread_body(const httplib::Request& req) {
  if (req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
      req.method == "DELETE")
    return false;
  const std::string length = req.get_header_value("Content-Length");
  return (!length.empty() && length != "0") || req.has_header("Transfer-Encoding");
}

int to_ms(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

// True when `fd` is ready for `events` within `ms`.
bool wait_ready(int fd, short events, int ms) {
  pollfd pfd{fd, events, 0};
  int n;
  do {
    n = poll(&pfd, 1, ms);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                      : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                  NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(serv);
  }
}

// A buffered stream over one accepted socket, with the library's read and
// write time limits. Before each request the next line is taken whole and
// made acceptable to the parser (parser_safe_request_line).
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, int read_ms, int write_ms)
      : fd_(fd), read_ms_(read_ms), write_ms_(write_ms) {}

  // Waits up to `ms` for the start of another request, giving up early once
  // `stopping` says the server is shutting down.
  template <class Stopping>
  bool wait_for_request(int ms, const Stopping& stopping) {
    constexpr int kSliceMs = 50;
    for (int waited = 0; waited < ms && !stopping(); waited += kSliceMs)
      if (pos_ < buf_.size() || wait_ready(fd_, POLLIN, std::min(kSliceMs, ms - waited))) return true;
    return false;
  }

  // The next bytes read begin a request line; returns the target as sent
  // (empty when the line could not be taken apart).
  std::string take_request_line() {
    std::string target;
    size_t nl;
    while ((nl = buf_.find('\n', pos_)) == std::string::npos && buf_.size() - pos_ < kMaxRequestLine)
      if (!fill()) return target;
    if (nl == std::string::npos) return target;
    const std::string line = buf_.substr(pos_, nl + 1 - pos_);
    buf_ = parser_safe_request_line(line, target) + buf_.substr(nl + 1);
    pos_ = 0;
    return target;
  }

  bool is_readable() const override {
    return pos_ < buf_.size() || wait_ready(fd_, POLLIN, read_ms_);
  }
  bool is_writable() const override { return wait_ready(fd_, POLLOUT, write_ms_); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ >= buf_.size()) {
      if (size >= kReadChunk) return receive(ptr, size);
      if (!fill()) return eof_ ? 0 : -1;
    }
    const size_t n = std::min(size, buf_.size() - pos_);
    std::memcpy(ptr, buf_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!wait_ready(fd_, POLLOUT, write_ms_)) return -1;
    ssize_t n;
    do {
      n = send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(fd_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(fd_, false, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  // Reads directly into `ptr`: -1 on timeout or error, 0 at end of stream.
  ssize_t receive(char* ptr, size_t size) {
    if (!wait_ready(fd_, POLLIN, read_ms_)) return -1;
    ssize_t n;
    do {
      n = recv(fd_, ptr, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n == 0) eof_ = true;
    return n;
  }

  // Appends what the socket has to the buffer (dropping what was consumed);
  // false on timeout, error or end of stream.
  bool fill() {
    char chunk[kReadChunk];
    const ssize_t n = receive(chunk, sizeof chunk);
    if (n <= 0) return false;
    buf_.erase(0, pos_);
    pos_ = 0;
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  const int fd_;
  const int read_ms_;
  const int write_ms_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
};

}  // namespace

std::string parser_safe_request_line(std::string_view line, std::string& target) {
  target.clear();
  if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n") return std::string(line);
  const std::string_view content = line.substr(0, line.size() - 2);
  const size_t sp1 = content.find(' ');
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : content.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || content.find(' ', sp2 + 1) != std::string_view::npos ||
      sp1 == 0 || sp2 == sp1 + 1 || sp2 + 1 == content.size())
    return std::string(line);
  const std::string_view method = content.substr(0, sp1);
  const std::string_view sent = content.substr(sp1 + 1, sp2 - sp1 - 1);

  std::string out(known_to_parser(method) ? method : "DELETE");
  out += ' ';
  bool seen_query = false;
  for (char c : sent) {
    if (c == '#' || (c == '?' && seen_query)) {
      out += c == '#' ? "%23" : "%3F";
    } else {
      seen_query = seen_query || c == '?';
      out += c;
    }
  }
  out += content.substr(sp2);
  out += "\r\n";
  target = std::string(sent);
  return out;
}

bool RawTargetServer::process_and_close_socket(socket_t sock) {
  ConnectionStream stream(sock, to_ms(read_timeout_sec_, read_timeout_usec_),
                          to_ms(write_timeout_sec_, write_timeout_usec_));
  const int keep_alive_ms = to_ms(keep_alive_timeout_sec_, 0);
  const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
  for (size_t left = keep_alive_max_count_;
       left > 0 && stream.wait_for_request(keep_alive_ms, stopping); --left) {
    const std::string target = stream.take_request_line();
    bool closed = false;
    bool unread_body = false;
    const bool ok = process_request(stream, left == 1, closed, [&](httplib::Request& req) {
      if (!target.empty()) req.target = target;
      unread_body = carries_unread_body(req);
    });
    // The body of a GET (say) is never read, so what follows it on this
    // connection cannot be parsed: close it once the answer is out.
    if (!ok || closed || unread_body) break;
  }
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return true;
}

}  // namespace vexo::server
