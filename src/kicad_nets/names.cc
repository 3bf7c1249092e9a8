#include "kicad_nets/names.h"

#include <cstdlib>
#include <utility>

namespace vexo::kicad_nets {
namespace {

// The text a known escape token stands for; nullptr for any other token.
const char* escaped(std::string_view token) {
  static constexpr std::pair<std::string_view, const char*> kTokens[] = {
      {"dblquote", "\""}, {"quote", "'"},  {"lt", "<"},     {"gt", ">"},
      {"backslash", "\\"}, {"slash", "/"}, {"bar", "|"},    {"comma", ","},
      {"colon", ":"},      {"space", " "}, {"dollar", "$"}, {"tab", "\t"},
      {"return", "\n"},    {"brace", "{"},
  };
  for (const auto& [name, text] : kTokens)
    if (token == name) return text;
  return nullptr;
}

bool is_markup(char c) { return c == '$' || c == '~' || c == '^' || c == '_'; }

// Where the brace opened at `open` closes (nesting counted); npos when never.
size_t closing_brace(std::string_view text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// Bounds on what one bus name may expand to.
constexpr size_t kMaxMembers = 4096;
constexpr int kMaxNesting = 8;

bool is_format_mark(char c) { return c == '_' || c == '^' || c == '~'; }

// "PREFIX[a..b]" and its members, in ascending order whichever way the
// range is written; false for anything else. Formatting marks in the
// prefix ("~{…}", "_{…}") drop their mark and opening brace, as KiCad's
// bus parser does; only signs and P/N may follow the range.
bool parse_vector(const std::string& name, std::vector<std::string>& members) {
  std::string prefix, suffix;
  int nesting = 0;
  size_t i = 0;
  for (; i < name.size() && name[i] != '['; ++i) {
    const char c = name[i];
    if (c == '{') {
      if (i == 0 || !is_format_mark(name[i - 1])) return false;
      ++nesting;
      if (!prefix.empty()) prefix.pop_back();
      continue;
    }
    if (c == '}') --nesting;
    if (c == ' ' || c == ']') return false;
    prefix += c;
  }
  const size_t dots = name.find("..", i);
  const size_t close = name.find(']', i);
  if (i >= name.size() || dots == std::string::npos || close == std::string::npos || dots > close)
    return false;
  const std::string a = name.substr(i + 1, dots - i - 1);
  const std::string b = name.substr(dots + 2, close - dots - 2);
  auto is_number = [](const std::string& t) {
    return !t.empty() && t.size() <= 6 && t.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!is_number(a) || !is_number(b)) return false;
  for (i = close + 1; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '}') --nesting;
    else if (c == '+' || c == '-' || c == 'P' || c == 'N') suffix += c;
    else return false;
  }
  long from = std::strtol(a.c_str(), nullptr, 10), to = std::strtol(b.c_str(), nullptr, 10);
  if (nesting != 0 || from == to) return false;
  if (from > to) std::swap(from, to);
  for (long n = from; n <= to && members.size() < kMaxMembers; ++n)
    members.push_back(prefix + std::to_string(n) + suffix);
  return true;
}

// "PREFIX{A B}" (spaces or commas between members): its prefix (maybe
// empty) and members as written; false when the braces are only
// formatting ("~{RESET}") or the group never closes. Formatting marks
// inside drop their mark and braces, as KiCad's bus parser does.
bool parse_group(const std::string& name, std::string& prefix, std::vector<std::string>& members) {
  int nesting = 0;
  size_t i = 0;
  for (; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '{') {
      if (i == 0 || !is_format_mark(name[i - 1])) break;
      ++nesting;
      if (!prefix.empty()) prefix.pop_back();
      continue;
    }
    if (c == '}') --nesting;
    if (c == ' ' || c == '[' || c == ']') return false;
    prefix += c;
  }
  if (nesting != 0 || i >= name.size()) return false;
  std::string member;
  for (++i; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '{') {
      if (!is_format_mark(name[i - 1])) return false;
      ++nesting;
      if (!member.empty()) member.pop_back();
      continue;
    }
    if (c == '}' && nesting > 0) {
      --nesting;
      continue;
    }
    if (c == '}' || c == ' ' || c == ',') {
      if (!member.empty()) members.push_back(std::move(member));
      member.clear();
      if (c == '}') return true;
      continue;
    }
    member += c;
  }
  return false;
}

void expand(const std::string& name, const BusAliases& aliases, int nesting,
            std::vector<std::string>& out) {
  if (out.size() >= kMaxMembers) return;
  if (parse_vector(name, out)) return;
  const auto alias = aliases.find(name);
  if (nesting < kMaxNesting && alias != aliases.end()) {
    for (const std::string& member : alias->second) expand(member, aliases, nesting + 1, out);
    return;
  }
  std::string prefix;
  std::vector<std::string> written;
  if (nesting < kMaxNesting && parse_group(name, prefix, written)) {
    // A prefixed group names its members "PREFIX.MEMBER".
    for (const std::string& each : written) {
      std::vector<std::string> members;
      expand(each, aliases, nesting + 1, members);
      for (std::string& m : members) {
        if (out.size() >= kMaxMembers) return;
        out.push_back(prefix.empty() ? std::move(m) : prefix + "." + m);
      }
    }
    return;
  }
  out.push_back(name);
}

}  // namespace

std::string unescape_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') {
      out += text[i];
      continue;
    }
    const size_t close = closing_brace(text, i);
    if (close == std::string_view::npos) {
      out += '{';
      continue;
    }
    const std::string_view token = text.substr(i + 1, close - i - 1);
    const char* plain = i > 0 && is_markup(text[i - 1]) ? nullptr : escaped(token);
    if (plain) {
      out += plain;
    } else {
      out += '{';
      out += unescape_name(token);
      out += '}';
    }
    i = close;
  }
  return out;
}

bool is_bus_name(const std::string& name) {
  std::string prefix;
  std::vector<std::string> members;
  return parse_vector(name, members) || parse_group(name, prefix, members);
}

bool is_vector_bus(const std::string& name) {
  std::vector<std::string> members;
  return parse_vector(name, members);
}

std::vector<std::string> bus_members(const std::string& name, const BusAliases& aliases) {
  std::vector<std::string> out;
  expand(name, aliases, 0, out);
  return out;
}

}  // namespace vexo::kicad_nets
