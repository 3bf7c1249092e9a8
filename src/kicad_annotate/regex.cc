// The regular-expression helpers of the annotation.

#include "kicad_annotate/regex.h"

#include "sheet/text.h"

namespace vexo::kicad_annotate::regex {

namespace {

// Unicode White_Space, written for use inside a character class.
constexpr std::string_view kSpaceClass =
    "\\t\\n\\x0B\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    "\\x{202F}\\x{205F}\\x{3000}";
constexpr std::string_view kDigitClass = "\\p{Nd}";
constexpr std::string_view kWordClass = "\\p{L}\\p{Nl}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}";

// Errors are not logged because a pattern that fails to compile simply never matches; the memory
// cap of 64 << 20 bytes (64 MiB) bounds what one compiled pattern may use.
RE2::Options quiet_options() {
  RE2::Options o;
  o.set_log_errors(false);
  o.set_max_mem(64 << 20);
  return o;
}

// RE2 leaves a group that took no part with a null data pointer. That keeps it apart from a group
// that matched the empty string, which has data but size 0.
std::optional<std::string_view> view(const re2::StringPiece& p) {
  if (p.data() == nullptr) return std::nullopt;
  return std::string_view(p.data(), p.size());
}

}  // namespace

// Walks the pattern once, tracking whether it is inside a bracketed class. For example, \d outside
// a class becomes [\p{Nd}], while [\d.] becomes [\p{Nd}.].
std::string unicode_pattern(std::string_view pattern) {
  std::string out;
  bool in_class = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // Any other escape is copied as a pair, so in \\d the second backslash is consumed with the
    // first and the d stays literal. A lone trailing backslash falls through and is copied as is.
    if (c == '\\' && i + 1 < pattern.size()) {
      const char e = pattern[++i];
      std::string_view cls = e == 's' ? kSpaceClass : e == 'd' ? kDigitClass
                             : e == 'w' ? kWordClass : std::string_view();
      if (cls.empty()) {
        out += c;
        out += e;
      } else if (in_class) {
        out += cls;
      } else {
        out += '[';
        out += cls;
        out += ']';
      }
      continue;
    }
    if (c == '[' && !in_class) {
      in_class = true;
      out += c;
      // A leading ^, and a ] directly after the bracket or after that ^, are copied here so the ]
      // is kept as a class member and does not close the class.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
      continue;
    }
    // A [ inside a class is copied as an ordinary character and does not nest.
    if (c == ']' && in_class) in_class = false;
    out += c;
  }
  return out;
}

std::unique_ptr<RE2> compile(std::string_view pattern) {
  const std::string p = unicode_pattern(pattern);
  return std::make_unique<RE2>(re2::StringPiece(p.data(), p.size()), quiet_options());
}

std::optional<Groups> first_match(const RE2& re, std::string_view text) {
  if (!re.ok()) return std::nullopt;
  // Slot 0 holds the whole match; the capture groups follow it.
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> pieces(static_cast<size_t>(n));
  if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED,
                pieces.data(), n))
    return std::nullopt;
  Groups groups;
  groups.reserve(pieces.size());
  for (const auto& p : pieces) groups.push_back(view(p));
  return groups;
}

void for_each_match(const RE2& re, std::string_view text,
                    const std::function<void(const Groups&)>& fn) {
  if (!re.ok()) return;
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> pieces(static_cast<size_t>(n));
  const re2::StringPiece whole(text.data(), text.size());
  Groups groups(static_cast<size_t>(n));
  size_t pos = 0;
  // The <= lets an empty match at the very end of the text still be reported once.
  while (pos <= text.size() &&
         re.Match(whole, pos, text.size(), RE2::UNANCHORED, pieces.data(), n)) {
    for (int k = 0; k < n; ++k) groups[static_cast<size_t>(k)] = view(pieces[static_cast<size_t>(k)]);
    fn(groups);
    const size_t end = static_cast<size_t>(pieces[0].data() - text.data()) + pieces[0].size();
    if (pieces[0].empty()) {
      // Step past one whole UTF-8 character so an empty match cannot repeat.
      size_t next = end + 1;
      while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
      // When the empty match was at the end, next is past text.size() and the loop stops.
      pos = next;
    } else {
      pos = end;
    }
  }
}

// An absent group and an unparsable one both give 0, so callers cannot tell them apart.
double read_number(std::optional<std::string_view> group) {
  if (!group) return 0;
  auto v = sheet::parse_decimal(*group);
  return v ? *v : 0;
}

}  // namespace vexo::kicad_annotate::regex
