#include "server/exchange.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/write.hpp>
#include <sstream>

namespace vexo::server {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view kJson = "application/json";

// Methods whose body the server reads (and, but for POST, drops) so that
// the connection stays in step; the others never have a body read, and one
// that declares a body is answered and its connection closed.
bool reads_body(std::string_view method) {
  return method != "GET" && method != "HEAD" && method != "OPTIONS" && method != "TRACE" &&
         method != "CONNECT";
}

std::optional<std::string_view> single(const http::request<http::string_body>& req,
                                       http::field name, bool& repeated) {
  const auto range = req.equal_range(name);
  if (range.first == range.second) return std::nullopt;
  if (std::next(range.first) != range.second) repeated = true;
  const auto value = range.first->value();
  return std::string_view(value.data(), value.size());
}

std::string_view view(boost::beast::string_view s) { return {s.data(), s.size()}; }

}  // namespace

Exchange::Exchange(const AccessPolicy& policy, const RequestHandler& handle)
    : policy_(policy), handle_(handle) {}

boost::asio::mutable_buffer Exchange::prepare(size_t size) { return received_.prepare(size); }

void Exchange::commit(size_t size) { received_.commit(size); }

Waiting Exchange::waiting() const {
  if (parser_ && parser_->is_header_done()) return Waiting::kBody;
  return received_.size() == 0 ? Waiting::kRequest : Waiting::kHead;
}

std::optional<Answer> Exchange::next() {
  while (!finished_ && received_.size() > 0) {
    if (!parser_) {
      parser_.emplace();
      parser_->header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
      parser_->body_limit(kMaxBodyBytes);
      head_checked_ = false;
    }
    boost::system::error_code ec;
    const size_t used = parser_->put(received_.data(), ec);
    received_.consume(used);
    if (ec == http::error::need_more) {
      // The parser keeps a chunk-size line, or the trailer after the last
      // chunk, whole until it ends, and sets no bound on either.
      if (received_.size() > kMaxHeadBytes) return refuse(400, "{\"error\":\"bad request\"}");
      return std::nullopt;
    }
    if (ec == http::error::body_limit) return refuse(413, "{\"error\":\"payload too large\"}");
    if (ec) return refuse(400, "{\"error\":\"bad request\"}");
    if (parser_->is_header_done() && !head_checked_) {
      head_checked_ = true;
      if (auto early = check_head()) return early;
      parser_->eager(true);
    }
    if (parser_->is_done()) {
      std::string body = std::move(parser_->get().body());
      return answer_request(std::move(body));
    }
  }
  return std::nullopt;
}

// Runs once the head has arrived, before any body is read.
std::optional<Answer> Exchange::check_head() {
  const auto& req = parser_->get();
  RequestHead head;
  head.method = view(req.method_string());
  head.target = view(req.target());
  head.host = single(req, http::field::host, head.repeated_guard_header);
  head.origin = single(req, http::field::origin, head.repeated_guard_header);
  // Sec-Fetch-Site has no field code of its own in the library.
  const auto sites = req.equal_range("Sec-Fetch-Site");
  if (sites.first != sites.second) {
    head.fetch_site = view(sites.first->value());
    if (std::next(sites.first) != sites.second) head.repeated_guard_header = true;
  }
  if (!request_allowed(policy_, head)) return refuse(403, "{\"error\":\"forbidden\"}");

  const bool declares_body =
      parser_->chunked() || (parser_->content_length() && *parser_->content_length() > 0);
  if (declares_body && !reads_body(head.method)) {
    // The body is never read, so nothing after it on this connection can
    // be parsed: answer, then close.
    Answer answer = answer_request(std::string());
    answer.close = finished_ = true;
    answer.message.keep_alive(false);
    return answer;
  }
  return std::nullopt;
}

Answer Exchange::answer_request(std::string body) {
  const auto& req = parser_->get();
  IncomingRequest request{std::string(view(req.method_string())), std::string(view(req.target())),
                          std::string()};
  if (request.method == "POST") request.body = std::move(body);
  const bool keep_alive = req.keep_alive();
  const unsigned version = req.version();
  RouteOutcome outcome = handle_(request);

  Answer answer;
  answer.stop = outcome.stop;
  answer.close = !keep_alive || outcome.stop;
  HttpResponse& res = answer.message;
  res.version(version);
  res.result(static_cast<unsigned>(outcome.reply.status));
  res.set(http::field::content_type, outcome.reply.content_type);
  if (request.method == "HEAD") {
    // A HEAD answer names the length of the body it leaves out.
    res.content_length(outcome.reply.body.size());
  } else {
    res.body() = std::move(outcome.reply.body);
    res.prepare_payload();
  }
  res.keep_alive(!answer.close);
  finished_ = answer.close;
  parser_.reset();
  return answer;
}

Answer Exchange::refuse(int status, std::string_view body) {
  finished_ = true;
  Answer answer;
  answer.close = true;
  HttpResponse& res = answer.message;
  res.version(11);
  res.result(static_cast<unsigned>(status));
  res.set(http::field::content_type, boost::beast::string_view(kJson.data(), kJson.size()));
  res.body() = std::string(body);
  res.prepare_payload();
  res.keep_alive(false);
  parser_.reset();
  return answer;
}

std::string wire_form(const Answer& answer) {
  std::ostringstream out;
  out << answer.message;
  return out.str();
}

}  // namespace vexo::server
