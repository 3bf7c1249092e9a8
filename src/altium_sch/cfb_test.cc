/*
 * Checks Container against containers built in memory by write_cfb: content read back from regular
 * sectors and from the mini stream in versions 3 and 4, a FAT reached through a DIFAT sector,
 * lookup errors, and damaged files. Each damage case copies a good layout and patches one field,
 * at an offset from the CfbFile helpers or a fixed header offset. It then runs open, find_stream
 * and read_stream through read, and passes when the error text contains the expected fragment.
 */
#include "altium_sch/cfb.h"

#include <functional>

#include <gtest/gtest.h>

#include "altium_sch/cfb_writer_testing.h"

namespace vexo::altium_sch::cfb {
namespace {

using testing::CfbFile;
using testing::CfbOptions;
using testing::write_cfb;

// Content that shows misplaced or repeated sectors: every 4-byte group holds
// its own offset.
std::string numbered(size_t size) {
  // Byte i is (i >> 8*(i%4)) ^ i/7 cut to a char, so the content varies with position: i = 256
  // gives 256 ^ 36 = 292, stored as 36.
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i >> (8 * (i % 4))) ^ (i / 7));
  return s;
}

// Runs the three calls in order and prefixes a failure with the step that failed, so a case's
// fragment still matches with find; read_stream errors pass through unchanged.
Result<std::string> read(std::string_view bytes, std::string_view path = "/FileHeader") {
  Result<Container> c = Container::open(bytes);
  if (!c) return Error("open: " + c.error());
  Result<Entry> e = c->find_stream(path);
  if (!e) return Error("find: " + e.error());
  return c->read_stream(*e);
}

TEST(Container, ReadsRegularAndMiniStreamsInBothVersions) {
  // With the default cutoff of 4096, big (10000 bytes) takes regular sectors, small and tiny go to
  // the mini stream, and the empty stream has no sectors at all.
  const std::string big = numbered(10000), small = numbered(300), tiny = "abc";
  for (int version : {3, 4}) {
    CfbOptions o;
    o.version = version;
    CfbFile f = write_cfb({{"Storage", small}, {"FileHeader", big}, {"Additional", tiny},
                           {"Empty", ""}},
                          o);
    // The lookups expect a missing leading slash, a doubled slash and a different case to find the
    // same streams.
    for (auto [path, want] : {std::pair<std::string, std::string>{"/FileHeader", big},
                              {"/Storage", small},
                              {"Additional", tiny},
                              {"/empty", ""},
                              {"//FILEHEADER", big}}) {
      Result<std::string> got = read(f.bytes, path);
      ASSERT_TRUE(got.ok()) << version << " " << path << ": " << got.error();
      EXPECT_EQ(*got, want) << version << " " << path;
    }
  }
}

TEST(Container, SmallFileHeaderLivesInTheMiniStream) {
  const std::string small = numbered(1000);
  CfbFile f = write_cfb({{"FileHeader", small}});
  Result<std::string> got = read(f.bytes);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, small);
  // Only the root's chain holds data sectors: the stream has none of its own.
  EXPECT_EQ(f.stream_start[0], 0u);
}

// More than 109 FAT sectors: the FAT entries of the last stream are listed
// only in a DIFAT sector.
TEST(Container, FollowsTheDifatBeyondTheHeader) {
  // 14000 sectors of padding start at sector 0, so the tail starts at sector 14000; with 128 FAT
  // entries per 512-byte sector, its entries sit in FAT sector 14000 / 128 = 109, past the 109
  // slots the header holds.
  const std::string pad(14000 * 512, 'p');
  const std::string tail = numbered(5000);
  CfbFile f = write_cfb({{"Pad", pad}, {"FileHeader", tail}});
  ASSERT_GT(f.fat_sectors.size(), 109u);
  ASSERT_GE(f.stream_start[1] / 128, 109u);  // covered by the 110th FAT sector
  Result<std::string> got = read(f.bytes);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, tail);
}

