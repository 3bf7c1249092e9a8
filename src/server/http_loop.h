// The HTTP side of the live server: one listener and every connection
// served by one thread, the one that calls run().
//
// Sockets are driven by Boost.Asio without blocking, and requests are taken
// apart by Exchange (exchange.h), so each route runs on that thread, one
// request at a time, in the order requests complete. An idle keep-alive
// connection, a client that never sends, or hundreds that send a header a
// byte at a time hold a little memory each and never the thread: every
// connection has a time limit for its next request, for a request head once
// it has begun, and for each stretch of body or answer.

#pragma once
#include <cstdint>
#include <memory>

#include "server/access_policy.h"
#include "server/exchange.h"
#include "sheet/result.h"

namespace vexo::server {

class RequestLoop {
 public:
  // Binds 0.0.0.0:port and listens. Error "bind PORT: <cause>".
  static Result<std::unique_ptr<RequestLoop>> bind(uint16_t port, AccessPolicy policy);

  // Serves until an outcome asks to stop (once its answer has been written)
  // or the listener fails; then closes the listener and every connection.
  // Requests arriving after the stop was asked for are answered 503.
  void run(const RequestHandler& handle);

  ~RequestLoop();
  RequestLoop(const RequestLoop&) = delete;
  RequestLoop& operator=(const RequestLoop&) = delete;

  struct Impl;

 private:
  explicit RequestLoop(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vexo::server
