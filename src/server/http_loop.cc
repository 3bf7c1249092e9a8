// RequestLoop on Boost.Asio and Boost.Beast, through their public interfaces
// only: an acceptor and one tcp_stream per connection on one io_context,
// run by the thread that calls run(). Beast's stream carries the time
// limits; Exchange does the parsing.

#include "server/http_loop.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <set>

namespace vexo::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// How long a connection may wait for the first byte of its next request:
// a browser reuses its connection well within this.
constexpr auto kIdleLimit = std::chrono::seconds(5);
// How long a request head may take once it has begun. A client that trickles
// its header lines is dropped after this, whatever it still sends.
constexpr auto kHeadLimit = std::chrono::seconds(10);
// How long a body or an answer may go without progress.
constexpr auto kStallLimit = std::chrono::seconds(10);
// After a refusal the rest of what the client sends is read and dropped for
// at most this long, so that closing does not reset the connection before
// the client has read the answer.
constexpr auto kLingerLimit = std::chrono::seconds(5);
constexpr size_t kReadChunk = 16384;
// Connections open at once; a newer one beyond it is closed at once. Each
// costs a few KiB; the time limits above free slots held by slow clients.
constexpr size_t kMaxConnections = 4096;
// After a failed accept (say, out of descriptors) the next is tried later.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

class Session;

}  // namespace

struct RequestLoop::Impl {
  AccessPolicy policy;
  RequestHandler handle;  // the routes, wrapped by run()
  std::set<Session*> sessions;
  bool stop_asked = false;  // a route asked to stop; its answer is on its way
  bool stopping = false;
  // Declared last so that handlers it still holds, destroyed with it, find
  // the members above intact.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_retry{io};
  // Where lingering connections' bytes are dropped: one for all, as they
  // are all read on the one thread and never looked at.
  char discard[kReadChunk];

  void accept();
  // Closes the listener and every connection; run() returns once their
  // handlers have finished.
  void stop();
};

namespace {

// One accepted connection: reads into its Exchange under the time limit of
// what it waits for, writes each answer before reading on, and after an
// answer that ends the connection lingers briefly. Kept alive by the
// handlers it has pending; registered with the loop so stop() can close it.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(RequestLoop::Impl& loop, tcp::socket socket)
      : loop_(loop), stream_(std::move(socket)), exchange_(loop.policy, loop.handle) {
    loop_.sessions.insert(this);
  }
  ~Session() { loop_.sessions.erase(this); }

  void start() { read(); }
  void close() { stream_.close(); }

 private:
  void read() {
    switch (exchange_.waiting()) {
      case Waiting::kRequest:
        stream_.expires_after(kIdleLimit);
        break;
      case Waiting::kHead:
        stream_.expires_at(head_deadline_);
        break;
      case Waiting::kBody:
        stream_.expires_after(kStallLimit);
        break;
    }
    stream_.async_read_some(exchange_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, size_t size) {
                              self->on_read(ec, size);
                            });
  }

  void on_read(beast::error_code ec, size_t size) {
    if (ec) return close();  // end of stream, time limit, reset
    if (exchange_.waiting() == Waiting::kRequest) head_deadline_ = Clock::now() + kHeadLimit;
    exchange_.commit(size);
    advance();
  }

  // Answers the next complete request, or reads on.
  void advance() {
    std::optional<Answer> answer = exchange_.next();
    if (!answer) return read();
    sending_ = std::move(*answer);
    stream_.expires_after(kStallLimit);
    http::async_write(stream_, sending_->message,
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        self->on_written(ec);
                      });
  }

  void on_written(beast::error_code ec) {
    const bool stop = sending_->stop;
    const bool finished = sending_->close;
    sending_.reset();
    if (stop) return loop_.stop();
    if (ec) return close();
    if (finished) return linger();
    // Bytes of a pipelined request may already be here.
    if (exchange_.waiting() != Waiting::kRequest) head_deadline_ = Clock::now() + kHeadLimit;
    advance();
  }

  // Half-closes and drops whatever still arrives, until the client closes or
  // the time is up.
  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerLimit);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(loop_.discard),
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              if (ec) return self->close();
                              self->drain();
                            });
  }

  RequestLoop::Impl& loop_;
  beast::tcp_stream stream_;
  Exchange exchange_;
  std::optional<Answer> sending_;
  Clock::time_point head_deadline_;
};

// The answer to a request that arrives once the server is stopping.
RouteOutcome unavailable() {
  return {HttpReply{503, "application/json", "{\"error\":\"shutting down\"}"}, true};
}

}  // namespace

void RequestLoop::Impl::accept() {
  acceptor.async_accept(io, [this](beast::error_code ec, tcp::socket socket) {
    if (stopping || ec == asio::error::operation_aborted) return;
    if (ec) {
      accept_retry.expires_after(kAcceptRetry);
      accept_retry.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec) accept();
      });
      return;
    }
    if (sessions.size() < kMaxConnections) {
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<Session>(*this, std::move(socket))->start();
    }
    accept();
  });
}

void RequestLoop::Impl::stop() {
  if (stopping) return;
  stopping = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  accept_retry.cancel();
  // Closing cancels each connection's pending work; its handlers then end
  // it. Copied first: a session may end while we walk the set.
  const std::set<Session*> open = sessions;
  for (Session* s : open) s->close();
}

RequestLoop::RequestLoop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RequestLoop::~RequestLoop() = default;

Result<std::unique_ptr<RequestLoop>> RequestLoop::bind(uint16_t port, AccessPolicy policy) {
  auto impl = std::make_unique<Impl>();
  impl->policy = std::move(policy);
  beast::error_code ec;
  tcp::acceptor& acceptor = impl->acceptor;
  acceptor.open(tcp::v4(), ec);
  // SO_REUSEADDR lets a restarted server take its port while old
  // connections linger; SO_REUSEPORT is left off so that a second server on
  // a taken port fails to bind instead of sharing it.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(tcp::endpoint(asio::ip::address_v4::any(), port), ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error("bind " + std::to_string(port) + ": " + ec.message());
  return std::unique_ptr<RequestLoop>(new RequestLoop(std::move(impl)));
}

void RequestLoop::run(const RequestHandler& handle) {
  Impl& loop = *impl_;
  loop.handle = [&loop, &handle](const IncomingRequest& request) {
    if (loop.stop_asked) return unavailable();
    RouteOutcome outcome = handle(request);
    loop.stop_asked = outcome.stop;
    return outcome;
  };
  loop.accept();
  loop.io.run();
  loop.stop();
}

}  // namespace vexo::server
