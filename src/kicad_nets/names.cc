#include "kicad_nets/names.h"

#include <cstdlib>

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

// "PREFIX[a..b]": its prefix and both ends; false for anything else.
bool parse_vector(const std::string& name, std::string& prefix, long& from, long& to) {
  const size_t open = name.rfind('[');
  if (open == std::string::npos || name.empty() || name.back() != ']') return false;
  const size_t dots = name.find("..", open);
  if (dots == std::string::npos) return false;
  const std::string a = name.substr(open + 1, dots - open - 1);
  const std::string b = name.substr(dots + 2, name.size() - dots - 3);
  if (a.empty() || b.empty() || a.find_first_not_of("0123456789") != std::string::npos ||
      b.find_first_not_of("0123456789") != std::string::npos || a.size() > 6 || b.size() > 6)
    return false;
  prefix = name.substr(0, open);
  from = std::strtol(a.c_str(), nullptr, 10);
  to = std::strtol(b.c_str(), nullptr, 10);
  return true;
}

// "PREFIX{A B}": the prefix (maybe empty) and the text between the braces;
// false when the braces are markup (~{…}) or do not close at the end.
bool parse_group(const std::string& name, std::string& prefix, std::string& inside) {
  size_t open = std::string::npos;
  for (size_t i = 0; i < name.size(); ++i)
    if (name[i] == '{' && (i == 0 || !is_markup(name[i - 1]))) {
      open = i;
      break;
    }
  if (open == std::string::npos || closing_brace(name, open) != name.size() - 1) return false;
  prefix = name.substr(0, open);
  inside = name.substr(open + 1, name.size() - open - 2);
  return true;
}

void expand(const std::string& name, const BusAliases& aliases, int nesting,
            std::vector<std::string>& out) {
  if (out.size() >= kMaxMembers) return;
  std::string prefix, inside;
  long from = 0, to = 0;
  if (parse_vector(name, prefix, from, to)) {
    const long step = from <= to ? 1 : -1;
    for (long i = from; out.size() < kMaxMembers; i += step) {
      out.push_back(prefix + std::to_string(i));
      if (i == to) break;
    }
    return;
  }
  const auto alias = aliases.find(name);
  if (nesting < kMaxNesting && alias != aliases.end()) {
    for (const std::string& member : alias->second) expand(member, aliases, nesting + 1, out);
    return;
  }
  if (nesting < kMaxNesting && parse_group(name, prefix, inside)) {
    // Members are separated by spaces or commas; a prefixed group names
    // its members "PREFIX.MEMBER".
    size_t start = 0;
    while (start < inside.size() && out.size() < kMaxMembers) {
      const size_t end = std::min(inside.find_first_of(" ,", start), inside.size());
      if (end > start) {
        std::vector<std::string> members;
        expand(inside.substr(start, end - start), aliases, nesting + 1, members);
        for (std::string& m : members)
          out.push_back(prefix.empty() ? std::move(m) : prefix + "." + m);
      }
      start = end + 1;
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
  std::string prefix, inside;
  long from = 0, to = 0;
  return parse_vector(name, prefix, from, to) || parse_group(name, prefix, inside);
}

std::vector<std::string> bus_members(const std::string& name, const BusAliases& aliases) {
  std::vector<std::string> out;
  expand(name, aliases, 0, out);
  return out;
}

}  // namespace vexo::kicad_nets
