/*
 * Reads an Altium FileHeader stream into key/value records. split_records walks the four-byte
 * little-endian length prefixes and hands each payload to parse_record, which splits on '|' and
 * '=', upper-cases keys, decodes values from Windows-1252 and lets %UTF8% twins override the plain
 * values. The typed readers all go through record_text, so an absent key reads as empty text, and
 * the numeric ones use parse_digits, falling back to 0 or nothing. OwnerMap files each component
 * one index lower, so an OWNERINDEX value looks it up directly.
 */
#include "altium_sch/records.h"

#include <limits>

#include "sheet/text.h"

namespace vexo::altium_sch {

namespace {

// Digits only, at least one, into an unsigned 64-bit value; nothing on
// overflow.
std::optional<uint64_t> parse_digits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Checks before multiplying: value * 10 + d fits exactly when value <= (max - d) / 10 in
    // integer division. Near the limit, value 1844674407370955161 with d = 5 passes and gives the
    // maximum, while d = 6 fails.
    if (value > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

// Drops every outer '|' so that parse_record's split never yields an empty first or last piece;
// inner empty pieces from "||" still occur and are dropped for lacking '='.
std::string_view trim_pipes(std::string_view text) {
  while (!text.empty() && text.front() == '|') text.remove_prefix(1);
  while (!text.empty() && text.back() == '|') text.remove_suffix(1);
  return text;
}

// Matched against the key after upper-casing, so "%utf8%Text" is recognised as well.
constexpr std::string_view kUtf8Prefix = "%UTF8%";

}  // namespace

std::string decode_windows_1252(std::string_view bytes) {
  // Code points of 0x80..0x9F; the five bytes the code page leaves unassigned
  // keep their C1 control code point, so every byte decodes.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
      continue;
    }
    // Bytes 0x80..0x9F go through the table; 0xA0..0xFF are their own code point. All code points
    // stay below 0x10000, so two or three UTF-8 bytes always suffice.
    const uint32_t cp = b < 0xA0 ? kHigh[b - 0x80] : b;
    // Two-byte form for code points below 0x800: 0xB5 gives lead byte 0xC2, and the shared tail
    // byte below gives 0xB5, matching the tests.
    if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
    } else {
      // Three-byte form, needed only for table entries at or above 0x800.
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

SchRecord parse_record(std::string_view payload) {
  while (!payload.empty() && payload.back() == '\0') payload.remove_suffix(1);
  std::string_view text = trim_pipes(payload);
  SchRecord record;
  std::vector<std::pair<std::string, std::string>> utf8_values;
  while (true) {
    const size_t bar = text.find('|');
    const std::string_view piece = text.substr(0, bar);
    // Only the first '=' splits, so a value may hold further '=' signs; a piece without '=' is
    // ignored.
    const size_t eq = piece.find('=');
    if (eq != std::string_view::npos) {
      std::string key = sheet::to_upper_unicode(decode_windows_1252(piece.substr(0, eq)));
      const std::string_view value = piece.substr(eq + 1);
      // The key has to be longer than the prefix, so a bare "%UTF8%" key is stored as an ordinary
      // key.
      if (key.size() > kUtf8Prefix.size() && key.compare(0, kUtf8Prefix.size(), kUtf8Prefix) == 0) {
        // Collected aside and applied after the loop, so the twin wins whether it stands before or
        // after the plain key.
        utf8_values.emplace_back(key.substr(kUtf8Prefix.size()), sheet::decode_utf8_lossy(value));
      } else {
        // Keys differing only in case meet after upper-casing, and the later value replaces the
        // earlier.
        record.insert_or_assign(std::move(key), decode_windows_1252(value));
      }
    }
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  // The UTF-8 twin of a key holds the text exactly; the plain one only its
  // code-page rendering, so the twin wins wherever it stands.
  for (auto& [key, value] : utf8_values) record.insert_or_assign(std::move(key), std::move(value));
  return record;
}

std::vector<SchRecord> split_records(std::string_view stream) {
  std::vector<SchRecord> records;
  size_t p = 0;
  while (p + 4 <= stream.size()) {
    const uint64_t length = static_cast<uint64_t>(static_cast<unsigned char>(stream[p])) |
                            static_cast<uint64_t>(static_cast<unsigned char>(stream[p + 1])) << 8 |
                            static_cast<uint64_t>(static_cast<unsigned char>(stream[p + 2])) << 16 |
                            static_cast<uint64_t>(static_cast<unsigned char>(stream[p + 3])) << 24;
    // The loop guard ensures p + 4 <= size, so the bytes left after the prefix cannot underflow; a
    // length past them ends the list.
    if (length == 0 || length > stream.size() - p - 4) break;
    records.push_back(parse_record(stream.substr(p + 4, length)));
    p += 4 + length;
  }
  return records;
}

const std::string& record_text(const SchRecord& record, const std::string& key) {
  // A static empty string keeps the returned reference valid when the key is absent.
  static const std::string kEmpty;
  auto it = record.find(key);
  return it == record.end() ? kEmpty : it->second;
}

int64_t record_int(const SchRecord& record, const std::string& key) {
  std::string_view text = record_text(record, key);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::optional<uint64_t> magnitude = parse_digits(text);
  if (!magnitude) return 0;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    // A magnitude of kMax + 1 has no positive int64 form to negate, so it is mapped to the minimum
    // directly; anything larger reads as 0.
    if (*magnitude > kMax + 1) return 0;
    return *magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min()
                                  : -static_cast<int64_t>(*magnitude);
  }
  return *magnitude > kMax ? 0 : static_cast<int64_t>(*magnitude);
}

double record_coord(const SchRecord& record, const std::string& key) {
  // Each whole unit is 0.254 mm, and the fraction keeps its own sign: "100" with "50000" gives
  // (100 + 0.5) · 0.254 = 25.527.
  const double whole = static_cast<double>(record_int(record, key));
  const double frac = static_cast<double>(record_int(record, key + "_FRAC"));
  return (whole + frac / 100000.0) * 0.254;
}

sheet::Point record_point(const SchRecord& record, const std::string& x_key,
                          const std::string& y_key) {
  // Y is negated, so a larger file Y gives a smaller sheet y.
  return {record_coord(record, x_key), -record_coord(record, y_key)};
}

int record_kind(const SchRecord& record) {
  const std::string& text = record_text(record, "RECORD");
  // The length limit is applied before parsing; a leading zero is refused unless the text is just
  // "0".
  if (text.empty() || text.size() > 4 || (text.size() > 1 && text[0] == '0')) return -1;
  const std::optional<uint64_t> value = parse_digits(text);
  return value ? static_cast<int>(*value) : -1;
}

std::optional<uint64_t> owner_index(const SchRecord& record) {
  std::string_view text = record_text(record, "OWNERINDEX");
  // Only '+' is stripped, so a '-' makes parse_digits fail.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_digits(text);
}

void OwnerMap::add(size_t record_index, size_t component) {
  // Record indices 0 and 1 both map to 0, and adding under an existing key replaces the earlier
  // component.
  by_index_[record_index == 0 ? 0 : record_index - 1] = component;
}

std::optional<size_t> OwnerMap::owner_of(const SchRecord& record) const {
  const std::optional<uint64_t> index = owner_index(record);
  // Nothing when OWNERINDEX is absent or malformed, and also when no component was added under
  // that index.
  if (!index) return std::nullopt;
  auto it = by_index_.find(*index);
  if (it == by_index_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vexo::altium_sch
