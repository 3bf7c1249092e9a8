/*
 * Table-driven tests of the access policy. They cover parse_host_port's accepted and refused
 * forms, and request_allowed across Host, Origin and Sec-Fetch-Site combinations. They also cover
 * the run token for peers off loopback and the exact frame-ancestors string. Each failing row
 * prints its inputs so it can be found in the table.
 */
#include "server/access_policy.h"

#include <gtest/gtest.h>

namespace vexo::server {
namespace {

TEST(ParseHostPort, Forms) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    // -1 means no port was written, which differs from the written port 0 of "box.lan:0".
    int port;  // -1: none written
  };
  const Case cases[] = {
      {"localhost", true, "localhost", -1},
      {"LocalHost:8785", true, "localhost", 8785},
      {"127.0.0.1:80", true, "127.0.0.1", 80},
      {"[::1]:8785", true, "[::1]", 8785},
      {"[::1]", true, "[::1]", -1},
      {"box.lan:0", true, "box.lan", 0},
      {"", false, "", -1},
      {":80", false, "", -1},
      {"localhost:", false, "", -1},
      {"localhost:65536", false, "", -1},
      {"localhost:+80", false, "", -1},
      {"localhost:80:80", false, "", -1},
      {"::1", false, "", -1},
      {"[::1", false, "", -1},
      {"[::1]x", false, "", -1},
      {"[zz]:80", false, "", -1},
      {"a b", false, "", -1},
      {"evil.example/x", false, "", -1},
  };
  for (const auto& c : cases) {
    const auto got = parse_host_port(c.text);
    // ASSERT ends the test at the first wrong verdict, before the host and port checks would read
    // an absent value.
    ASSERT_EQ(got.has_value(), c.ok) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->host, c.host) << c.text;
    EXPECT_EQ(got->port ? static_cast<int>(*got->port) : -1, c.port) << c.text;
  }
}

TEST(RequestAllowed, HostOriginAndSite) {
  // The allowed name is in mixed case, and the "BOX.lan" case below matches it, showing that case
  // is ignored on both sides.
  const AccessPolicy policy{{"Box.Lan"}};
  using S = std::optional<std::string_view>;
  const S none;
  struct Case {
    const char* method;
    const char* target;
    S host, origin, site;
    bool allowed;
  };
  const Case cases[] = {
      // Programs: no Origin, the Host they connect to.
      {"POST", "/shutdown", S("127.0.0.1:8785"), none, none, true},
      {"GET", "/state", S("localhost:8785"), none, none, true},
      {"GET", "/state", S("[::1]:8785"), none, none, true},
      {"GET", "/state", S("192.168.1.20:8785"), none, none, true},
      {"GET", "/state", S("host.docker.internal:8785"), none, none, true},
      {"GET", "/state", S("BOX.lan:8785"), none, none, true},  // --allow-host, any case
      {"GET", "/state", none, none, none, true},                // HTTP/1.0 without Host
      // DNS rebinding: a hostile name that resolves here.
      {"GET", "/state", S("evil.example:8785"), none, none, false},
      {"GET", "/state", S("box.lan.evil.example"), none, none, false},
      {"GET", "/state", S("127.0.0.1.nip.io:8785"), none, none, false},
      {"GET", "/state", S(""), none, none, false},
      {"GET", "/state", S("localhost:x"), none, none, false},
      // The viewer's own posts carry its origin.
      {"POST", "/console", S("127.0.0.1:8785"), S("http://127.0.0.1:8785"), S("same-origin"), true},
      {"POST", "/console", S("LOCALHOST:8785"), S("http://localhost:8785"), none, true},
      {"POST", "/load", S("localhost"), S("http://localhost"), none, true},
      {"POST", "/load", S("localhost"), S("http://localhost:80"), none, true},
      {"POST", "/load", S("localhost:443"), S("https://localhost"), none, true},
      // Another origin, whatever the method.
      {"POST", "/shutdown", S("127.0.0.1:8785"), S("http://evil.example"), none, false},
      {"POST", "/shutdown", S("127.0.0.1:8785"), S("http://127.0.0.1:9000"), none, false},
      {"POST", "/shutdown", S("127.0.0.1:8785"), S("http://localhost:8785"), none, false},
      {"PUT", "/load", S("127.0.0.1:8785"), S("null"), none, false},
      {"GET", "/ui/pull", S("127.0.0.1:8785"), S("file://"), none, false},
      {"POST", "/load", S("localhost"), S("http://localhost:8080"), none, false},
      {"POST", "/load", none, S("http://localhost"), none, false},
      // Requests a browser marks as coming from another site reach only the
      // page: an <img> at a state-changing GET does not.
      {"GET", "/ui/pull", S("127.0.0.1:8785"), none, S("same-site"), false},
      {"GET", "/enrich?lcsc=C1", S("127.0.0.1:8785"), none, S("cross-site"), false},
      {"GET", "/", S("127.0.0.1:8785"), none, S("cross-site"), true},
      {"GET", "/?sheet=power.kicad_sch", S("127.0.0.1:8785"), none, S("cross-site"), true},
      {"GET", "/index.html", S("127.0.0.1:8785"), none, S("same-site"), true},
      {"GET", "/viewer.js", S("127.0.0.1:8785"), none, S("none"), true},
      {"POST", "/", S("127.0.0.1:8785"), none, S("cross-site"), false},
  };
  for (const auto& c : cases) {
    // Aggregate initialisation leaves repeated_guard_header false and peer_on_loopback true. The
    // token check is therefore skipped, and only Host, Origin and Sec-Fetch-Site decide these
    // cases.
    RequestHead head{c.method, c.target, c.host, c.origin, c.site};
    EXPECT_EQ(request_allowed(policy, head), c.allowed)
        << c.method << " " << c.target << " Host " << c.host.value_or("-") << " Origin "
        << c.origin.value_or("-") << " Site " << c.site.value_or("-");
  }
  // The trailing true sets repeated_guard_header, which refuses a request that would otherwise
  // pass.
  RequestHead twice{"GET", "/state", S("127.0.0.1"), none, none, true};
  EXPECT_FALSE(request_allowed(policy, twice));
}

