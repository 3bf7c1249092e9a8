#include "server/port_forward.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vexo::server {
namespace {

// Closes the descriptor when the attempt ends, however it ends.
struct SocketGuard {
  int fd;
  ~SocketGuard() {
    if (fd >= 0) close(fd);
  }
};

// Connects `fd` (non-blocking) within kPortForwardLimitMs; true on success.
bool connect_within_limit(int fd, const addrinfo& address) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd pfd{fd, POLLOUT, 0};
    int ready;
    do {
      ready = poll(&pfd, 1, kPortForwardLimitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return false;
  }
  return fcntl(fd, F_SETFL, flags) == 0;
}

void write_all(int fd, std::string_view text) {
  timeval limit{0, kPortForwardLimitMs * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  while (!text.empty()) {
    const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

PortForwardEndpoint port_forward_endpoint() {
  const char* hook = std::getenv(kPortForwardOverrideEnv);
  if (hook != nullptr) {
    const std::string_view text(hook);
    const size_t colon = text.rfind(':');
    if (colon != std::string_view::npos && colon > 0)
      return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
  }
  return {std::string(kContainerHostAlias), std::string(kPortForwardPort)};
}

std::string register_body(uint16_t port) {
  return "{\"port\":" + std::to_string(port) +
         ",\"action\":\"register\",\"name\":\"vexo-schematic\","
         "\"reason\":\"Interactive schematic view\",\"expose\":\"internal\"}";
}

std::string unregister_body(uint16_t port) {
  return "{\"port\":" + std::to_string(port) + ",\"action\":\"unregister\"}";
}

std::string port_forward_request(std::string_view host, std::string_view body) {
  std::string out = "POST /port-forward HTTP/1.1\r\nHost: ";
  out += host;
  out += "\r\nContent-Type: application/json\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

void send_port_forward_to(const PortForwardEndpoint& endpoint, std::string_view body) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found) != 0 ||
      found == nullptr)
    return;
  const addrinfo first = *found;
  SocketGuard sock{socket(first.ai_family, first.ai_socktype | SOCK_CLOEXEC, first.ai_protocol)};
  const bool connected = sock.fd >= 0 && connect_within_limit(sock.fd, first);
  freeaddrinfo(found);
  if (connected) write_all(sock.fd, port_forward_request(endpoint.host, body));
}

void send_port_forward(std::string_view body) {
  send_port_forward_to(port_forward_endpoint(), body);
}

}  // namespace vexo::server
