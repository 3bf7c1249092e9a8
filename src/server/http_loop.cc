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
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "server/limits.h"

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
// An answer is written at most this much at a time, so that a large one
// ("/state" of a big sheet) takes turns with every other connection instead
// of holding the thread for one long copy.
constexpr size_t kWriteChunk = size_t{64} << 10;
// A connection sending a body moves to the back of its peer's line for each
// this many bytes, so a brisk upload is never displaced and a trickle is.
constexpr size_t kBodyProgressBytes = size_t{64} << 10;
// After a failed accept (say, out of descriptors) the next is tried later.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

class Session;

// The answer to a request that arrives once the server is stopping.
RouteOutcome unavailable() {
  return {HttpReply{503, "application/json", "{\"error\":\"shutting down\"}", nullptr}, true};
}

// The answer to a request that could not be served for want of resources.
RouteOutcome busy() {
  return {HttpReply{503, "application/json", "{\"error\":\"busy\"}", nullptr}, false};
}

// Runs jobs one after the other, in the order given, on a thread of its own
// (started with the first job). The destructor finishes the job running and
// drops the ones still waiting.
class SlowLane {
 public:
  SlowLane() = default;
  ~SlowLane();
  SlowLane(const SlowLane&) = delete;
  SlowLane& operator=(const SlowLane&) = delete;
  // False when no thread could be started: the caller runs the job itself.
  bool post(std::function<void()> job);

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool ending_ = false;
  std::thread thread_;
};

SlowLane::~SlowLane() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool SlowLane::post(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  jobs_.push_back(std::move(job));
  wake_.notify_one();
  return true;
}

void SlowLane::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
      if (ending_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

bool on_loopback(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
  return address.is_loopback();
}

}  // namespace

struct RequestLoop::Impl {
  AccessPolicy policy;
  std::string frame_policy;  // frame_ancestors(policy)
  RequestHandler handle;  // the routes, wrapped by run()
  RequestHandler handle_elsewhere;  // the routes as given, for the slow lane
  std::function<bool(const IncomingRequest&)> run_elsewhere;
  BodyBudget bodies{kMaxBodiesInFlight};
  SlotTable slots;
  std::map<uint64_t, Session*> sessions;
  uint64_t next_session = 0;
  bool stop_asked = false;  // a route asked to stop; its answer is on its way
  bool stopping = false;
  // Declared last so that handlers it still holds, destroyed with it, find
  // the members above intact.
  asio::io_context io{1};
  std::vector<tcp::acceptor> acceptors;
  asio::steady_timer accept_retry{io};
  // Where lingering connections' bytes are dropped: one for all, as they
  // are all read on the one thread and never looked at.
  char discard[kReadChunk];
  // Destroyed first: its thread may still post to io.
  SlowLane slow_lane;

  void accept(tcp::acceptor& acceptor);
  // Makes room for one more connection; false when every slot is busy.
  bool make_room();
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
  Session(RequestLoop::Impl& loop, tcp::socket socket, const asio::ip::address& peer)
      : loop_(loop),
        id_(++loop.next_session),
        stream_(std::move(socket)),
        exchange_(loop.policy, loop.handle, setup(loop, peer)) {
    loop_.sessions[id_] = this;
    loop_.slots.add(id_, peer.to_string(), Clock::now());
  }
  ~Session() {
    loop_.sessions.erase(id_);
    loop_.slots.remove(id_);
  }

  void start() { read(); }
  // Ends the connection; its slot is free at once.
  void close() {
    loop_.slots.remove(id_);
    stream_.close();
  }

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

  static ExchangeSetup setup(RequestLoop::Impl& loop, const asio::ip::address& peer) {
    ExchangeSetup out;
    out.bodies = &loop.bodies;
    out.peer_on_loopback = on_loopback(peer);
    out.run_elsewhere = loop.run_elsewhere;
    out.frame_policy = loop.frame_policy;
    return out;
  }

  void on_read(beast::error_code ec, size_t size) {
    if (ec) return close();  // end of stream, time limit, reset
    const Waiting was = exchange_.waiting();
    if (was == Waiting::kRequest) head_deadline_ = Clock::now() + kHeadLimit;
    if (was == Waiting::kBody) {
      body_bytes_ += size;
      if (body_bytes_ >= kBodyProgressBytes) {
        body_bytes_ = 0;
        loop_.slots.progress(id_, Clock::now());
      }
    }
    exchange_.commit(size);
    advance();
  }

  // Answers the next complete request, or reads on.
  void advance() {
    std::optional<Answer> answer = exchange_.next();
    if (!answer) return read();
    loop_.slots.set_busy(id_, true);
    if (answer->deferred) return route_elsewhere(std::move(*answer));
    send(std::move(*answer));
  }

