// RequestLoop on cpp-httplib. The library reads and writes connections on
// its task queue; our handlers only package the request, queue it for the
// serve thread and wait for its reply. Several library defaults are replaced
// on purpose:
//  - socket options: SO_REUSEADDR only. The default SO_REUSEPORT would let a
//    second server share a taken port silently instead of failing to bind.
//  - the listen backlog (5, compiled into the library) is raised by listening
//    again on the bound socket, which Linux allows.
//  - POST bodies are read through a content receiver: a POST without
//    Content-Length has an empty body (the library would wait for the peer to
//    close), and the size limit also applies to chunked bodies.
//  - every method reaches our routes (through the pre-routing handler, or a
//    content handler for methods that carry a body), so HEAD and unrouted
//    methods get our 404 answer, never the library's page.
//  - connections are read through our own stream (connection.h), which
//    keeps request targets as sent.

#include "server/http_loop.h"

#include <httplib.h>
#include <strings.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "server/connection.h"

namespace vexo::server {
namespace {

// Connections served at the same time; beyond it new ones wait for a free
// thread. Far above what a browser or a few client programs open.
constexpr size_t kMaxConnectionThreads = 256;
constexpr int kListenBacklog = 128;
// An idle keep-alive connection is closed after this; it also bounds how
// long shutdown waits for idle connections.
constexpr time_t kKeepAliveSeconds = 2;
constexpr size_t kKeepAliveMaxRequests = 1000;
constexpr time_t kReadWriteTimeoutSeconds = 5;

// A thread pool that starts threads only when every existing one is busy, up
// to a maximum, so an idle server holds one thread per live connection.
class GrowingPool : public httplib::TaskQueue {
 public:
  explicit GrowingPool(size_t max_threads) : max_threads_(max_threads) {}

  void enqueue(std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(fn));
    // Each queued connection needs a waiting thread of its own: one that is
    // busy may hold a keep-alive connection for seconds.
    if (jobs_.size() > idle_ && threads_.size() < max_threads_) {
      try {
        threads_.emplace_back([this] { work(); });
        return;
      } catch (const std::system_error&) {
        // Served by an existing thread once one is free.
      }
    }
    cond_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      shutdown_ = true;
    }
    cond_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ++idle_;
      cond_.wait(lock, [&] { return !jobs_.empty() || shutdown_; });
      --idle_;
      if (jobs_.empty()) return;  // shutting down
      std::function<void()> fn = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  const size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::list<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool shutdown_ = false;
};

// One request waiting for the serve thread, and the reply it gets.
struct PendingRequest {
  explicit PendingRequest(IncomingRequest r) : request(std::move(r)) {}
  IncomingRequest request;
  std::mutex mutex;
  std::condition_variable answered_cv;
  std::optional<HttpReply> reply;

  void answer(HttpReply r) {
    std::lock_guard<std::mutex> lock(mutex);
    reply = std::move(r);
    answered_cv.notify_all();
  }
  HttpReply wait() {
    std::unique_lock<std::mutex> lock(mutex);
    answered_cv.wait(lock, [&] { return reply.has_value(); });
    return std::move(*reply);
  }
};

// Requests in arrival order. Once closed, nothing more is accepted and what
// is still queued is answered as unavailable.
class RequestQueue {
 public:
  bool push(std::shared_ptr<PendingRequest> request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(request));
    cond_.notify_one();
    return true;
  }
  // The next request, or nullptr once closed.
  std::shared_ptr<PendingRequest> pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [&] { return !queue_.empty() || closed_; });
    if (closed_) return nullptr;
    auto next = std::move(queue_.front());
    queue_.pop_front();
    return next;
  }
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<std::shared_ptr<PendingRequest>> queue_;
  bool closed_ = false;
};

// The answer to a request that arrives after the serve loop has ended.
HttpReply unavailable() { return {503, "application/json", "{\"error\":\"shutting down\"}"}; }

void RequestQueue::close() {
  std::deque<std::shared_ptr<PendingRequest>> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    left.swap(queue_);
    cond_.notify_all();
  }
  for (auto& request : left) request->answer(unavailable());
}

bool is_chunked(const httplib::Request& req) {
  return strcasecmp(req.get_header_value("Transfer-Encoding").c_str(), "chunked") == 0;
}

// The JSON body of an answer the library produced itself (a malformed
// request, an oversized body).
std::string library_error_body(int status) {
  if (status == 413) return "{\"error\":\"payload too large\"}";
  if (status == 404) return "{\"error\":\"not found\"}";
  return "{\"error\":\"bad request\"}";
}

}  // namespace

