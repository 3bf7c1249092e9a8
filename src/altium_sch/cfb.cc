/*
 * Reads a Compound File Binary container from a view of its bytes. open checks the header, then
 * builds the FAT from the header's DIFAT slots and any DIFAT sector chain. It then reads the
 * directory by following the FAT from the header's first directory sector. find_stream walks a
 * slash-separated path through each storage's left/right sibling tree, comparing names
 * case-insensitively. read_stream takes small streams from the mini stream, which lives in the
 * root entry's regular chain, and larger ones directly from regular sectors. Each chain walk keeps
 * a seen-set, so cycles fail instead of looping.
 */
#include "altium_sch/cfb.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vexo::altium_sch::cfb {

namespace {

// CFB special sector values: the largest regular sector number, the end-of-chain marker and the
// no-entry marker.
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr size_t kHeaderSize = 512;
constexpr size_t kHeaderDifatEntries = 109;
constexpr size_t kDirEntrySize = 128;
// Mini sectors are 64 bytes; open only accepts the header's mini-sector shift that matches this.
constexpr uint32_t kMiniSectorSize = 64;
constexpr std::string_view kSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

uint16_t le16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}

uint32_t le32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(le16(b, at)) | static_cast<uint32_t>(le16(b, at + 2)) << 16;
}

uint64_t le64(std::string_view b, size_t at) {
  return static_cast<uint64_t>(le32(b, at)) | static_cast<uint64_t>(le32(b, at + 4)) << 32;
}

// The 32-bit little-endian words of a table sector, in order.
void append_words(std::string_view sector, std::vector<uint32_t>& out) {
  for (size_t at = 0; at + 4 <= sector.size(); at += 4) out.push_back(le32(sector, at));
}

Entry parse_entry(std::string_view raw, bool version3) {
  Entry e;
  // The name-length field counts bytes including the terminator and is capped at 64 bytes, which
  // is 32 UTF-16 units.
  const size_t units = std::min<size_t>(le16(raw, 0x40), 64) / 2;
  for (size_t i = 0; i < units; ++i) e.name.push_back(static_cast<char16_t>(le16(raw, 2 * i)));
  while (!e.name.empty() && e.name.back() == 0) e.name.pop_back();
  e.type = static_cast<uint8_t>(raw[0x42]);
  e.left = le32(raw, 0x44);
  e.right = le32(raw, 0x48);
  e.child = le32(raw, 0x4C);
  e.start_sector = le32(raw, 0x74);
  // Version 3 files may leave garbage in the high half of the size.
  e.size = version3 ? le32(raw, 0x78) : le64(raw, 0x78);
  return e;
}

std::string utf8_of(std::u16string_view name) {
  std::string out;
  // The read-only aliasing constructor wraps the UTF-16 buffer without copying, and the false flag
  // says it is not NUL-terminated.
  icu::UnicodeString(false, name.data(), static_cast<int32_t>(name.size())).toUTF8String(out);
  return out;
}

}  // namespace

bool names_equal(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Upper-cases code unit by code unit, so characters outside the basic plane compare exactly.
    if (u_toupper(a[i]) != u_toupper(b[i])) return false;
  }
  return true;
}

std::string_view Container::sector(uint32_t n) const {
  // The header takes a sector-sized slot, so sector n starts at (n + 1) << shift; in version 3,
  // sector 0 starts at 512. substr shortens a truncated last sector.
  return bytes_.substr((static_cast<size_t>(n) + 1) << sector_shift_, sector_size_);
}

Result<Container> Container::open(std::string_view bytes) {
  if (bytes.size() < kHeaderSize) return Error("file shorter than its header");
  if (bytes.substr(0, 8) != kSignature) return Error("bad signature");
  if (le16(bytes, 0x1C) != 0xFFFE) return Error("bad byte order mark");
  const uint16_t major = le16(bytes, 0x1A);
  const uint16_t shift = le16(bytes, 0x1E);
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) {
    return Error("unsupported version " + std::to_string(major) + " with sector shift " +
                 std::to_string(shift));
  }
  if (le16(bytes, 0x20) != 6) return Error("unsupported mini sector size");
  Container c;
  c.bytes_ = bytes;
  c.version3_ = major == 3;
  c.sector_shift_ = shift;
  c.sector_size_ = 1u << shift;
  // Example: a version 3 file of 2100 bytes has 1588 bytes after the header, which rounds up to 4
  // sectors, the last one partial.
  const size_t after_header = bytes.size() > c.sector_size_ ? bytes.size() - c.sector_size_ : 0;
  c.sector_count_ = static_cast<uint32_t>(std::min<size_t>(
      (after_header + c.sector_size_ - 1) / c.sector_size_, kMaxRegularSector));
  c.first_dir_sector_ = le32(bytes, 0x30);
  c.mini_cutoff_ = le32(bytes, 0x38);
  c.first_mini_fat_sector_ = le32(bytes, 0x3C);
  if (Status s = c.load_fat(); !s) return Error(s.error());
  if (Status s = c.load_directory(); !s) return Error(s.error());
  return c;
}

