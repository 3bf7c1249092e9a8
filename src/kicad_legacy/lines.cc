#include "kicad_legacy/lines.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace vexo::kicad_legacy {

namespace {

constexpr double kMaxMagnitude = 1e9;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Opens or closes an overbar; a bar closed right after it opened is
// dropped rather than written as an empty "~{}".
void toggle_bar(std::string& out, bool& barred) {
  if (!barred) out += "~{";
  else if (out.ends_with("~{")) out.resize(out.size() - 2);
  else out += '}';
  barred = !barred;
}

// A word of an optional "-" and 1 to 15 digits, as the exact double it
// names ("-0" is -0.0, as the general parser reads it); nothing otherwise.
std::optional<double> whole_number(std::string_view word) {
  const bool negative = !word.empty() && word.front() == '-';
  if (negative) word.remove_prefix(1);
  if (word.empty() || word.size() > 15) return std::nullopt;
  long long n = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  const double value = static_cast<double>(n);
  return negative ? -value : value;
}

}  // namespace

bool LineReader::peek(std::string_view& line) const {
  if (pos_ >= text_.size()) return false;
  size_t end = text_.find('\n', pos_);
  if (end == std::string_view::npos) end = text_.size();
  line = text_.substr(pos_, end - pos_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

bool LineReader::next(std::string_view& line) {
  if (!peek(line)) return false;
  const size_t end = text_.find('\n', pos_);
  pos_ = end == std::string_view::npos ? text_.size() : end + 1;
  return true;
}

void split_words(std::string_view line, std::vector<std::string>& out) {
  out.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string& word = out.emplace_back();
    if (line[i] == '"') {
      // A quoted string: the quotes are dropped, escapes resolved.
      ++i;
      while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        word += line[i++];
      }
      if (i < line.size()) ++i;
      continue;
    }
    const size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    word.assign(line.substr(start, i - start));
  }
}

double number_of(std::string_view word, double fallback) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  // Nearly every number of these files is a whole number of mils: read
  // exactly without the general parser; anything else goes through it.
  if (std::optional<double> whole = whole_number(word)) return *whole;
  double value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end == word.data() || !std::isfinite(value)) return fallback;
  return value;
}

int int_of(std::string_view word, int fallback) {
  const double value = number_of(word, NAN);
  if (!std::isfinite(value) || std::fabs(value) > kMaxMagnitude) return fallback;
  return static_cast<int>(value);
}

double mm_of(std::string_view word) {
  const double mils = number_of(word, 0);
  return std::fmax(-kMaxMagnitude, std::fmin(kMaxMagnitude, mils)) * kMilToMm;
}

std::string overbar_markup(std::string_view legacy) {
  if (legacy == "~") return std::string(legacy);
  std::string out;
  out.reserve(legacy.size() + 4);
  bool barred = false;
  for (size_t i = 0; i < legacy.size(); ++i) {
    const char c = legacy[i];
    if (c != '~') {
      out += c;
      continue;
    }
    if (i + 1 < legacy.size() && legacy[i + 1] == '~') {
      out += '~';
      ++i;
      continue;
    }
    toggle_bar(out, barred);
  }
  if (barred) toggle_bar(out, barred);
  return out;
}

std::string uuid_of_timestamp(std::string_view timestamp) {
  std::string hex;
  for (char c : timestamp) {
    if (hex.size() == 8) break;
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) hex += c;
  }
  return "00000000-0000-0000-0000-" + std::string(12 - hex.size(), '0') + hex;
}

}  // namespace vexo::kicad_legacy
