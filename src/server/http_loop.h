// The HTTP side of the live server: the listeners and every connection
// served by one thread, the one that calls run().
//
// Sockets are driven by Boost.Asio without blocking, and requests are taken
// apart by Exchange (exchange.h), so each route runs on that thread, one
// request at a time, in the order requests complete; the few routes that may
// take long (a load) run in order on one thread of their own, so that they
// never hold the others up. An idle keep-alive connection, a client that
// never sends, or thousands that send a header a byte at a time hold a little
// memory each and never the thread: every connection has a time limit for
// its next request, for a request head once it has begun, and for each
// stretch of body or answer; and when the slots run short a newcomer takes
// the slot of the idle or slow connection that waited longest, taken from the
// peer holding most (admission.h).

#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/access_policy.h"
#include "server/exchange.h"
#include "sheet/result.h"

namespace vexo::server {

class RequestLoop {
 public:
  // Binds 127.0.0.1:port, and `listen` (an IP address) too when given, and
  // listens. Error "bind PORT: <cause>", or "bind ADDRESS:PORT: <cause>"
  // for `listen`.
  static Result<std::unique_ptr<RequestLoop>> bind(uint16_t port, AccessPolicy policy,
                                                   const std::string& listen = "");

  // Serves until an outcome asks to stop (once its answer has been written)
  // or the listener fails; then closes the listener and every connection.
  // Requests arriving after the stop was asked for are answered 503.
  // Requests for which `run_elsewhere` is true go to `handle` on a thread of
  // their own, one after the other; `handle` must be safe to call there.
  void run(const RequestHandler& handle,
           const std::function<bool(const IncomingRequest&)>& run_elsewhere = nullptr);

  ~RequestLoop();
  RequestLoop(const RequestLoop&) = delete;
  RequestLoop& operator=(const RequestLoop&) = delete;

  struct Impl;

 private:
  explicit RequestLoop(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vexo::server