// The FAT sectors are listed by the header's 109 slots, then by a chain of
// DIFAT sectors whose last word links to the next one.
Status Container::load_fat() {
  const uint32_t fat_count = le32(bytes_, 0x2C);
  std::vector<uint32_t> fat_sectors;
  auto take = [&](uint32_t sector) {
    // Free slots and any entries beyond the header's FAT count are ignored.
    if (sector <= kMaxRegularSector && fat_sectors.size() < fat_count) {
      fat_sectors.push_back(sector);
    }
  };
  for (size_t i = 0; i < kHeaderDifatEntries; ++i) take(le32(bytes_, 0x4C + 4 * i));
  std::vector<bool> seen(sector_count_);
  // The DIFAT chain is followed only until enough FAT sectors have been collected.
  for (uint32_t s = le32(bytes_, 0x44); s <= kMaxRegularSector && fat_sectors.size() < fat_count;) {
    if (s >= sector_count_) return Error("DIFAT sector out of range");
    if (seen[s]) return Error("cyclic DIFAT chain");
    seen[s] = true;
    std::string_view data = sector(s);
    if (data.size() < sector_size_) return Error("truncated DIFAT sector");
    // The last word of a DIFAT sector is the link to the next one, not a FAT sector, so the loop
    // stops before it.
    for (size_t at = 0; at + 4 < data.size(); at += 4) take(le32(data, at));
    s = le32(data, data.size() - 4);
  }
  // A FAT larger than the file would only describe sectors that do not exist;
  // refusing it keeps memory linear in the input.
  if (fat_sectors.size() > sector_count_) return Error("more FAT sectors than the file holds");
  fat_.reserve(fat_sectors.size() * (sector_size_ / 4));
  for (uint32_t s : fat_sectors) {
    if (s >= sector_count_) return Error("FAT sector out of range");
    append_words(sector(s), fat_);
  }
  return Status::Ok();
}

Status Container::load_directory() {
  // The directory has no recorded size, so it is read sector by sector to the end of its chain.
  Result<std::string> dir = read_chain(first_dir_sector_, UINT64_MAX);
  if (!dir) return Error("directory: " + dir.error());
  for (size_t at = 0; at + kDirEntrySize <= dir->size(); at += kDirEntrySize) {
    entries_.push_back(parse_entry(std::string_view(*dir).substr(at, kDirEntrySize), version3_));
  }
  // Entry 0 must be the root storage (type 5), because find_stream starts from it and the mini
  // stream hangs off it.
  if (entries_.empty() || entries_[0].type != 5) return Error("no root storage entry");
  return Status::Ok();
}

// Follows a FAT chain from `start`, collecting `size` bytes; UINT64_MAX
// collects whole sectors up to the end of the chain.
Result<std::string> Container::read_chain(uint32_t start, uint64_t size) const {
  const bool to_end = size == UINT64_MAX;
  // Caps the output buffer by the input size before reserving memory.
  if (!to_end && size > bytes_.size()) return Error("stream size exceeds the file");
  std::string out;
  if (!to_end) out.reserve(size);
  std::vector<bool> seen(sector_count_);
  uint32_t s = start;
  while (to_end || out.size() < size) {
    if (s == kEndOfChain) {
      if (to_end) break;
      return Error("sector chain ends before the stream does");
    }
    if (s >= sector_count_ || s >= fat_.size()) return Error("sector out of range");
    if (seen[s]) return Error("cyclic sector chain");
    seen[s] = true;
    std::string_view data = sector(s);
    const size_t want = to_end ? data.size() : std::min<uint64_t>(data.size(), size - out.size());
    out.append(data.substr(0, want));
    // A short sector is an error only when more bytes were still needed from it.
    if (data.size() < sector_size_ && (to_end || out.size() < size)) {
      return Error("file truncated inside sector " + std::to_string(s));
    }
    s = fat_[s];
  }
  return out;
}

