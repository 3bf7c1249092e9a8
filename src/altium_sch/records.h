// The key=value records of an Altium schematic's FileHeader stream.
//
// The stream is a list of length-prefixed records, each a "|"-separated list
// of KEY=VALUE pairs. Keys are upper-cased on reading; values are decoded
// from the Windows code page (Windows-1252) unless the record carries the
// value's UTF-8 twin under "%UTF8%KEY", which then replaces it. Numbers are read leniently: anything unreadable is 0, so a damaged
// record still draws.

#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sheet/sheet.h"

namespace vexo::altium_sch {

// One record: upper-cased keys to values. A key given twice keeps its later
// value.
using SchRecord = std::unordered_map<std::string, std::string>;

// The records of a FileHeader stream in stream order. A length of zero or
// one reaching past the end of the stream ends the list; what came before
// is kept.
std::vector<SchRecord> split_records(std::string_view stream);

// One record's payload (the bytes after its length), decoded and split.
// "%UTF8%KEY" values are stored under KEY, replacing a plain KEY.
SchRecord parse_record(std::string_view payload);

// Windows-1252 bytes as UTF-8 text; every byte decodes, so the result is
// always valid UTF-8.
std::string decode_windows_1252(std::string_view bytes);

// The value of `key`, or the empty text when absent.
const std::string& record_text(const SchRecord& record, const std::string& key);

// The value of `key` as a signed 64-bit decimal ("+"/"-", digits only);
// absent, empty, malformed or out of range gives 0.
int64_t record_int(const SchRecord& record, const std::string& key);

// `key` plus its `key`_FRAC companion (1/100000 units), in millimetres:
// (int + frac / 100000) · 0.254.
double record_coord(const SchRecord& record, const std::string& key);

// The sheet point of a coordinate pair: (coord of x_key, −coord of y_key).
sheet::Point record_point(const SchRecord& record, const std::string& x_key,
                          const std::string& y_key);

// The record's kind: its RECORD value when that is a plain decimal of at
// most four digits without a leading zero ("1", "34", "209"); −1 otherwise
// (no RECORD, as in the header record, or any other text), which matches no
// kind.
int record_kind(const SchRecord& record);

// The record's OWNERINDEX as an unsigned decimal (optional "+", digits
// only); nothing when absent, malformed (a minus sign included) or too large.
std::optional<uint64_t> owner_index(const SchRecord& record);

// Record index → component position. The component made from the record at
// index i is entered under i − 1 (0 for i = 0), since an OWNERINDEX of n
// names the record at index n + 1.
class OwnerMap {
 public:
  void add(size_t record_index, size_t component);
  // The component owning `record`, or nothing.
  std::optional<size_t> owner_of(const SchRecord& record) const;

 private:
  std::unordered_map<uint64_t, size_t> by_index_;
};

}  // namespace vexo::altium_sch
