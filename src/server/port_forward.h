// Announcing the live server's port to the container host, so the host can
// forward it, and withdrawing the announcement at shutdown.
//
// One hand-written HTTP/1.1 request, sent through the program's HTTP client
// on a connection of its own whose answer is never read. Outside a container
// it goes nowhere; every failure is silent.

#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vexo::server {

// The name under which a container reaches the machine it runs on.
inline constexpr std::string_view kContainerHostAlias = "host.docker.internal";
inline constexpr std::string_view kPortForwardPort = "47084";
inline constexpr int kPortForwardLimitMs = 800;  // for the connect and for the write

// Test hook: VEXO_TEST_PORT_FORWARD=HOST:PORT sends the requests there
// instead of the container host. Only the test suite sets it.
inline constexpr const char* kPortForwardOverrideEnv = "VEXO_TEST_PORT_FORWARD";

struct PortForwardEndpoint {
  std::string host;
  std::string port;
};

// The container host endpoint, or the test hook's when it is set and holds
// a ":" (the last one separates the port).
PortForwardEndpoint port_forward_endpoint();

// {"port":P,"action":"register","name":"vexo-schematic",...} in its fixed
// key order.
std::string register_body(uint16_t port);
// {"port":P,"action":"unregister"}
std::string unregister_body(uint16_t port);

// The whole request text for `body`, "Host: " naming `host`.
std::string port_forward_request(std::string_view host, std::string_view body);

// Sends `body` to the endpoint: 800 ms to resolve and connect, 800 ms to
// write, nothing read back, every failure ignored.
void send_port_forward(std::string_view body);
void send_port_forward_to(const PortForwardEndpoint& endpoint, std::string_view body);

}  // namespace vexo::server