Result<std::string> Container::read_mini_chain(uint32_t start, uint64_t size) const {
  // The mini stream is stored as the root entry's regular chain, sized by the root entry.
  Result<std::string> mini_stream = read_chain(entries_[0].start_sector, entries_[0].size);
  if (!mini_stream) return Error("mini stream: " + mini_stream.error());
  Result<std::string> mini_fat_bytes = read_chain(first_mini_fat_sector_, UINT64_MAX);
  if (!mini_fat_bytes) return Error("mini FAT: " + mini_fat_bytes.error());
  std::vector<uint32_t> mini_fat;
  append_words(*mini_fat_bytes, mini_fat);
  // A mini sector counts only if both the mini FAT and the mini stream cover it, so later indexing
  // stays in bounds.
  const size_t mini_count =
      std::min<size_t>(mini_fat.size(), mini_stream->size() / kMiniSectorSize);
  std::string out;
  out.reserve(size);
  std::vector<bool> seen(mini_count);
  for (uint32_t m = start; out.size() < size; m = mini_fat[m]) {
    if (m == kEndOfChain) return Error("mini sector chain ends before the stream does");
    if (m >= mini_count) return Error("mini sector out of range");
    if (seen[m]) return Error("cyclic mini sector chain");
    seen[m] = true;
    const size_t want = std::min<uint64_t>(kMiniSectorSize, size - out.size());
    out.append(*mini_stream, static_cast<size_t>(m) * kMiniSectorSize, want);
  }
  return out;
}

Result<uint32_t> Container::find_child(uint32_t storage, std::u16string_view name) const {
  std::vector<bool> seen(entries_.size());
  std::vector<uint32_t> pending{entries_[storage].child};
  while (!pending.empty()) {
    const uint32_t i = pending.back();
    pending.pop_back();
    if (i == kNoStream) continue;
    if (i >= entries_.size()) return Error("directory entry out of range");
    // Entry 0 is the root and is never anyone's sibling, so reaching it means a loop.
    if (seen[i] || i == 0) return Error("cyclic directory tree");
    seen[i] = true;
    const Entry& e = entries_[i];
    // Type 0 marks an unused entry, which never matches.
    if (e.type != 0 && names_equal(e.name, name)) return i;
    pending.push_back(e.right);
    // Right is pushed before left, so each left subtree is searched first.
    pending.push_back(e.left);
  }
  return Error("no entry named " + utf8_of(name));
}

// Messages name the path's own components, never names read from the file,
// so that they stay single printable lines.
Result<Entry> Container::find_stream(std::string_view path) const {
  uint32_t current = 0;
  std::string_view current_name;
  size_t begin = 0;
  // Using <= handles the last part. Empty parts are skipped, so "/FileHeader" and "A//B" resolve
  // like "FileHeader" and "A/B".
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(begin, end - begin);
    begin = end + 1;
    if (part.empty()) continue;
    if (entries_[current].type != 1 && entries_[current].type != 5) {
      return Error(std::string(current_name) + " is not a storage");
    }
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
        icu::StringPiece(part.data(), static_cast<int32_t>(part.size())));
    Result<uint32_t> child = find_child(
        current, std::u16string_view(wide.getBuffer(), static_cast<size_t>(wide.length())));
    if (!child) return Error(child.error());
    current = *child;
    current_name = part;
  }
  // A path made only of slashes, or empty, names no entry.
  if (current_name.empty()) return Error("empty stream path");
  if (entries_[current].type != 2) return Error(std::string(current_name) + " is not a stream");
  return entries_[current];
}

Result<std::string> Container::read_stream(const Entry& entry) const {
  if (entry.size > bytes_.size()) return Error("stream size exceeds the file");
  if (entry.size == 0) return std::string();
  // Streams smaller than the header's cutoff live in the mini stream; all others use regular
  // sectors.
  if (entry.size < mini_cutoff_) return read_mini_chain(entry.start_sector, entry.size);
  return read_chain(entry.start_sector, entry.size);
}

}  // namespace vexo::altium_sch::cfb
