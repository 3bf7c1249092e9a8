/*
 * Tests the HTTP client against a throwaway loopback server on its own thread, which records the
 * raw request bytes. Each test can then check both what the client returned and what actually went
 * over the wire. send_and_close is checked for sending exactly the given bytes without waiting;
 * send is checked over a table of answers and limits, and against a closed port.
 */
#include "http_client/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace vexo::http_client {
namespace {

// A loopback listener that takes one connection, records what arrives and
// sends `answer` once the request head (and its Content-Length body) is in;
// with no answer it reads until the client closes.
class OneShotServer {
 public:
  // Port 0, left in the zeroed address, lets the kernel pick a free port, and getsockname reads
  // back the one chosen, so tests never collide on a fixed port.
  explicit OneShotServer(std::optional<std::string> answer) : answer_(std::move(answer)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 1);
    thread_ = std::thread([this] { serve(); });
  }
  // On Linux, shutting the listening socket down makes an accept that no client ever reached
  // return with an error, so the join that follows cannot hang.
  ~OneShotServer() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  std::string port() const { return std::to_string(port_); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + port() + path; }
  // Everything received; valid once the exchange is over (join by scope).
  std::string received() {
    // Joining waits for serve to finish; a no-op thread then takes its place so the destructor
    // still has a joinable thread to join.
    thread_.join();
    thread_ = std::thread([] {});
    return received_;
  }

 private:
  // Example: a head ending at offset 40 with "Content-Length: 7" is complete once 40 + 4 + 7 = 51
  // bytes are in; a Content-Length that appears only after the blank line belongs to the body and
  // is ignored.
  bool request_complete() const {
    const size_t head_end = received_.find("\r\n\r\n");
    if (head_end == std::string::npos) return false;
    const size_t length_at = received_.find("Content-Length: ");
    if (length_at == std::string::npos || length_at > head_end) return true;
    return received_.size() >= head_end + 4 + std::stoul(received_.substr(length_at + 16));
  }
  // The completeness check runs before each read, so a server with an answer never blocks on a
  // client that has finished sending; a server without one reads until the client closes and read
  // returns 0.
  void serve() {
    const int conn = accept(fd_, nullptr, nullptr);
    if (conn < 0) return;
    char buf[4096];
    for (;;) {
      if (answer_ && request_complete()) break;
      const ssize_t n = read(conn, buf, sizeof buf);
      if (n <= 0) break;
      received_.append(buf, static_cast<size_t>(n));
    }
    if (answer_) {
      (void)!write(conn, answer_->data(), answer_->size());
    }
    close(conn);
  }

  std::optional<std::string> answer_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::string received_;
  std::thread thread_;
};

TEST(SendAndClose, WritesTheBytesAsGivenAndNeverWaitsForAnAnswer) {
  // The listener never answers: a client that waited for an answer would
  // time out and report a failure instead of closing.
  OneShotServer listener(std::nullopt);
  const std::string bytes = "POST /port-forward HTTP/1.1\r\nHost: h\r\n\r\n{\"port\":1}";
  EXPECT_TRUE(send_and_close("127.0.0.1", listener.port(), bytes, 800, 800).ok());
  EXPECT_EQ(listener.received(), bytes);
}

TEST(Send, StatusBodyAndLimits) {
  struct Case {
    const char* name;
    std::optional<std::string> answer;  // none: the server never answers
    size_t max_answer_bytes;
    std::optional<long> status;         // none: the request fails
    std::string body_or_error;
  };
  // The declared length 5 over a bound of 4 is refused up front. With no length and Connection:
  // close, the body arrives unannounced and the write callback trips on it. The silent case relies
  // on the 500 ms timeout.
  const Case cases[] = {
      {"success", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 5, 200, "hello"},
      {"error status is an answer", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnop", 64,
       404, "nop"},
      {"declared length over the bound", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 4,
       std::nullopt, std::string(kAnswerTooLarge)},
      {"undeclared length over the bound", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello", 4,
       std::nullopt, std::string(kAnswerTooLarge)},
      {"silent server", std::nullopt, 64, std::nullopt, "Timeout was reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneShotServer server(c.answer);
    Request request;
    request.method = "POST";
    request.url = server.url("/p?q=1");
    request.headers = {"Content-Type: application/json"};
    request.body = "{\"a\":1}";
    request.timeout_ms = 500;
    request.max_answer_bytes = c.max_answer_bytes;
    request.direct = true;
    Result<Answer> answer = send(request);
    ASSERT_EQ(answer.ok(), c.status.has_value()) << (answer.ok() ? "" : answer.error());
    if (answer.ok()) {
      EXPECT_EQ(answer->status, *c.status);
      EXPECT_EQ(answer->body, c.body_or_error);
    } else {
      EXPECT_EQ(answer.error(), c.body_or_error);
    }
    // This runs after send has returned and the client has closed its connection, so even the
    // silent server's reading loop has ended.
    const std::string sent = server.received();
    EXPECT_EQ(sent.rfind("POST /p?q=1 HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_NE(sent.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    EXPECT_EQ(sent.find("Expect:"), std::string::npos);  // no wait for "100 Continue"
    EXPECT_TRUE(sent.ends_with("\r\n\r\n{\"a\":1}")) << sent;
  }
}

TEST(Send, RefusedConnectionIsAnError) {
  // The server is destroyed at once, closing its listener, so its port should refuse the
  // connection that follows.
  std::string port;
  { port = OneShotServer(std::nullopt).port(); }
  Request request;
  request.url = "http://127.0.0.1:" + port + "/version";
  request.direct = true;
  Result<Answer> answer = send(request);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Couldn't connect to server");
}

}  // namespace
}  // namespace vexo::http_client
