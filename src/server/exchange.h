// One connection's side of the live server's HTTP/1.1, without sockets:
// received bytes go in, each complete request goes to the routes, its answer
// comes out.
//
// Requests are read with the HTTP library's parser (Boost.Beast) exactly as
// sent: the target keeps every "?" and "#", any method token reaches the
// routes, bodies are bounded whether sized or chunked. The socket loop
// (http_loop.cc) and the fuzz target drive the same code, so everything a
// client can send is exercised without a network. Hostile input ends in an
// answer (400, 403, 413, 503) that closes the connection, never in unbounded
// memory: what is buffered is at most one request head plus one read, and
// a body only while the budget shared by every connection has room for it.

#pragma once
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>
#include <optional>
#include <string>

#include "server/access_policy.h"
#include "server/admission.h"
#include "server/routes.h"

namespace vexo::server {

// A complete request as the routes see it.
struct IncomingRequest {
  std::string method;  // as sent, case kept
  std::string target;  // as sent, query included
  std::string body;    // POST only; empty for every other method
};

// Runs one route on the calling thread.
using RequestHandler = std::function<RouteOutcome(const IncomingRequest&)>;

// An answer's body, shared rather than copied: a large "/state" document is
// written from the one copy the sheet slot keeps.
struct SharedTextBody {
  using value_type = std::shared_ptr<const std::string>;
  static std::uint64_t size(const value_type& body) { return body ? body->size() : 0; }

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;
    template <bool isRequest, class Fields>
    writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body)
        : body_(body) {}
    void init(boost::beast::error_code& ec) { ec = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      if (!body_ || body_->empty()) return boost::none;
      return {{const_buffers_type(body_->data(), body_->size()), false}};
    }

   private:
    const value_type& body_;
  };
};

// Posted bodies above this size are refused with 413 and change nothing.
inline constexpr size_t kMaxBodyBytes = size_t{256} << 20;
// A request line and header fields above this are refused with 400.
inline constexpr size_t kMaxHeadBytes = size_t{16} << 10;

using HttpResponse = boost::beast::http::response<SharedTextBody>;

// One answer ready to be written, or a request whose route is to run off
// the serving thread (`deferred`): run it there, then finish the answer
// with Exchange::complete().
struct Answer {
  HttpResponse message;
  bool close = false;  // the connection ends once it is written
  bool stop = false;   // the server stops once it is written
  std::optional<IncomingRequest> deferred;
  BodyHold body_hold;  // the body's share of the budget, until its route has run
};

// How one connection's exchange is set up beyond the policy and the routes.
struct ExchangeSetup {
  // Shared by every connection; nullptr sets no bound but kMaxBodyBytes.
  BodyBudget* bodies = nullptr;
  bool peer_on_loopback = true;
  // Requests the serving thread must not wait for (a load); nullptr runs
  // every route at once.
  std::function<bool(const IncomingRequest&)> run_elsewhere;
  // Sent as Content-Security-Policy with every page (text/html) answer.
  std::string frame_policy;
};

// What the connection waits for, which decides its time limit.
enum class Waiting {
  kRequest,  // nothing of the next request has arrived
  kHead,     // part of a request line or header
  kBody,     // the rest of a body
};

class Exchange {
 public:
  // `policy` and `handle` must outlive the exchange.
  Exchange(const AccessPolicy& policy, const RequestHandler& handle, ExchangeSetup setup = {});

  // Room for up to `size` received bytes; commit() says how many arrived.
  boost::asio::mutable_buffer prepare(size_t size);
  void commit(size_t size);

  // The answer to the next complete request among the bytes received, or
  // nothing while more are needed. Each call answers at most one request, so
  // a pipelining client is answered as fast as it reads. After an answer
  // that closes the connection there is nothing more.
  std::optional<Answer> next();

  // The answer to a deferred request once its route has run elsewhere; its
  // body's share of the budget goes back.
  Answer complete(Answer deferred, RouteOutcome outcome);

  Waiting waiting() const;
  bool finished() const { return finished_; }

 private:
  using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

  std::optional<Answer> check_head();
  std::optional<Answer> check_body_budget();
  Answer answer_request(std::string body);
  Answer refuse(int status, std::string_view body);

  const AccessPolicy& policy_;
  const RequestHandler& handle_;
  const ExchangeSetup setup_;
  BodyHold body_hold_;
  boost::beast::flat_buffer received_;
  std::optional<Parser> parser_;
  bool head_checked_ = false;
  bool finished_ = false;
};

// The answer's wire form, as the socket loop writes it.
std::string wire_form(const Answer& answer);

}  // namespace vexo::server
