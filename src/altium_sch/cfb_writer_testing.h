// A small Compound File Binary writer for tests and fuzz seeds.
//
// Lays out a container with root-level streams: streams under the mini-stream
// cutoff go to the mini stream, the others to regular sectors. The layout is
// exposed so that tests can damage precise fields (FAT entries, directory
// links, sizes). Not part of the program.

#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vexo::altium_sch::testing {

struct CfbOptions {
  int version = 3;                 // 3: 512-byte sectors, 4: 4096-byte sectors
  uint32_t mini_cutoff = 4096;
};

// A written container and where its parts landed.
struct CfbFile {
  std::string bytes;
  uint32_t sector_size = 512;
  std::vector<uint32_t> fat_sectors;       // in FAT order
  uint32_t first_dir_sector = 0;
  std::vector<uint32_t> stream_start;      // per stream, in the order given
  std::vector<uint32_t> stream_dir_index;  // per stream: its directory entry

  size_t sector_offset(uint32_t sector) const { return (size_t{sector} + 1) * sector_size; }
  // File offset of the FAT entry of `sector`.
  size_t fat_entry_offset(uint32_t sector) const {
    const uint32_t per = sector_size / 4;
    return sector_offset(fat_sectors[sector / per]) + (sector % per) * 4;
  }
  // File offset of directory entry `index` (the directory is contiguous).
  size_t dir_entry_offset(uint32_t index) const {
    return sector_offset(first_dir_sector) + size_t{index} * 128;
  }
  void put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
  }
  void put64(size_t at, uint64_t v) {
    put32(at, static_cast<uint32_t>(v));
    put32(at + 4, static_cast<uint32_t>(v >> 32));
  }
};

