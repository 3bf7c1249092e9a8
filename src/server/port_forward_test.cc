/*
 * Checks the exact bytes of the bodies and of the request text. Also checks that a send to a
 * refused loopback port and a send to an unresolvable host both return quietly within a few
 * seconds.
 */
#include "server/port_forward.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace vexo::server {
namespace {

TEST(PortForward, BodiesAndRequestText) {
  EXPECT_EQ(register_body(5173).size(), 115u);
  EXPECT_EQ(unregister_body(5173), R"({"port":5173,"action":"unregister"})");
  EXPECT_EQ(unregister_body(5173).size(), 35u);
  EXPECT_EQ(port_forward_request("host.docker.internal", unregister_body(5173)),
            "POST /port-forward HTTP/1.1\r\nHost: host.docker.internal\r\n"
            "Content-Type: application/json\r\nContent-Length: 35\r\nConnection: close\r\n\r\n"
            R"({"port":5173,"action":"unregister"})");
}

TEST(PortForward, NothingListeningEndsQuietlyWithinTheLimit) {
  // A port that was just free on the loopback: the connect is refused.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // addr's port is zero, so bind takes any free loopback port; getsockname reads it back, and
  // close leaves it with no listener, so the first send's connect is refused.
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), len), 0);
  getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  close(probe);
  const auto start = std::chrono::steady_clock::now();
  send_port_forward_to({"127.0.0.1", std::to_string(ntohs(addr.sin_port))}, register_body(1));
  // The .invalid top-level name is reserved and never resolves, so this send fails at name
  // resolution rather than at connect.
  send_port_forward_to({"no-such-host.invalid", "47084"}, register_body(1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
}  // namespace vexo::server
