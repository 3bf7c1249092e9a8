/*
 * UTF-8 and number helpers used by the readers. One validator, utf8_sequence, checks a sequence at
 * a time against the well-formed byte ranges and reports how many bytes an invalid prefix spans.
 * Lossy decoding, validation and trimming are built on it. Case mapping takes an ASCII shortcut
 * and otherwise goes through ICU's UTF-16 functions with an empty locale name, returning the input
 * unchanged on any ICU error. The rest parses decimals against a strict grammar before conversion,
 * converts doubles to int32 with saturation, and decodes base64 leniently.
 */
#include "sheet/text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace vexo::sheet {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Length of the well-formed sequence at s[i], or 0 with `consumed` set to the
// length of the maximal invalid subpart (at least 1).
size_t utf8_sequence(std::string_view s, size_t i, size_t& consumed) {
  const auto b = static_cast<unsigned char>(s[i]);
  consumed = 1;
  if (b < 0x80) return 1;
  size_t len;
  // The second byte's range is narrowed to reject overlong forms (E0, F0), UTF-16 surrogates (ED)
  // and values above U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (in(b, 0xC2, 0xDF)) {
    len = 2;
  } else if (in(b, 0xE0, 0xEF)) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (in(b, 0xF0, 0xF4)) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    // A sequence cut off by the end of the text is invalid over the bytes seen so far, so a
    // trailing E2 82 is consumed as one subpart.
    if (i + k >= s.size()) {
      consumed = k;
      return 0;
    }
    const auto c = static_cast<unsigned char>(s[i + k]);
    const bool ok = k == 1 ? in(c, lo, hi) : in(c, 0x80, 0xBF);
    // The failing byte is not consumed, so it is examined again as a possible start: E2 41 gives
    // one replacement followed by A.
    if (!ok) {
      consumed = k;
      return 0;
    }
  }
  return len;
}

// Decodes the code point of a well-formed sequence of `len` bytes.
uint32_t code_point(std::string_view s, size_t i, size_t len) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (len == 1) return b;
  // Keeps the lead byte's payload bits (5, 4 or 3) and shifts in six per continuation byte: E2 82
  // AC gives 0x20AC.
  uint32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

enum class CaseMap { kUpper, kLower };

std::string map_case(std::string_view text, CaseMap which) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (which == CaseMap::kUpper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (which == CaseMap::kLower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
  }
  UErrorCode err = U_ZERO_ERROR;
  int32_t len16 = 0;
  // UTF-16 never needs more units than the UTF-8 has bytes. Ill-formed input is converted with
  // U+FFFD substitution rather than failing.
  std::u16string src(text.size() + 1, u'\0');
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(src.data()), static_cast<int32_t>(src.size()),
                       &len16, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &err);
  if (U_FAILURE(err)) return std::string(text);
  // Full case mapping can lengthen the text, so the buffer leaves three units per input unit plus
  // spare.
  std::u16string dst(static_cast<size_t>(len16) * 3 + 8, u'\0');
  err = U_ZERO_ERROR;
  auto* d = reinterpret_cast<UChar*>(dst.data());
  const auto* s = reinterpret_cast<const UChar*>(src.data());
  int32_t n = which == CaseMap::kUpper
                  ? u_strToUpper(d, static_cast<int32_t>(dst.size()), s, len16, "", &err)
                  : u_strToLower(d, static_cast<int32_t>(dst.size()), s, len16, "", &err);
  if (U_FAILURE(err)) return std::string(text);
  // Each UTF-16 unit becomes at most three UTF-8 bytes.
  std::string out(static_cast<size_t>(n) * 3 + 1, '\0');
  int32_t len8 = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &len8, d, n, &err);
  if (U_FAILURE(err)) return std::string(text);
  out.resize(static_cast<size_t>(len8));
  return out;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t consumed;
    const size_t len = utf8_sequence(bytes, i, consumed);
    // Valid sequences are copied as they are. Each invalid subpart becomes one replacement
    // sequence, and decoding resumes after it.
    if (len) {
      out.append(bytes.data() + i, len);
      i += len;
    } else {
      out += kReplacement;
      i += consumed;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    // Schematic text is mostly ASCII: skip it eight bytes at a time.
    uint64_t word;
    // memcpy reads the eight bytes regardless of alignment. The mask tests the high bit of each
    // byte, and zero means all eight are ASCII.
    if (i + 8 <= bytes.size() && (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080u) == 0)) {
      i += 8;
      continue;
    }
    size_t consumed;
    const size_t len = utf8_sequence(bytes, i, consumed);
    if (!len) return false;
    i += len;
  }
  return true;
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx), which is one per sequence start.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string to_upper_unicode(std::string_view text) { return map_case(text, CaseMap::kUpper); }
std::string to_lower_unicode(std::string_view text) { return map_case(text, CaseMap::kLower); }

std::string_view trim_unicode(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t consumed;
    const size_t len = utf8_sequence(text, begin, consumed);
    // The leading trim stops at the first invalid byte as well as at the first non-space.
    if (!len || !is_white_space(code_point(text, begin, len))) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t consumed;
    const size_t len = utf8_sequence(text, start, consumed);
    // The sequence found must end exactly at end; otherwise the tail is malformed and trimming
    // stops there.
    if (len != end - start || !is_white_space(code_point(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<double> parse_decimal(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::string_view rest = text.substr(i);
  auto iequals = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
      char c = a[k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != b[k]) return false;
    }
    return true;
  };
  const bool negative = i > 0 && text[0] == '-';
  // The sign applies to infinity only; "-nan" gives a positive quiet NaN.
  if (iequals(rest, "inf") || iequals(rest, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  if (iequals(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();
  size_t digits = 0;
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < n && is_digit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && is_digit(text[i])) ++i, ++digits;
  }
  // Digits before and after the point are counted together, so "." alone is rejected while ".5"
  // and "5." pass.
  if (digits == 0) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < n && is_digit(text[i])) ++i, ++exp_digits;
    // An exponent marker needs at least one digit, so "1e" and "1e+" are rejected.
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  // The grammar is checked; from_chars does the correctly rounded
  // conversion. Out of range it leaves the value alone, and strtod saturates
  // overflow to infinity and rounds underflow, as files expect.
  const size_t sign = text[0] == '+' ? 1 : 0;
  double value = 0;
  // from_chars does not accept a leading plus sign, so the conversion starts past it; a minus
  // stays in.
  const auto [end, error] = std::from_chars(text.data() + sign, text.data() + n, value);
  if (error == std::errc() && end == text.data() + n) return value;
  std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

int32_t saturating_round_i32(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  // Both int32 limits are exact doubles, so the comparisons saturate without overflow: 3e9 gives
  // 2147483647, and -2.5 rounds to -3.
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

int32_t saturating_trunc_i32(double value) {
  if (std::isnan(value)) return 0;
  // Truncation leaves an integer that rounding keeps as is, so -3.7 gives -3.
  return saturating_round_i32(std::trunc(value));
}

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string decode_base64(std::string_view text, size_t max_bytes) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    // Checked before each character, so the output never exceeds max_bytes.
    if (out.size() >= max_bytes) break;
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    const int v = base64_digit(c);
    if (v < 0) break;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    // Once eight bits are pending, the top eight are emitted; older bits shifted out of the 32-bit
    // accumulator no longer matter. For "TWE=", 19 and 22 (12 bits) give byte 77, then 4 gives
    // byte 97, and "=" stops decoding with "Ma".
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace vexo::sheet