  void send(Answer answer) {
    sending_ = std::move(answer);
    serializer_.emplace(sending_->message);
    serializer_->limit(kWriteChunk);
    stream_.expires_after(kStallLimit);
    http::async_write(stream_, *serializer_,
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        self->on_written(ec);
                      });
  }

  // Runs the request's route on the slow lane; its answer comes back here.
  // Nothing more is read from this connection meanwhile, and the loop keeps
  // running until the answer is back.
  void route_elsewhere(Answer pending) {
    if (loop_.stop_asked) return send(exchange_.complete(std::move(pending), unavailable()));
    auto job = std::make_shared<Answer>(std::move(pending));
    auto guard = asio::make_work_guard(loop_.io);
    const bool posted = loop_.slow_lane.post([self = shared_from_this(), job,
                                              guard = std::move(guard)]() mutable {
      RouteOutcome outcome;
      try {
        outcome = self->loop_.handle_elsewhere(*job->deferred);
      } catch (const std::exception&) {
        outcome = busy();  // out of memory, or no thread: nothing changed
      }
      // The session and its request move to the serving thread whole, so
      // that they end there, never here.
      asio::io_context& io = self->loop_.io;
      asio::post(io, [self = std::move(self), job = std::move(job),
                      outcome = std::move(outcome)]() mutable {
        self->send(self->exchange_.complete(std::move(*job), std::move(outcome)));
      });
      guard.reset();
    });
    if (!posted) send(exchange_.complete(std::move(*job), loop_.handle(*job->deferred)));
  }

  void on_written(beast::error_code ec) {
    const bool stop = sending_->stop;
    const bool finished = sending_->close;
    serializer_.reset();
    sending_.reset();
    loop_.slots.set_busy(id_, false);
    if (stop) return loop_.stop();
    if (ec) return close();
    loop_.slots.progress(id_, Clock::now());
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
  const uint64_t id_;
  beast::tcp_stream stream_;
  Exchange exchange_;
  std::optional<Answer> sending_;
  std::optional<http::response_serializer<SharedTextBody>> serializer_;  // of sending_
  Clock::time_point head_deadline_;
  size_t body_bytes_ = 0;  // since the last progress mark
};

}  // namespace

void RequestLoop::Impl::accept(tcp::acceptor& acceptor) {
  acceptor.async_accept(io, [this, &acceptor](beast::error_code ec, tcp::socket socket) {
    if (stopping || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, say: a slot given up may free one.
      make_room();
      accept_retry.expires_after(kAcceptRetry);
      accept_retry.async_wait([this, &acceptor](beast::error_code wait_ec) {
        if (!wait_ec) accept(acceptor);
      });
      return;
    }
    beast::error_code peer_ec;
    const tcp::endpoint peer = socket.remote_endpoint(peer_ec);
    if (!peer_ec && (slots.size() < kMaxConnections || make_room())) {
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<Session>(*this, std::move(socket), peer.address())->start();
    }
    accept(acceptor);
  });
}

bool RequestLoop::Impl::make_room() {
  const std::optional<uint64_t> victim = slots.displaced();
  if (!victim) return false;
  auto it = sessions.find(*victim);
  if (it == sessions.end()) {
    slots.remove(*victim);
  } else {
    it->second->close();
  }
  return true;
}

void RequestLoop::Impl::stop() {
  if (stopping) return;
  stopping = true;
  beast::error_code ignored;
  for (tcp::acceptor& acceptor : acceptors) acceptor.close(ignored);
  accept_retry.cancel();
  // Closing cancels each connection's pending work; its handlers then end
  // it. Copied first: a session may end while we walk the map.
  const auto open = sessions;
  for (const auto& [id, s] : open) s->close();
}

RequestLoop::RequestLoop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RequestLoop::~RequestLoop() = default;

namespace {

beast::error_code listen_on(tcp::acceptor& acceptor, const tcp::endpoint& where) {
  beast::error_code ec;
  acceptor.open(where.protocol(), ec);
  // SO_REUSEADDR lets a restarted server take its port while old
  // connections linger; SO_REUSEPORT is left off so that a second server on
  // a taken port fails to bind instead of sharing it.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(where, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  return ec;
}

}  // namespace

Result<std::unique_ptr<RequestLoop>> RequestLoop::bind(uint16_t port, AccessPolicy policy,
                                                       const std::string& listen) {
  auto impl = std::make_unique<Impl>();
  impl->acceptors.reserve(2);
  impl->policy = std::move(policy);
  impl->frame_policy = frame_ancestors(impl->policy);
  beast::error_code ec;
  std::optional<asio::ip::address> elsewhere;
  if (!listen.empty()) {
    elsewhere = asio::ip::make_address(listen, ec);
    if (ec) return Error("bind " + listen + ":" + std::to_string(port) + ": " + ec.message());
  }
  // An unspecified address (0.0.0.0, ::) takes in loopback too; binding
  // loopback beside it would find the port taken.
  if (!elsewhere || !elsewhere->is_unspecified()) {
    impl->acceptors.emplace_back(impl->io);
    ec = listen_on(impl->acceptors.back(), tcp::endpoint(asio::ip::address_v4::loopback(), port));
    if (ec) return Error("bind " + std::to_string(port) + ": " + ec.message());
  }
  if (elsewhere && !elsewhere->is_loopback()) {
    impl->acceptors.emplace_back(impl->io);
    ec = listen_on(impl->acceptors.back(), tcp::endpoint(*elsewhere, port));
    if (ec) return Error("bind " + listen + ":" + std::to_string(port) + ": " + ec.message());
  }
  return std::unique_ptr<RequestLoop>(new RequestLoop(std::move(impl)));
}

void RequestLoop::run(const RequestHandler& handle,
                      const std::function<bool(const IncomingRequest&)>& run_elsewhere) {
  Impl& loop = *impl_;
  loop.handle = [&loop, &handle](const IncomingRequest& request) {
    if (loop.stop_asked) return unavailable();
    RouteOutcome outcome = handle(request);
    loop.stop_asked = outcome.stop;
    return outcome;
  };
  loop.handle_elsewhere = handle;
  loop.run_elsewhere = run_elsewhere;
  for (tcp::acceptor& acceptor : loop.acceptors) loop.accept(acceptor);
  loop.io.run();
  loop.stop();
}

}  // namespace vexo::server
