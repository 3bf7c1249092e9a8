#include "server/connection.h"

#include <gtest/gtest.h>

namespace vexo::server {
namespace {

TEST(ParserSafeRequestLine, KeepsTheTargetAsSent) {
  struct Case {
    const char* line;
    const char* parsed;  // what the library's parser is given
    const char* target;  // what the routes see; "" when left to the parser
  };
  const Case cases[] = {
      {"GET /state HTTP/1.1\r\n", "GET /state HTTP/1.1\r\n", "/state"},
      {"GET /enrich?mpn=a?b&lcsc=C1 HTTP/1.1\r\n", "GET /enrich?mpn=a%3Fb&lcsc=C1 HTTP/1.1\r\n",
       "/enrich?mpn=a?b&lcsc=C1"},
      {"GET /version#top HTTP/1.0\r\n", "GET /version%23top HTTP/1.0\r\n", "/version#top"},
      {"BREW /pot?a HTTP/1.1\r\n", "DELETE /pot?a HTTP/1.1\r\n", "/pot?a"},
      {"head / HTTP/1.1\r\n", "DELETE / HTTP/1.1\r\n", "/"},
      // Not a request line: handed over unchanged for the parser to refuse.
      {"GARBAGE\r\n", "GARBAGE\r\n", ""},
      {"GET  / HTTP/1.1\r\n", "GET  / HTTP/1.1\r\n", ""},
      {"GET / HTTP/1.1 x\r\n", "GET / HTTP/1.1 x\r\n", ""},
      {"GET / HTTP/1.1\n", "GET / HTTP/1.1\n", ""},
      {"GET /a?b?c \r\n", "GET /a?b?c \r\n", ""},
  };
  for (const auto& c : cases) {
    std::string target = "stale";
    EXPECT_EQ(parser_safe_request_line(c.line, target), c.parsed) << c.line;
    EXPECT_EQ(target, c.target) << c.line;
  }
}

}  // namespace
}  // namespace vexo::server
