/*
 * Drives an Exchange without sockets through a Fixture that copies raw bytes in with prepare() and
 * commit(), pulls answers out with next(), and records every request its route sees. Each test
 * then checks the method, target and body the route got, the status and wire form of each answer,
 * and whether the connection closes. Some tests also check how much of a shared BodyBudget stays
 * held. Bytes must be committed before next() can answer them, and each Fixture gets its own
 * exchange.
 */
#include "server/exchange.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vexo::server {
namespace {

// An exchange whose routes record each request and answer 200 with the
// target; the target "/stop" asks the server to stop, "/page" answers a page.
struct Fixture {
  // Members start in declaration order. policy and handle come before exchange, which keeps
  // references to both, so they are built first and live as long as it does.
  explicit Fixture(ExchangeSetup setup = {}, AccessPolicy p = {})
      : policy(std::move(p)), exchange(policy, handle, std::move(setup)) {}
  AccessPolicy policy;
  std::vector<IncomingRequest> seen;
  // The lambda captures this, so a Fixture must stay where it was built. rfind with position 0
  // tests for a prefix, which makes "/page?token=..." count as a page; only the exact target
  // "/stop" asks the server to stop.
  RequestHandler handle = [this](const IncomingRequest& r) {
    seen.push_back(r);
    const bool page = r.target.rfind("/page", 0) == 0;
    const char* type = page ? "text/html; charset=utf-8" : "application/json";
    return RouteOutcome{HttpReply{200, type, "[" + r.target + "]"}, r.target == "/stop"};
  };
  Exchange exchange;