TEST(Container, MissingStreamsAndWrongKinds) {
  CfbFile f = write_cfb({{"Storage", "x"}, {"FileHeader", "y"}});
  Result<Container> c = Container::open(f.bytes);
  ASSERT_TRUE(c.ok());
  struct Case { const char* path; const char* message; };
  // Messages are compared whole; "/FileHeade" fails because names of different lengths never
  // match.
  const Case cases[] = {
      {"/Nothing", "no entry named Nothing"},
      {"/", "empty stream path"},
      {"/FileHeader/x", "FileHeader is not a storage"},
      {"/FileHeade", "no entry named FileHeade"},
  };
  for (const auto& k : cases) {
    Result<Entry> e = c->find_stream(k.path);
    ASSERT_FALSE(e.ok()) << k.path;
    EXPECT_EQ(e.error(), k.message) << k.path;
  }
}

TEST(Names, ComparedByLengthThenUpperCasedUnits) {
  EXPECT_TRUE(names_equal(u"FileHeader", u"FILEHEADER"));
  EXPECT_TRUE(names_equal(u"\u00e9t\u00e9", u"\u00c9T\u00c9"));
  EXPECT_FALSE(names_equal(u"FileHeader", u"FileHeader2"));
  EXPECT_FALSE(names_equal(u"a", u"b"));
  EXPECT_TRUE(names_equal(u"", u""));
}

// Each damage must end in an error, never a crash, hang or wrong bytes.
TEST(Container, HostileContainersEndInErrors) {
  // In the good file the 6000-byte stream is allocated first, so fh is sector 0 and its chain runs
  // over 12 sectors; "Other" (one byte) goes to the mini stream; sorted by name length, Other is
  // entry 1 and FileHeader entry 2. Damage offsets follow write_cfb: 0x74 start sector, 0x78 size,
  // 0x44 and 0x48 sibling links, 0x42 type.
  const std::string big = numbered(6000);
  const CfbFile good = write_cfb({{"Other", "o"}, {"FileHeader", big}});
  const uint32_t fh = good.stream_start[1];
  const uint32_t fh_dir = good.stream_dir_index[1];
  struct Case {
    const char* name;
    std::function<void(CfbFile&)> damage;
    const char* message;  // part of the error
  };
  const Case cases[] = {
      {"header only", [](CfbFile& f) { f.bytes.resize(300); }, "shorter than its header"},
      {"bad signature", [](CfbFile& f) { f.bytes[3] = 0; }, "bad signature"},
      {"version 5", [](CfbFile& f) { f.bytes[0x1A] = 5; }, "unsupported version"},
      {"v3 with 4096-byte sectors", [](CfbFile& f) { f.bytes[0x1E] = 12; }, "unsupported version"},
      {"truncated in the middle",
       [](CfbFile& f) { f.bytes.resize(f.sector_offset(f.stream_start[1]) + 100); },
       "out of range"},
      {"cyclic FAT",
       [fh](CfbFile& f) { f.put32(f.fat_entry_offset(fh + 5), fh + 2); }, "cyclic sector chain"},
      {"FAT entry pointing to itself",
       [fh](CfbFile& f) { f.put32(f.fat_entry_offset(fh), fh); }, "cyclic sector chain"},
      {"chain ends early",
       [fh](CfbFile& f) { f.put32(f.fat_entry_offset(fh + 3), 0xFFFFFFFE); }, "ends before"},
      {"start sector past the end",
       [fh_dir](CfbFile& f) { f.put32(f.dir_entry_offset(fh_dir) + 0x74, 100000); },
       "sector out of range"},
      {"free sector inside a chain",
       [fh](CfbFile& f) { f.put32(f.fat_entry_offset(fh + 1), 0xFFFFFFFF); },
       "sector out of range"},
      {"FAT sector past the end", [](CfbFile& f) { f.put32(0x4C, 777777); }, "FAT sector out of range"},
      {"directory sector past the end", [](CfbFile& f) { f.put32(0x30, 999999); },
       "sector out of range"},
      {"cyclic directory chain",
       [](CfbFile& f) { f.put32(f.fat_entry_offset(f.first_dir_sector), f.first_dir_sector); },
       "cyclic sector chain"},
      {"cyclic directory tree",
       [](CfbFile& f) { f.put32(f.dir_entry_offset(1) + 0x48, 1); }, "cyclic directory tree"},
      {"tree back to the root",
       [](CfbFile& f) { f.put32(f.dir_entry_offset(1) + 0x44, 0); }, "cyclic directory tree"},
      {"sibling past the directory",
       [](CfbFile& f) { f.put32(f.dir_entry_offset(1) + 0x48, 5000); }, "out of range"},
      {"no root entry", [](CfbFile& f) { f.bytes[f.dir_entry_offset(0) + 0x42] = 1; }, "root"},
      {"stream size of 4 GiB in version 3",
       [fh_dir](CfbFile& f) { f.put32(f.dir_entry_offset(fh_dir) + 0x78, 0xFFFFFFFF); },
       "exceeds the file"},
      {"DIFAT chain past the end",
       [](CfbFile& f) {
         // The header claims 200 FAT sectors, more than its 109 slots, so the reader has to follow
         // the first DIFAT sector named at 0x44, here far past the end.
         f.put32(0x2C, 200);
         f.put32(0x44, 123456);
       },
       "DIFAT sector out of range"},
      {"cyclic DIFAT chain",
       [fh](CfbFile& f) {
         // The DIFAT chain starts at sector fh, and that sector's last four bytes, the link to the
         // next DIFAT sector, point back to fh.
         f.put32(0x2C, 200);
         f.put32(0x44, fh);
         f.put32(f.sector_offset(fh) + 508, fh);
       },
       "cyclic DIFAT chain"},
  };
  for (const auto& k : cases) {
    CfbFile f = good;
    k.damage(f);
    Result<std::string> got = read(f.bytes);
    ASSERT_FALSE(got.ok()) << k.name;
    EXPECT_NE(got.error().find(k.message), std::string::npos) << k.name << ": " << got.error();
  }
}

