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
    if (value > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::string_view trim_pipes(std::string_view text) {
  while (!text.empty() && text.front() == '|') text.remove_prefix(1);
  while (!text.empty() && text.back() == '|') text.remove_suffix(1);
  return text;
}

}  // namespace

SchRecord parse_record(std::string_view payload) {
  const std::string decoded = sheet::decode_utf8_lossy(payload);
  std::string_view text = decoded;
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  text = trim_pipes(text);
  SchRecord record;
  while (true) {
    const size_t bar = text.find('|');
    const std::string_view piece = text.substr(0, bar);
    const size_t eq = piece.find('=');
    if (eq != std::string_view::npos) {
      record.insert_or_assign(sheet::to_upper_unicode(piece.substr(0, eq)),
                              std::string(piece.substr(eq + 1)));
    }
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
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
    if (length == 0 || length > stream.size() - p - 4) break;
    records.push_back(parse_record(stream.substr(p + 4, length)));
    p += 4 + length;
  }
  return records;
}

const std::string& record_text(const SchRecord& record, const std::string& key) {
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
    if (*magnitude > kMax + 1) return 0;
    return *magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min()
                                  : -static_cast<int64_t>(*magnitude);
  }
  return *magnitude > kMax ? 0 : static_cast<int64_t>(*magnitude);
}

double record_coord(const SchRecord& record, const std::string& key) {
  const double whole = static_cast<double>(record_int(record, key));
  const double frac = static_cast<double>(record_int(record, key + "_FRAC"));
  return (whole + frac / 100000.0) * 0.254;
}

sheet::Point record_point(const SchRecord& record, const std::string& x_key,
                          const std::string& y_key) {
  return {record_coord(record, x_key), -record_coord(record, y_key)};
}

std::optional<uint64_t> owner_index(const SchRecord& record) {
  std::string_view text = record_text(record, "OWNERINDEX");
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_digits(text);
}

void OwnerMap::add(size_t record_index, size_t component) {
  by_index_[record_index == 0 ? 0 : record_index - 1] = component;
}

std::optional<size_t> OwnerMap::owner_of(const SchRecord& record) const {
  const std::optional<uint64_t> index = owner_index(record);
  if (!index) return std::nullopt;
  auto it = by_index_.find(*index);
  if (it == by_index_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vexo::altium_sch
