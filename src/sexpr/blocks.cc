#include <cstdint>
#include <cstring>

#include "sexpr/sexpr.h"

namespace vexo::sexpr {

namespace {

bool is_space_delim(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// One pass over the text: every needle occurrence whose next byte qualifies,
// with the offset of the ")" that balances it (npos when it never closes).
// Open occurrences wait on a stack keyed by the depth before their "(": the
// first later ")" that brings the depth back there closes them. This keeps the
// scan linear even when thousands of blocks never close.
struct Occurrence {
  size_t start;
  size_t close;
};

std::vector<Occurrence> occurrences(std::string_view text, std::string_view tag,
                                    bool paren_qualifies) {
  std::vector<Occurrence> found;
  std::vector<std::pair<int64_t, size_t>> open;  // (depth before "(", index in found)
  int64_t depth = 0;
  const size_t n = text.size();
  const char* s = text.data();
  for (size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (c == '(') {
      const size_t after = i + 1 + tag.size();
      if (after < n && std::memcmp(s + i + 1, tag.data(), tag.size()) == 0 &&
          (is_space_delim(s[after]) || (paren_qualifies && s[after] == '('))) {
        open.emplace_back(depth, found.size());
        found.push_back({i, std::string_view::npos});
      }
      ++depth;
    } else if (c == ')') {
      --depth;
      if (!open.empty() && open.back().first == depth) {
        found[open.back().second].close = i;
        open.pop_back();
      }
    }
  }
  return found;
}

std::vector<std::string_view> blocks(std::string_view text, std::string_view tag,
                                     bool paren_qualifies) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  for (const Occurrence& o : occurrences(text, tag, paren_qualifies)) {
    if (o.start < pos) continue;  // inside a block already reported
    if (o.close == std::string_view::npos) {
      out.push_back(text.substr(o.start, 1));
      pos = o.start + 1;
    } else {
      out.push_back(text.substr(o.start, o.close - o.start + 1));
      pos = o.close + 1;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string_view> find_blocks(std::string_view text, std::string_view tag) {
  return blocks(text, tag, true);
}

std::vector<std::string_view> find_symbol_blocks(std::string_view text) {
  return blocks(text, "symbol", false);
}

std::optional<std::string_view> first_quoted(std::string_view text) {
  const size_t a = text.find('"');
  if (a == std::string_view::npos) return std::nullopt;
  const size_t b = text.find('"', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  return text.substr(a + 1, b - a - 1);
}

std::string strip_lib_symbols(std::string_view text) {
  const auto found = find_blocks(text, "lib_symbols");
  std::string out(text);
  if (found.empty()) return out;
  const size_t at = out.find(found.front());
  if (at != std::string::npos) out.erase(at, found.front().size());
  return out;
}

}  // namespace vexo::sexpr
