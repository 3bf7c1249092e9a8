// The per-connection side of the live server's HTTP listener: reads requests
// off one accepted socket and hands each to the library's request parser,
// keeping the request target exactly as the client sent it.
//
// The library's own parser refuses targets holding a second "?" (a valid
// query character), strips a "#" part and rejects methods it does not know;
// here the request line is adjusted before parsing and the original target
// restored after, so every well-formed request reaches the routes as sent.

#pragma once
#include <httplib.h>

namespace vexo::server {

// An httplib::Server whose connections run through our socket stream. Only
// the connection loop differs; parsing, routing and writing are the
// library's.
class RawTargetServer : public httplib::Server {
 private:
  bool process_and_close_socket(socket_t sock) override;
};

// The request line the library's parser will accept for `line` (CRLF
// included): every "?" after the first and every "#" of the target
// percent-encoded, a method it does not know replaced by DELETE (answered 404
// by the routes like any unrouted method, with its body drained). Sets
// `target` to the target as sent; returns `line` unchanged (and leaves
// `target` empty) when it is not "METHOD SP TARGET SP VERSION CRLF".
std::string parser_safe_request_line(std::string_view line, std::string& target);

}  // namespace vexo::server
