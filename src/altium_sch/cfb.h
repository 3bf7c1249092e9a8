// Reading streams out of a Compound File Binary container held in memory.
//
// A .SchDoc is such a container: a small file system of sectors chained
// through a file allocation table, a directory tree of storages and streams,
// and a mini stream for small streams. Everything read from the file is
// untrusted: every sector index is range-checked, every chain and the
// directory walk stop on a cycle, and a stream never claims more bytes than
// the file holds, so any input ends in a value or an error in linear time.

#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/result.h"

namespace vexo::altium_sch::cfb {

// A directory entry as read from the container: enough to read its stream.
struct Entry {
  std::u16string name;        // UTF-16 code units, without the terminator
  uint8_t type = 0;           // 1 storage, 2 stream, 5 root storage
  uint32_t left = 0, right = 0, child = 0;
  uint32_t start_sector = 0;
  uint64_t size = 0;          // the high half is dropped for version 3 files
};

// An opened container: a view of the caller's bytes (kept alive by the
// caller) with its allocation table and directory decoded.
class Container {
 public:
  // Checks the header and reads the allocation table and the directory.
  // Errors name what is wrong ("bad signature", "cyclic sector chain", …).
  static Result<Container> open(std::string_view bytes);

  // The stream entry at `path` ("/FileHeader", "/Storage/Data"): components
  // separated by "/", matched case-insensitively as the format defines.
  Result<Entry> find_stream(std::string_view path) const;

  // The whole content of a stream found by find_stream.
  Result<std::string> read_stream(const Entry& entry) const;

 private:
  Container() = default;
  // Sector `n` (after the header) as a view into the file: a full sector, or
  // what is left of it when the file ends inside it. n must be < sector_count_.
  std::string_view sector(uint32_t n) const;
  Status load_fat();
  Status load_directory();
  Result<std::string> read_chain(uint32_t start, uint64_t size) const;
  Result<std::string> read_mini_chain(uint32_t start, uint64_t size) const;
  Result<uint32_t> find_child(uint32_t storage, std::u16string_view name) const;

  std::string_view bytes_;
  uint32_t sector_shift_ = 9;
  uint32_t sector_size_ = 512;
  uint32_t sector_count_ = 0;  // sectors after the header, the last may be partial
  uint32_t mini_cutoff_ = 4096;
  uint32_t first_dir_sector_ = 0;
  uint32_t first_mini_fat_sector_ = 0;
  bool version3_ = true;
  std::vector<uint32_t> fat_;
  std::vector<Entry> entries_;
};

// Names equal as the format compares them: same length, then code units
// equal after simple upper-casing.
bool names_equal(std::u16string_view a, std::u16string_view b);

}  // namespace vexo::altium_sch::cfb
