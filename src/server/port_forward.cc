/*
 * Builds and sends the messages that register the server's port with a forwarder on the container
 * host, or withdraw it. port_forward_endpoint picks the target, register_body or unregister_body
 * builds the JSON, and port_forward_request wraps it in a complete HTTP/1.1 POST.
 * send_port_forward_to hands that text to the HTTP client with its time limits and discards the
 * result.
 */
#include "server/port_forward.h"

#include <cstdlib>

#include "http_client/http_client.h"

namespace vexo::server {

PortForwardEndpoint port_forward_endpoint() {
  const char* hook = std::getenv(kPortForwardOverrideEnv);
  if (hook != nullptr) {
    const std::string_view text(hook);
    // rfind takes the last colon, so "::1:9000" gives host "::1" and port "9000"; a colon at
    // position 0, or no colon at all, falls back to the default endpoint.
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
  // Every failure is silent: outside a container nobody listens.
  (void)http_client::send_and_close(endpoint.host, endpoint.port,
                                    port_forward_request(endpoint.host, body),
                                    kPortForwardLimitMs, kPortForwardLimitMs);
}

void send_port_forward(std::string_view body) {
  send_port_forward_to(port_forward_endpoint(), body);
}

}  // namespace vexo::server
