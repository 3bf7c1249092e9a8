// The HTTP side of the live server: a listener whose connections are read
// concurrently, feeding complete requests to one serve thread in arrival
// order.
//
// Connection threads only read requests and write answers; every route runs
// on the thread that calls run(), so requests are handled strictly one at a
// time. An idle keep-alive connection or a client that never sends holds one
// connection thread, never the serve thread.

#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "server/routes.h"
#include "sheet/result.h"

namespace vexo::server {

// A complete request as the routes see it.
struct IncomingRequest {
  std::string method;
  std::string target;  // as received, query included
  std::string body;    // POST only
};

// Posted bodies above this size are refused with 413 and change nothing.
inline constexpr size_t kMaxBodyBytes = size_t{256} << 20;

class RequestLoop {
 public:
  // Binds 0.0.0.0:port and starts accepting. Error "bind PORT: <cause>".
  static Result<std::unique_ptr<RequestLoop>> bind(uint16_t port);

  // Hands each request to `handle` on the calling thread, in arrival order,
  // until an outcome asks to stop (after its reply has been queued for
  // sending) or the listener fails. Then stops accepting.
  void run(const std::function<RouteOutcome(const IncomingRequest&)>& handle);

  // Closes the listener and waits for the connection threads to finish
  // their current exchange.
  ~RequestLoop();

  RequestLoop(const RequestLoop&) = delete;
  RequestLoop& operator=(const RequestLoop&) = delete;

  struct Impl;

 private:
  explicit RequestLoop(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vexo::server