struct RequestLoop::Impl {
  RawTargetServer server;
  RequestQueue queue;
  std::thread listener;
  std::atomic<bool> listener_done{false};
  int listen_fd = -1;

  // Queues the request for the serve thread and fills `res` with its reply.
  void answer(IncomingRequest request, httplib::Response& res) {
    auto pending = std::make_shared<PendingRequest>(std::move(request));
    HttpReply reply = queue.push(pending) ? pending->wait() : unavailable();
    res.status = reply.status;
    res.body = std::move(reply.body);
    res.set_header("Content-Type", reply.content_type);
  }

  // Reads a body: empty without Content-Length or chunking, at most
  // kMaxBodyBytes (the rest is drained so the connection stays usable). A
  // read failure leaves the body empty. Only POST bodies reach the routes.
  void answer_with_body(const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& read) {
    std::string body;
    bool too_large = false;
    if (req.has_header("Content-Length") || is_chunked(req)) {
      const bool ok = read([&](const char* data, size_t size) {
        if (too_large || body.size() + size > kMaxBodyBytes) {
          too_large = true;
          std::string().swap(body);
          return true;
        }
        body.append(data, size);
        return true;
      });
      if (too_large || res.status == 413) {
        res.status = 413;
        res.body = library_error_body(413);
        res.set_header("Content-Type", "application/json");
        return;
      }
      if (!ok || req.method != "POST") body.clear();
    }
    answer({req.method, req.target, std::move(body)}, res);
  }

  void configure() {
    server.new_task_queue = [] { return new GrowingPool(kMaxConnectionThreads); };
    server.set_socket_options([this](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      listen_fd = sock;
    });
    server.set_tcp_nodelay(true);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    server.set_keep_alive_max_count(kKeepAliveMaxRequests);
    server.set_read_timeout(kReadWriteTimeoutSeconds);
    server.set_write_timeout(kReadWriteTimeoutSeconds);
    server.set_payload_max_length(kMaxBodyBytes);
    // Methods the library reads a body for go to the content handlers below,
    // so that the body is consumed (and the connection stays in step) even
    // when the answer is 404; the others are answered here.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
          req.method == "DELETE")
        return httplib::Server::HandlerResponse::Unhandled;
      answer({req.method, req.target, std::string()}, res);
      return httplib::Server::HandlerResponse::Handled;
    });
    // Every path: the pattern must also match paths holding a line feed.
    const std::string any_path = "[\\s\\S]*";
    auto with_body = [this](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& read) { answer_with_body(req, res, read); };
    server.Post(any_path, with_body);
    server.Put(any_path, with_body);
    server.Patch(any_path, with_body);
    server.Delete(any_path, with_body);
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res) {
          if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
          res.body = library_error_body(res.status);
          res.set_header("Content-Type", "application/json");
          return httplib::Server::HandlerResponse::Handled;
        }));
  }

  void stop() {
    queue.close();
    while (!listener_done && !server.is_running()) std::this_thread::yield();
    server.stop();
  }
};

RequestLoop::RequestLoop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<RequestLoop>> RequestLoop::bind(uint16_t port) {
  auto impl = std::make_unique<Impl>();
  impl->configure();
  errno = 0;
  if (!impl->server.bind_to_port("0.0.0.0", port)) {
    const int cause = errno != 0 ? errno : EADDRNOTAVAIL;
    return Error("bind " + std::to_string(port) + ": " + std::system_category().message(cause));
  }
  if (impl->listen_fd >= 0) ::listen(impl->listen_fd, kListenBacklog);
  Impl* raw = impl.get();
  try {
    raw->listener = std::thread([raw] {
      raw->server.listen_after_bind();
      raw->listener_done = true;
      raw->queue.close();  // the request source has ended
    });
  } catch (const std::system_error& e) {
    return Error("listen " + std::to_string(port) + ": " + e.what());
  }
  return std::unique_ptr<RequestLoop>(new RequestLoop(std::move(impl)));
}

void RequestLoop::run(const std::function<RouteOutcome(const IncomingRequest&)>& handle) {
  while (auto pending = impl_->queue.pop()) {
    RouteOutcome outcome = handle(pending->request);
    pending->answer(std::move(outcome.reply));
    if (outcome.stop) break;
  }
  impl_->stop();
}

RequestLoop::~RequestLoop() {
  impl_->stop();
  if (impl_->listener.joinable()) impl_->listener.join();
}

}  // namespace vexo::server