TEST(Container, StreamSizeOf4GiBInVersion4) {
  CfbOptions o;
  o.version = 4;
  CfbFile f = write_cfb({{"FileHeader", numbered(5000)}}, o);
  // Version 4 keeps the high half of the size, so 1 << 32 bytes is checked against the file rather
  // than dropped.
  f.put64(f.dir_entry_offset(f.stream_dir_index[0]) + 0x78, uint64_t{1} << 32);
  Result<std::string> got = read(f.bytes);
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().find("exceeds the file"), std::string::npos) << got.error();
}

TEST(Container, HostileMiniStreams) {
  // 700 bytes is below the cutoff: 11 mini sectors of 64 bytes, with mini FAT entries 0 to 10.
  const CfbFile good = write_cfb({{"FileHeader", numbered(700)}});
  // The mini FAT is the sector right after the directory in this layout.
  const uint32_t mini_fat_sector = good.first_dir_sector + 1;
  const size_t mini_fat = good.sector_offset(mini_fat_sector);
  struct Case {
    const char* name;
    std::function<void(CfbFile&)> damage;
    const char* message;
  };
  // Entry 5 pointing to 2 loops the chain; ending it at entry 3 leaves 4 mini sectors, 256 of 700
  // bytes; 0x3C is the header's first mini FAT sector, here set to end of chain.
  const Case cases[] = {
      {"cyclic mini chain", [&](CfbFile& f) { f.put32(mini_fat + 4 * 5, 2); }, "cyclic mini"},
      {"mini sector past the mini stream", [&](CfbFile& f) { f.put32(mini_fat + 4 * 3, 4000); },
       "mini sector out of range"},
      {"mini chain ends early", [&](CfbFile& f) { f.put32(mini_fat + 4 * 3, 0xFFFFFFFE); },
       "ends before"},
      {"root size beyond the file",
       [&](CfbFile& f) { f.put32(f.dir_entry_offset(0) + 0x78, 0x7FFFFFFF); }, "exceeds"},
      {"no mini FAT", [&](CfbFile& f) { f.put32(0x3C, 0xFFFFFFFE); }, "mini sector out of range"},
  };
  for (const auto& k : cases) {
    CfbFile f = good;
    k.damage(f);
    Result<std::string> got = read(f.bytes);
    ASSERT_FALSE(got.ok()) << k.name;
    EXPECT_NE(got.error().find(k.message), std::string::npos) << k.name << ": " << got.error();
  }
}

}  // namespace
}  // namespace vexo::altium_sch::cfb