  void feed(std::string_view bytes) {
    // commit() must follow prepare() with no more than the size prepared; only the committed bytes
    // are visible to next().
    auto room = exchange.prepare(bytes.size());
    std::memcpy(room.data(), bytes.data(), bytes.size());
    exchange.commit(bytes.size());
  }
  // Every answer the bytes received so far give, in wire form.
  std::vector<std::string> answers(bool* closed = nullptr) {
    std::vector<std::string> out;
    // next() gives one answer per call, so this loop drains every request already complete. closed
    // ends up with the close flag of the last answer.
    while (auto a = exchange.next()) {
      out.push_back(wire_form(*a));
      if (closed) *closed = a->close;
    }
    return out;
  }
};

TEST(Exchange, RequestsReachTheRoutesAsSent) {
  Fixture f;
  // Eight pipelined requests in one read: a query with "?" and "#", an unknown method, a
  // lower-case method, and sized, chunked, length-less and non-POST bodies.
  f.feed("GET /enrich?mpn=a?b&lcsc=C1#top HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
         "BREW /pot HTTP/1.1\r\n\r\n"
         "head / HTTP/1.1\r\n\r\n"
         "POST /ui/toast HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"
         "POST /ui/toast HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"
         "POST /load HTTP/1.1\r\n\r\n"
         "PUT /load HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyz"
         "GET /version HTTP/1.1\r\n\r\n");
  // Eight answers show that the PUT body and the length-less POST kept the parser in step. Neither
  // was taken as the start of a request.
  EXPECT_EQ(f.answers().size(), 8u);
  std::vector<std::tuple<std::string, std::string, std::string>> got;
  for (const auto& r : f.seen) got.emplace_back(r.method, r.target, r.body);
  const std::vector<std::tuple<std::string, std::string, std::string>> want = {
      {"GET", "/enrich?mpn=a?b&lcsc=C1#top", ""},
      {"BREW", "/pot", ""},
      {"head", "/", ""},
      {"POST", "/ui/toast", "hello"},
      {"POST", "/ui/toast", "abcde"},
      {"POST", "/load", ""},  // no length: an empty body, never a wait for the close
      {"PUT", "/load", ""},   // read to stay in step, but only POST bodies reach the routes
      {"GET", "/version", ""},
  };
  EXPECT_EQ(got, want);
}

TEST(Exchange, AnswersOneRequestPerCallWhateverTheChunking) {
  const std::string two = "GET /a HTTP/1.1\r\nHost: localhost\r\n\r\nGET /b HTTP/1.1\r\n\r\n";
  Fixture f;
  // Byte by byte, every split of both heads is tried. Neither request has a body, so the exchange
  // never waits in kBody.
  for (char c : two) {
    EXPECT_NE(f.exchange.waiting(), Waiting::kBody);
    f.feed(std::string(1, c));
    // Only the first 'G' of "GET /a" arrives while nothing has been seen. "localhost" has no 'G',
    // and the second "GET" comes after the first request was recorded.
    if (c == 'G' && f.seen.empty()) {
      EXPECT_EQ(f.exchange.waiting(), Waiting::kHead);
    }
    f.answers();
  }
  ASSERT_EQ(f.seen.size(), 2u);
  EXPECT_EQ(f.seen[1].target, "/b");
  // After the last byte is answered, nothing is pending, so the exchange waits for a new request.
  EXPECT_EQ(f.exchange.waiting(), Waiting::kRequest);

  Fixture g;
  g.feed(two);
  ASSERT_TRUE(g.exchange.next().has_value());
  EXPECT_EQ(g.seen.size(), 1u);  // the second waits until the first is sent
  ASSERT_TRUE(g.exchange.next().has_value());
  EXPECT_FALSE(g.exchange.next().has_value());
}

TEST(Exchange, AnswerFraming) {
  struct Case {
    const char* request;
    const char* answer;
    bool close;
  };
  const Case cases[] = {
      {"GET /v HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4\r\n\r\n[/v]", false},
      {"GET /v HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4\r\n"
       "Connection: close\r\n\r\n[/v]",
       true},
      {"GET /v HTTP/1.0\r\n\r\n",
       "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4\r\n\r\n[/v]", true},
      {"GET /v HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4\r\n"
       "Connection: keep-alive\r\n\r\n[/v]",
       false},
      // A HEAD answer names the length of the body it leaves out.
      {"HEAD /v HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4\r\n\r\n", false},
      // The route asks to stop: answered, then the connection ends.
      {"POST /stop HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 7\r\n"
       "Connection: close\r\n\r\n[/stop]",
       true},
  };
  // A fresh Fixture for each case, so one case's close or finished state cannot carry into the
  // next.
  for (const auto& c : cases) {
    Fixture f;
    f.feed(c.request);
    bool closed = false;
    // Exactly one answer per request. HTTP/1.0 with no keep-alive closes without adding a
    // Connection header. An answer that stops the server adds "Connection: close".
    EXPECT_EQ(f.answers(&closed), std::vector<std::string>{c.answer}) << c.request;
    EXPECT_EQ(closed, c.close) << c.request;
    EXPECT_EQ(f.exchange.finished(), c.close) << c.request;
  }
}

TEST(Exchange, RefusalsCloseWithoutReachingTheRoutes) {
  // "GET /" plus this target plus " HTTP/1.1" goes past kMaxHeadBytes, so the request line alone
  // breaks the head bound.
  const std::string long_target(kMaxHeadBytes, 'a');
  struct Case {
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"GARBAGE\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
      {"POST /console HTTP/1.1\r\nContent-Length: nope\r\n\r\n", 400},
      {"POST /console HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"GET /" + long_target + " HTTP/1.1\r\n\r\n", 400},
      // Chunk lines and trailers are bounded like a head.
      {"POST /load HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;x=" + long_target, 400},
      {"POST /load HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: " + long_target, 400},
      {std::string("\x00\xff\xfe\r\n\r\n", 7), 400},
      {"POST /ui/toast HTTP/1.1\r\nContent-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n\r\n{",
       413},
      {"POST /shutdown HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403},
      {"POST /shutdown HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n"
       "Content-Length: 2\r\n\r\n{}",
       403},
      {"GET /ui/pull HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", 403},
      // Any transfer coding but one "chunked" leaves the body's end unknown:
      // what follows must never be read as the next request.
      {"POST /ui/toast HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nGET /smuggled HTTP/1.1\r\n\r\n", 400},
      {"POST /ui/toast HTTP/1.1\r\nTransfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n", 400},
      {"POST /ui/toast HTTP/1.1\r\nTransfer-Encoding: identity\r\n\r\n", 400},
      {"POST /ui/toast HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n"
       "0\r\n\r\n",
       400},
      {"GET /version HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.feed(c.request);
    auto answer = f.exchange.next();
    ASSERT_TRUE(answer.has_value()) << c.request.substr(0, 60);
    EXPECT_EQ(answer->message.result_int(), static_cast<unsigned>(c.status)) << c.request.substr(0, 60);
    EXPECT_TRUE(answer->close);
    EXPECT_TRUE(f.seen.empty()) << c.request.substr(0, 60);
    // Bytes sent after a refusal are never parsed: the exchange is finished.
    f.feed("GET /after HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(f.exchange.next().has_value());  // nothing after a refusal
  }
}

TEST(Exchange, BodiesInFlightShareOneBudget) {
  // With a budget of 100: first holds 60 from its Content-Length. second would need 41, and 60 +
  // 41 = 101 is refused with 503. chunked holds 0x1e = 30 (total 90), then 0xb = 11 more would
  // make 101, so it is refused and its 30 go back.
  BodyBudget budget(100);
  ExchangeSetup setup;
  setup.bodies = &budget;
  Fixture first(setup), second(setup), chunked(setup), later(setup);
  first.feed("POST /a HTTP/1.1\r\nContent-Length: 60\r\n\r\nxx");
  EXPECT_FALSE(first.exchange.next().has_value());
  EXPECT_EQ(budget.in_use(), 60u);  // held whole before it arrives

  second.feed("POST /b HTTP/1.1\r\nContent-Length: 41\r\n\r\n");
  auto refused = second.exchange.next();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->message.result_int(), 503u);
  EXPECT_TRUE(refused->close);
  // A chunked body is held as it grows.
  chunked.feed("POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1e\r\n" + std::string(30, 'c') +
               "\r\n");
  EXPECT_FALSE(chunked.exchange.next().has_value());
  chunked.feed("b\r\n" + std::string(11, 'c') + "\r\n");
  refused = chunked.exchange.next();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->message.result_int(), 503u);
  EXPECT_EQ(budget.in_use(), 60u);
  EXPECT_TRUE(second.seen.empty() && chunked.seen.empty());

  // Answered, the first body gives its share back.
  first.feed(std::string(58, 'x'));
  EXPECT_EQ(first.answers().size(), 1u);
  EXPECT_EQ(budget.in_use(), 0u);
  // With the first body's share returned, a body of exactly the whole budget (100) fits.
  later.feed("POST /d HTTP/1.1\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'd'));
  EXPECT_EQ(later.answers().size(), 1u);
  EXPECT_EQ(later.seen.at(0).body.size(), 100u);
}

TEST(Exchange, SlowRoutesAreHandedBackUnansweredThenCompleted) {
  BodyBudget budget(1000);
  ExchangeSetup setup;
  setup.bodies = &budget;
  setup.run_elsewhere = [](const IncomingRequest& r) { return r.target == "/slow"; };
  Fixture f(setup);
  f.feed("POST /slow HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /next HTTP/1.1\r\n\r\n");
  // The route has not run, but the answer holds the body and its budget share until complete() is
  // called.
  auto pending = f.exchange.next();
  ASSERT_TRUE(pending && pending->deferred);
  EXPECT_TRUE(f.seen.empty());  // the route has not run here
  EXPECT_EQ(pending->deferred->body, "abc");
  EXPECT_EQ(budget.in_use(), 3u);  // held until the route has run
  const RouteOutcome outcome{HttpReply{200, "application/json", "{\"ok\":true}"}, false};
  Answer done = f.exchange.complete(std::move(*pending), outcome);
  EXPECT_EQ(budget.in_use(), 0u);
  EXPECT_EQ(wire_form(done), "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                             "Content-Length: 11\r\n\r\n{\"ok\":true}");
  EXPECT_FALSE(done.close);
  // The pipelined "/next" is only parsed by a later next(), after the deferred answer has been
  // completed.
  EXPECT_EQ(f.answers().size(), 1u);  // the next request is answered at once
  EXPECT_EQ(f.seen.at(0).target, "/next");
}

TEST(Exchange, PagesCarryTheFramePolicyAndRemotePeersNeedTheToken) {
  ExchangeSetup setup;
  setup.frame_policy = "frame-ancestors 'self'";
  // A peer off loopback must send the policy's token as a query parameter named exactly "token".
  setup.peer_on_loopback = false;
  const std::string csp = "Content-Security-Policy: frame-ancestors 'self'\r\n";
  struct Case {
    const char* request;
    int status;
    bool framed;
  };
  // "t0" is a prefix of the token and "xtoken" only ends in the name, and both are refused. CSP is
  // added only to 200 text/html answers, HEAD ones included.
  const Case cases[] = {
      {"GET /page?token=t0k HTTP/1.1\r\n\r\n", 200, true},
      {"HEAD /page?token=t0k HTTP/1.1\r\n\r\n", 200, true},
      {"GET /v?a=1&token=t0k HTTP/1.1\r\n\r\n", 200, false},
      {"GET /page HTTP/1.1\r\n\r\n", 403, false},
      {"GET /page?token=t0 HTTP/1.1\r\n\r\n", 403, false},
      {"GET /page?xtoken=t0k HTTP/1.1\r\n\r\n", 403, false},
  };
  for (const auto& c : cases) {
    // Each case gets a Fixture whose policy carries the token "t0k".
    Fixture f(setup, AccessPolicy{{}, "t0k"});
    f.feed(c.request);
    auto answer = f.exchange.next();
    ASSERT_TRUE(answer.has_value()) << c.request;
    EXPECT_EQ(answer->message.result_int(), static_cast<unsigned>(c.status)) << c.request;
    EXPECT_EQ(wire_form(*answer).find(csp) != std::string::npos, c.framed) << c.request;
  }
  // No token is set when the server listens on loopback only: every remote
  // peer is refused.
  Fixture f(setup);
  f.feed("GET /v?token= HTTP/1.1\r\n\r\n");
  EXPECT_EQ(f.exchange.next()->message.result_int(), 403u);
}

TEST(Exchange, AGetBodyIsNeverReadAndEndsTheConnection) {
  Fixture f;
  // The GET declares a body, so the exchange answers the GET and then closes instead of reading
  // the body. "GET /x" is never taken as a second request.
  f.feed("GET /version HTTP/1.1\r\nContent-Length: 5\r\n\r\nGET /x");
  bool closed = false;
  EXPECT_EQ(f.answers(&closed).size(), 1u);
  EXPECT_TRUE(closed);
  ASSERT_EQ(f.seen.size(), 1u);
  EXPECT_EQ(f.seen[0].target, "/version");
}

}  // namespace
}  // namespace vexo::server
