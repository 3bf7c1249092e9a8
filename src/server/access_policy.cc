/*
 * Decides whether a request head may reach the routes, and builds the frame-ancestors string.
 * request_allowed checks in a fixed order: a repeated guard header, then the run token for peers
 * off loopback, then the Host through parse_host_port and trusted_host, then the Origin against
 * that parsed Host, and last Sec-Fetch-Site, which narrows a request from another site to
 * is_page_request. Hosts are lowered once in parse_host_port, so later comparisons lower only the
 * policy's names.
 */
#include "server/access_policy.h"

#include "server/admission.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace vexo::server {
namespace {

constexpr std::string_view kContainerHostAlias = "host.docker.internal";

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_ipv4_literal(const std::string& host) {
  in_addr addr{};
  return inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

bool is_bracketed_ipv6(std::string_view host) {
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
  const std::string inner(host.substr(1, host.size() - 2));
  in6_addr addr{};
  return inet_pton(AF_INET6, inner.c_str(), &addr) == 1;
}

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// At most five digits are read before the range check, so the accumulator cannot overflow. "0" is
// accepted, while "+80", an empty port and "65536" are refused.
std::optional<unsigned> parse_port(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

// An Origin's host, port and the port its scheme implies; nothing for
// "null", other schemes or anything malformed.
struct OriginParts {
  HostPort where;
  unsigned default_port;
};

std::optional<OriginParts> parse_origin(std::string_view origin) {
  const size_t sep = origin.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string scheme = lower(origin.substr(0, sep));
  unsigned default_port;
  if (scheme == "http") {
    default_port = 80;
  } else if (scheme == "https") {
    default_port = 443;
  } else {
    return std::nullopt;
  }
  auto where = parse_host_port(origin.substr(sep + 3));
  if (!where) return std::nullopt;
  return OriginParts{std::move(*where), default_port};
}

// The Host names only this machine, or one the user vouched for.
bool trusted_host(const AccessPolicy& policy, const std::string& host) {
  if (host == "localhost" || host == kContainerHostAlias) return true;
  if (is_ipv4_literal(host) || is_bracketed_ipv6(host)) return true;
  return std::any_of(policy.allowed_hosts.begin(), policy.allowed_hosts.end(),
                     [&](const std::string& name) { return lower(name) == host; });
}

// The viewer page may be opened or framed by another site (the host
// application shows it in a frame); nothing else may be asked for by one.
bool is_page_request(const RequestHead& head) {
  const std::string_view path = head.target.substr(0, head.target.find('?'));
  return (head.method == "GET" || head.method == "HEAD") && (path == "/" || path == "/index.html");
}

}  // namespace

// A leading '[' selects the IPv6 form, where the host keeps its brackets and only ":port" may
// follow ']'. Otherwise the first colon splits host from port, so "::1" leaves an empty host and
// "localhost:80:80" leaves the port "80:80"; both are refused.
std::optional<HostPort> parse_host_port(std::string_view text) {
  HostPort out;
  std::string_view host = text;
  std::string_view port;
  bool has_port = false;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(0, close + 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      has_port = true;
    }
    if (!is_bracketed_ipv6(host)) return std::nullopt;
  } else {
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      has_port = true;
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_name_char)) return std::nullopt;
  }
  if (has_port) {
    out.port = parse_port(port);
    if (!out.port) return std::nullopt;
  }
  out.host = lower(host);
  return out;
}

std::string frame_ancestors(const AccessPolicy& policy) {
  std::string out = "frame-ancestors 'self'";
  auto add = [&out](std::string_view host) {
    for (const char* scheme : {" http://", " https://"}) {
      out += scheme;
      out += host;
      out += ":*";
    }
  };
  for (std::string_view own : {std::string_view("localhost"), std::string_view("127.0.0.1"), kContainerHostAlias})
    add(own);
  for (const std::string& name : policy.allowed_hosts) add(lower(name));
  return out;
}

bool request_allowed(const AccessPolicy& policy, const RequestHead& head) {
  if (head.repeated_guard_header) return false;
  if (!head.peer_on_loopback) {
    const auto token = target_token(head.target);
    if (!token || !token_matches(*token, policy.token)) return false;
  }
  std::optional<HostPort> host;
  if (head.host) {
    host = parse_host_port(*head.host);
    if (!host || !trusted_host(policy, host->host)) return false;
  }
  if (head.origin) {
    const auto origin = parse_origin(*head.origin);
    if (!origin || !host || origin->where.host != host->host) return false;
    const unsigned port = origin->where.port.value_or(origin->default_port);
    if (host->port.value_or(origin->default_port) != port) return false;
  }
  // Only "same-origin" and "none" pass unconditionally; "same-site", "cross-site" and any other
  // value reach only the viewer page.
  if (head.fetch_site && *head.fetch_site != "same-origin" && *head.fetch_site != "none")
    return is_page_request(head);
  return true;
}

}  // namespace vexo::server
