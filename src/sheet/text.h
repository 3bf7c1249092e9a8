// Text helpers shared by the readers: UTF-8 decoding, Unicode case mapping
// and trimming, number parsing, base64.

#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace vexo::sheet {

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence by one
// U+FFFD (the Unicode "best practice" substitution).
std::string decode_utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Number of Unicode scalar values in valid UTF-8 text.
size_t char_count(std::string_view text);

// Full Unicode case mapping, locale independent (ß → SS). Input must be
// valid UTF-8.
std::string to_upper_unicode(std::string_view text);
std::string to_lower_unicode(std::string_view text);

// Removes leading and trailing characters with the Unicode White_Space
// property.
std::string_view trim_unicode(std::string_view text);

// A decimal floating-point number: optional sign ("+" too), digits with an
// optional fraction (".5" and "5." qualify), optional exponent; also "inf",
// "infinity" and "nan" in any case. The whole text must match; nothing is
// trimmed. Overflow gives ±infinity, underflow ±0.
std::optional<double> parse_decimal(std::string_view text);

// Rounds to the nearest integer (halves away from zero) and saturates to the
// signed 32-bit range; NaN gives 0.
int32_t saturating_round_i32(double value);

// Saturating conversion toward zero to the signed 32-bit range; NaN gives 0.
int32_t saturating_trunc_i32(double value);

// The value of a base64 digit (A–Z, a–z, 0–9, "+", "/"); -1 for any other
// character, padding included.
int base64_digit(char c);

// The bytes of base64 `text`, at most `max_bytes` of them. White space is
// skipped; decoding stops at padding or any other character, so damaged data
// yields what came before the damage.
std::string decode_base64(std::string_view text,
                          size_t max_bytes = std::numeric_limits<size_t>::max());

}  // namespace vexo::sheet