TEST(RequestAllowed, PeersElsewhereShowTheRunToken) {
  const AccessPolicy policy{{}, "5eed"};
  using S = std::optional<std::string_view>;
  const S none;
  struct Case {
    const char* target;
    bool on_loopback;
    bool allowed;
  };
  // Off loopback the token must match whole. "5eee" differs in one character and "5eed5eed" in
  // length, and either is refused. Where the pair sits in the query does not matter.
  const Case cases[] = {
      {"/state", true, true},
      {"/state", false, false},
      {"/state?token=5eed", false, true},
      {"/enrich?mpn=x&token=5eed", false, true},
      {"/state?token=5eee", false, false},
      {"/state?token=5eed5eed", false, false},
  };
  for (const auto& c : cases) {
    RequestHead head{"GET", c.target, S("192.0.2.2:8785"), none, none};
    head.peer_on_loopback = c.on_loopback;
    EXPECT_EQ(request_allowed(policy, head), c.allowed) << c.target << " " << c.on_loopback;
  }
  // With no Host, only the token check can refuse. AccessPolicy{} has an empty token, and
  // token_matches accepts nothing against an empty token.
  RequestHead remote{"GET", "/state?token=", none, none, none};
  remote.peer_on_loopback = false;
  EXPECT_FALSE(request_allowed(AccessPolicy{}, remote));  // no token: nobody from elsewhere
}

TEST(FrameAncestors, OwnOriginsLoopbackNamesAndAllowedHosts) {
  EXPECT_EQ(frame_ancestors(AccessPolicy{{"Viewer.LAN"}}),
            "frame-ancestors 'self' http://localhost:* https://localhost:* http://127.0.0.1:* "
            "https://127.0.0.1:* http://host.docker.internal:* https://host.docker.internal:* "
            "http://viewer.lan:* https://viewer.lan:*");
}

}  // namespace
}  // namespace vexo::server
