#include "server/exchange.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>
#include <sstream>

namespace vexo::server {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view kJson = "application/json";
// A chunked body's share of the budget grows in steps of this much.
constexpr size_t kBodyBudgetStep = size_t{1} << 20;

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

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Transfer-Encoding, when sent, must be exactly one "chunked": any other
// coding leaves the body's end unknown, and a parser that took it as no
// body would read the body's bytes as the next request.
bool transfer_encoding_usable(const http::request<http::string_body>& req) {
  const auto range = req.equal_range(http::field::transfer_encoding);
  if (range.first == range.second) return true;
  return std::next(range.first) == range.second &&
         equals_ignoring_case(view(range.first->value()), "chunked");
}

}  // namespace

Exchange::Exchange(const AccessPolicy& policy, const RequestHandler& handle, ExchangeSetup setup)
    : policy_(policy), handle_(handle), setup_(std::move(setup)), body_hold_(setup_.bodies) {}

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
    // What the put added to a body is held before anything else: a put that
    // needs more may still have grown it.
    if (head_checked_) {
      if (auto busy = check_body_budget()) return busy;
    }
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
  head.peer_on_loopback = setup_.peer_on_loopback;
  if (!transfer_encoding_usable(req)) return refuse(400, "{\"error\":\"bad request\"}");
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
  if (declares_body) {
    // A declared length is held whole before any of it is read; a length
    // over kMaxBodyBytes is left to the parser's 413.
    body_hold_ = BodyHold(setup_.bodies);
    const auto length = parser_->content_length();
    const size_t first = length && *length <= kMaxBodyBytes ? static_cast<size_t>(*length) : 0;
    if (!body_hold_.grow_to(first)) return refuse(503, "{\"error\":\"busy\"}");
  }
  return std::nullopt;
}

// A chunked body holds what it has grown to, a step ahead.
std::optional<Answer> Exchange::check_body_budget() {
  const size_t size = parser_->get().body().size();
  if (size <= body_hold_.held()) return std::nullopt;
  if (body_hold_.grow_to(size + kBodyBudgetStep) || body_hold_.grow_to(size)) return std::nullopt;
  return refuse(503, "{\"error\":\"busy\"}");
}

Answer Exchange::answer_request(std::string body) {
  const auto& req = parser_->get();
  IncomingRequest request{std::string(view(req.method_string())), std::string(view(req.target())),
                          std::string()};
  if (request.method == "POST") request.body = std::move(body);
  Answer answer;
  answer.message.version(req.version());
  answer.message.keep_alive(req.keep_alive());
  answer.body_hold = std::move(body_hold_);
  body_hold_ = BodyHold(setup_.bodies);
  parser_.reset();
  if (setup_.run_elsewhere && setup_.run_elsewhere(request)) {
    answer.deferred = std::move(request);
    return answer;
  }
  RouteOutcome outcome = handle_(request);
  answer.deferred = std::move(request);
  return complete(std::move(answer), std::move(outcome));
}

Answer Exchange::complete(Answer answer, RouteOutcome outcome) {
  const bool head = answer.deferred && answer.deferred->method == "HEAD";
  answer.deferred.reset();
  answer.body_hold.release();
  answer.stop = outcome.stop;
  answer.close = !answer.message.keep_alive() || outcome.stop;
  HttpResponse& res = answer.message;
  res.result(static_cast<unsigned>(outcome.reply.status));
  res.set(http::field::content_type, outcome.reply.content_type);
  if (!setup_.frame_policy.empty() && outcome.reply.content_type.rfind("text/html", 0) == 0)
    res.set("Content-Security-Policy", setup_.frame_policy);
  std::shared_ptr<const std::string> body =
      outcome.reply.shared_body
          ? std::move(outcome.reply.shared_body)
          : std::make_shared<const std::string>(std::move(outcome.reply.body));
  if (head) {
    // A HEAD answer names the length of the body it leaves out.
    res.content_length(body->size());
  } else {
    res.body() = std::move(body);
    res.prepare_payload();
  }
  res.keep_alive(!answer.close);
  finished_ = answer.close;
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
  res.body() = std::make_shared<const std::string>(body);
  res.prepare_payload();
  res.keep_alive(false);
  parser_.reset();
  body_hold_.release();
  return answer;
}

std::string wire_form(const Answer& answer) {
  std::ostringstream out;
  out << answer.message;
  return out.str();
}

}  // namespace vexo::server