namespace detail {

constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;

inline void put16(std::string& b, size_t at, uint32_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}
inline void put32(std::string& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

inline std::string upper_ascii(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return s;
}

}  // namespace detail

// Writes `streams` (name, content), names ASCII, into a new container.
inline CfbFile write_cfb(const std::vector<std::pair<std::string, std::string>>& streams,
                         const CfbOptions& options = {}) {
  using namespace detail;
  CfbFile f;
  const uint32_t ss = options.version == 4 ? 4096 : 512;
  const uint32_t per = ss / 4;
  f.sector_size = ss;
  std::vector<uint32_t> fat;
  std::string body;  // the sectors after the header
  auto allocate = [&](const std::string& data) -> uint32_t {
    const uint32_t n = static_cast<uint32_t>((data.size() + ss - 1) / ss);
    if (n == 0) return kEnd;
    const uint32_t first = static_cast<uint32_t>(fat.size());
    for (uint32_t i = 0; i < n; ++i) fat.push_back(i + 1 < n ? first + i + 1 : kEnd);
    std::string padded = data;
    padded.resize(size_t{n} * ss, '\0');
    body += padded;
    return first;
  };
  std::string mini_stream;
  std::vector<uint32_t> mini_fat;
  for (const auto& [name, data] : streams) {
    if (data.size() >= options.mini_cutoff) {
      f.stream_start.push_back(allocate(data));
      continue;
    }
    const uint32_t n = static_cast<uint32_t>((data.size() + 63) / 64);
    const uint32_t first = n == 0 ? kEnd : static_cast<uint32_t>(mini_fat.size());
    for (uint32_t i = 0; i < n; ++i) mini_fat.push_back(i + 1 < n ? first + i + 1 : kEnd);
    std::string padded = data;
    padded.resize(size_t{n} * 64, '\0');
    mini_stream += padded;
    f.stream_start.push_back(first);
  }
  const uint32_t mini_start = allocate(mini_stream);

  // Directory: the root, then the streams as a right-leaning chain sorted the
  // way the format orders names (length first, then upper-cased).
  std::vector<size_t> order(streams.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const auto& na = streams[a].first;
    const auto& nb = streams[b].first;
    if (na.size() != nb.size()) return na.size() < nb.size();
    return upper_ascii(na) < upper_ascii(nb);
  });
  f.stream_dir_index.resize(streams.size());
  std::string dir(((streams.size() + 1) * 128 + ss - 1) / ss * ss, '\0');
  auto entry = [&](uint32_t index, const std::string& name, uint8_t type, uint32_t right,
                   uint32_t child, uint32_t start, uint64_t size) {
    const size_t at = size_t{index} * 128;
    for (size_t i = 0; i < name.size() && i < 31; ++i) put16(dir, at + 2 * i, uint8_t(name[i]));
    put16(dir, at + 0x40, static_cast<uint32_t>((std::min<size_t>(name.size(), 31) + 1) * 2));
    dir[at + 0x42] = static_cast<char>(type);
    dir[at + 0x43] = 1;
    put32(dir, at + 0x44, kFree);
    put32(dir, at + 0x48, right);
    put32(dir, at + 0x4C, child);
    put32(dir, at + 0x74, start);
    put32(dir, at + 0x78, static_cast<uint32_t>(size));
    put32(dir, at + 0x7C, static_cast<uint32_t>(size >> 32));
  };
  for (size_t i = streams.size() + 1; i < dir.size() / 128; ++i) {
    put32(dir, i * 128 + 0x44, kFree);
    put32(dir, i * 128 + 0x48, kFree);
    put32(dir, i * 128 + 0x4C, kFree);
  }
  entry(0, "Root Entry", 5, kFree, streams.empty() ? kFree : 1, mini_start, mini_stream.size());
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t s = order[k];
    const uint32_t index = static_cast<uint32_t>(k + 1);
    f.stream_dir_index[s] = index;
    entry(index, streams[s].first, 2, k + 1 < order.size() ? index + 1 : kFree, kFree,
          f.stream_start[s], streams[s].second.size());
  }
  f.first_dir_sector = allocate(dir);

  std::string mini_fat_bytes(mini_fat.size() * 4, '\0');
  for (size_t i = 0; i < mini_fat.size(); ++i) put32(mini_fat_bytes, i * 4, mini_fat[i]);
  mini_fat_bytes.resize((mini_fat_bytes.size() + ss - 1) / ss * ss, '\xFF');
  const uint32_t mini_fat_start = allocate(mini_fat_bytes);

  // FAT and DIFAT sectors cover themselves: grow until the counts settle.
  uint32_t fat_count = 0, difat_count = 0;
  while (true) {
    const uint32_t total = static_cast<uint32_t>(fat.size()) + fat_count + difat_count;
    const uint32_t need_fat = (total + per - 1) / per;
    const uint32_t need_difat = need_fat > 109 ? (need_fat - 109 + per - 2) / (per - 1) : 0;
    if (need_fat == fat_count && need_difat == difat_count) break;
    fat_count = need_fat;
    difat_count = need_difat;
  }
  const uint32_t fat_first = static_cast<uint32_t>(fat.size());
  for (uint32_t i = 0; i < fat_count; ++i) {
    fat.push_back(0xFFFFFFFD);
    f.fat_sectors.push_back(fat_first + i);
  }
  const uint32_t difat_first = static_cast<uint32_t>(fat.size());
  for (uint32_t i = 0; i < difat_count; ++i) fat.push_back(0xFFFFFFFC);
  std::string fat_bytes(size_t{fat_count} * ss, '\xFF');
  for (size_t i = 0; i < fat.size(); ++i) put32(fat_bytes, i * 4, fat[i]);
  body += fat_bytes;
  std::string difat_bytes(size_t{difat_count} * ss, '\xFF');
  for (uint32_t i = 109; i < fat_count; ++i) {
    const uint32_t slot = (i - 109) / (per - 1), pos = (i - 109) % (per - 1);
    put32(difat_bytes, size_t{slot} * ss + pos * 4, fat_first + i);
  }
  for (uint32_t d = 0; d < difat_count; ++d) {
    put32(difat_bytes, size_t{d} * ss + ss - 4, d + 1 < difat_count ? difat_first + d + 1 : kEnd);
  }
  body += difat_bytes;

  std::string header(ss, '\0');
  header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  put16(header, 0x18, 0x3E);
  put16(header, 0x1A, static_cast<uint32_t>(options.version));
  put16(header, 0x1C, 0xFFFE);
  put16(header, 0x1E, options.version == 4 ? 12 : 9);
  put16(header, 0x20, 6);
  if (options.version == 4) put32(header, 0x28, static_cast<uint32_t>(dir.size() / ss));
  put32(header, 0x2C, fat_count);
  put32(header, 0x30, f.first_dir_sector);
  put32(header, 0x38, options.mini_cutoff);
  put32(header, 0x3C, mini_fat_start);
  put32(header, 0x40, static_cast<uint32_t>(mini_fat_bytes.size() / ss));
  put32(header, 0x44, difat_count ? difat_first : kEnd);
  put32(header, 0x48, difat_count);
  for (uint32_t i = 0; i < 109; ++i) put32(header, 0x4C + 4 * i, i < fat_count ? fat_first + i : kFree);
  f.bytes = header + body;
  return f;
}

// A FileHeader stream made of records, each given as its text payload.
inline std::string record_stream(const std::vector<std::string>& payloads) {
  std::string out;
  for (const auto& p : payloads) {
    const uint32_t n = static_cast<uint32_t>(p.size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i));
    out += p;
  }
  return out;
}

}  // namespace vexo::altium_sch::testing
