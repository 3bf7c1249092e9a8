// A local stand-in for the KiCad render service, for the tests of the client
// and the dispatch: answers POST /kicad/sch/export/svg with a scripted
// status, content type and body, and records what it received.
//
// Test-only; the server runs on its own thread on a free loopback port and
// stops when the object is destroyed.
#pragma once
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace vexo::kicad_sch::testing {

class ServiceStandIn {
 public:
  // What the next requests are answered with.
  struct Answer {
    explicit Answer(int status = 200, std::string body = "", std::string location = "",
                    int delay_ms = 0, bool chunked = false)
        : status(status), body(std::move(body)), location(std::move(location)),
          delay_ms(delay_ms), chunked(chunked) {}
    int status;
    std::string body;
    std::string location;  // a Location header when not empty
    int delay_ms;          // the answer is held back this long
    bool chunked;          // sent without a declared length
  };

  ServiceStandIn() {
    server_.Post("/kicad/sch/export/svg", [this](const httplib::Request& req, httplib::Response& res) {
      Answer answer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++requests_;
        path_ = req.path;
        content_type_ = req.get_header_value("Content-Type");
        body_ = req.body;
        answer = answer_;
      }
      hold_back(answer.delay_ms);
      res.status = answer.status;
      if (!answer.location.empty()) res.set_header("Location", answer.location);
      if (answer.chunked) {
        res.set_chunked_content_provider(
            "image/svg+xml", [body = answer.body](size_t, httplib::DataSink& sink) {
              sink.write(body.data(), body.size());
              sink.done();
              return true;
            });
      } else {
        res.set_content(answer.body, "image/svg+xml");
      }
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~ServiceStandIn() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }

  void set_answer(Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = std::move(answer);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int requests() const { std::lock_guard<std::mutex> lock(mutex_); return requests_; }
  std::string path() const { std::lock_guard<std::mutex> lock(mutex_); return path_; }
  std::string content_type() const { std::lock_guard<std::mutex> lock(mutex_); return content_type_; }
  std::string body() const { std::lock_guard<std::mutex> lock(mutex_); return body_; }

 private:
  // Sleeps in small steps so that destruction is not held up.
  void hold_back(int delay_ms) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
    while (!stopping_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  Answer answer_;
  int requests_ = 0;
  std::string path_, content_type_, body_;
};

}  // namespace vexo::kicad_sch::testing
