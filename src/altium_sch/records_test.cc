/*
 * Checks the record readers table-style: each test lists inputs with expected results and streams
 * the input with any failure, so the failing row is named. Covers number parsing at its edges
 * (signs, leading zeros, 64-bit limits), coordinate conversion, payload splitting with code-page
 * and UTF-8 decoding, length-prefixed streams, and the shift of one between OWNERINDEX and the
 * record index. Streams are built with testing::record_stream.
 */
#include "altium_sch/records.h"

#include <gtest/gtest.h>

#include "altium_sch/cfb_writer_testing.h"
#include "sheet/svg.h"

namespace vexo::altium_sch {
namespace {

// A record holding a single key, so that each case exercises exactly one value.
SchRecord one(const std::string& key, const std::string& value) { return {{key, value}}; }

TEST(RecordInt, SignedDecimalDigitsOnly) {
  struct Case { const char* text; int64_t want; };
  // Leading zeros such as "007" are accepted here, unlike in record_kind. One past INT64_MAX gives
  // 0 rather than being clamped, while "-9223372036854775808" is exactly INT64_MIN.
  const Case cases[] = {
      {"0", 0}, {"12", 12}, {"+12", 12}, {"-12", -12}, {"007", 7}, {"", 0}, {"-", 0}, {"+", 0},
      {"1.5", 0}, {" 1", 0}, {"1 ", 0}, {"+-1", 0}, {"--1", 0}, {"0x10", 0}, {"1e3", 0},
      {"\xEF\xBC\x91", 0},  // a full-width digit is not a digit here
      {"9223372036854775807", INT64_MAX}, {"9223372036854775808", 0},
      {"-9223372036854775808", INT64_MIN}, {"-9223372036854775809", 0},
      {"99999999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(record_int(one("K", c.text), "K"), c.want) << c.text;
  // An empty record reads the absent key as empty text, and empty text as 0.
  EXPECT_EQ(record_int({}, "K"), 0);
}

TEST(RecordKind, PlainShortDecimalsOnly) {
  struct Case { const char* text; int want; };
  // "0" is a valid kind, but "01", "+1" and the five-digit "12345" are rejected by the shape
  // checks before any parsing.
  const Case cases[] = {{"1", 1}, {"34", 34}, {"209", 209}, {"0", 0}, {"01", -1}, {"+1", -1},
                        {"-1", -1}, {" 1", -1}, {"1a", -1}, {"", -1}, {"12345", -1}};
  for (const auto& c : cases) EXPECT_EQ(record_kind(one("RECORD", c.text)), c.want) << c.text;
  EXPECT_EQ(record_kind({}), -1);
}

TEST(RecordCoord, WholeUnitsPlusFractionInMillimetres) {
  struct Case { const char* whole; const char* frac; const char* want; };
  // Expected values go through fixed3 to three decimals; for example "-120" with "-50000" is (-120
  // - 0.5) · 0.254 = -30.607.
  const Case cases[] = {
      {"100", "50000", "25.527"},
      {"-120", "-50000", "-30.607"},
      {"-120", "50000", "-30.353"},  // the fraction keeps its own sign
      {"", "50000", "0.127"},
      {"10", "", "2.540"},
      {"10", "bad", "2.540"},
      {"", "", "0.000"},
  };
  for (const auto& c : cases) {
    SchRecord r{{"LOCATION.X", c.whole}, {"LOCATION.X_FRAC", c.frac}};
    EXPECT_EQ(sheet::fixed3(record_coord(r, "LOCATION.X")), c.want) << c.whole << " " << c.frac;
  }
  // Both sides compute the same arithmetic, so exact double equality holds here without rounding.
  EXPECT_EQ(record_coord({{"X", "-120"}, {"X_FRAC", "-50000"}}, "X"), (-120 + -50000 / 100000.0) * 0.254);
  const sheet::Point p = record_point({{"A", "10"}, {"B", "20"}}, "A", "B");
  EXPECT_EQ(sheet::fixed3(p.x), "2.540");
  EXPECT_EQ(sheet::fixed3(p.y), "-5.080");
  // An empty record yields y = -0.0, which fixed3 prints with its sign.
  EXPECT_EQ(sheet::fixed3(record_point({}, "A", "B").y), "-0.000");
}

TEST(ParseRecord, SplittingRules) {
  struct Case { std::string payload; SchRecord want; };
  // std::string(ptr, n) keeps embedded NULs that a literal would cut off: 18 bytes for
  // "|RECORD=4|TEXT=a" plus two NULs. An empty key is kept, a bare "%UTF8%" stays a plain key,
  // plain bytes that look like UTF-8 are still read as code-page text, and an invalid byte in a
  // twin becomes U+FFFD.
  const Case cases[] = {
      {"|RECORD=1|LOCATION.X=10|", {{"RECORD", "1"}, {"LOCATION.X", "10"}}},
      {std::string("|RECORD=4|TEXT=a\0\0", 18), {{"RECORD", "4"}, {"TEXT", "a"}}},
      {std::string("|TEXT=a|\0", 9), {{"TEXT", "a"}}},
      {"|||TEXT=x|||", {{"TEXT", "x"}}},
      {"|TEXT==Value|F=a=b=", {{"TEXT", "=Value"}, {"F", "a=b="}}},
      {"|TEXT=first|text=second", {{"TEXT", "second"}}},
      {"|noequals|TEXT=x||Y=", {{"TEXT", "x"}, {"Y", ""}}},
      {"|=anon|", {{"", "anon"}}},
      {"|Location.X=10|record=1", {{"LOCATION.X", "10"}, {"RECORD", "1"}}},
      // Keys and values are Windows-1252: every byte decodes, keys upper-case
      // fully (ß → SS), the five unassigned bytes keep their C1 code point.
      {"|stra\xDF" "e=1", {{"STRASSE", "1"}}},
      {"|\xE9t\xE9=summer", {{"\xC3\x89T\xC3\x89", "summer"}}},
      {"|TEXT=22 \xB5" "F \x80\x81\x9F", {{"TEXT", "22 \xC2\xB5" "F \xE2\x82\xAC\xC2\x81\xC5\xB8"}}},
      {"|TEXT=a\xC3\xBF" "b", {{"TEXT", "a\xC3\x83\xC2\xBF" "b"}}},
      // A %UTF8% twin holds the exact text and wins wherever it stands.
      {"|%UTF8%TEXT=22 \xC2\xB5" "F|TEXT=22 \xB5" "F", {{"TEXT", "22 \xC2\xB5" "F"}}},
      {"|TEXT=22 ?F|%utf8%Text=22 \xC2\xB5" "F", {{"TEXT", "22 \xC2\xB5" "F"}}},
      {"|%UTF8%NAME=a\xFF" "b", {{"NAME", "a\xEF\xBF\xBD" "b"}}},
      {"|%UTF8%=x", {{"%UTF8%", "x"}}},
      {" |TEXT= padded |", {{"TEXT", " padded "}}},  // values are not trimmed
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_record(c.payload), c.want) << c.payload;
}

TEST(SplitRecords, LengthPrefixes) {
  using testing::record_stream;
  const std::string two = record_stream({"|HEADER=x|", "|RECORD=1|"});
  EXPECT_EQ(split_records(two).size(), 2u);
  EXPECT_TRUE(split_records(two)[0].count("HEADER"));
  // Two trailing bytes are too few for a four-byte length, so the loop stops with the records it
  // already has.
  EXPECT_EQ(split_records(two + "\x01\x00").size(), 2u) << "a partial length is ignored";
  EXPECT_EQ(split_records(two + std::string(4, '\0') + record_stream({"|RECORD=2|"})).size(), 2u)
      << "a zero length ends the list";
  EXPECT_EQ(split_records(two + std::string("\x10\x00\x00\x00", 4) + "short").size(), 2u)
      << "a length past the end ends the list";
  // Little-endian, so this prefix reads as 0xFF000004, far past the four bytes that follow.
  EXPECT_EQ(split_records(std::string("\x04\x00\x00\xFF", 4) + "|A=1").size(), 0u)
      << "the top byte counts toward the length";
  EXPECT_TRUE(split_records(std::string(4, '\0')).empty());
  EXPECT_TRUE(split_records("").empty());
  // The whole stream used exactly: the last record ends at the last byte.
  EXPECT_EQ(split_records(record_stream({"|A=1|", "|B=2|"}))[1].at("B"), "2");
}

TEST(Owners, OwnerIndexIsUnsignedDecimal) {
  struct Case { const char* text; std::optional<uint64_t> want; };
  // "-0" is rejected even though it is zero in value, while the full UINT64_MAX is accepted.
  const Case cases[] = {
      {"0", 0}, {"+3", 3}, {"17", 17}, {"-1", std::nullopt}, {"-0", std::nullopt},
      {"", std::nullopt}, {"1a", std::nullopt}, {" 1", std::nullopt},
      {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(owner_index(one("OWNERINDEX", c.text)), c.want) << c.text;
  EXPECT_EQ(owner_index({}), std::nullopt);
}

TEST(Owners, ComponentAtIndexIIsNamedByIMinusOne) {
  OwnerMap owners;
  // Stored under 0, so OWNERINDEX "0" finds it; add(6, 1) is stored under 5, which is why "6"
  // finds nothing.
  owners.add(1, 0);  // the usual case: header at 0, component at 1
  owners.add(6, 1);
  EXPECT_EQ(owners.owner_of(one("OWNERINDEX", "0")), 0u);
  EXPECT_EQ(owners.owner_of(one("OWNERINDEX", "5")), 1u);
  EXPECT_EQ(owners.owner_of(one("OWNERINDEX", "6")), std::nullopt);
  EXPECT_EQ(owners.owner_of(one("OWNERINDEX", "-1")), std::nullopt);
  EXPECT_EQ(owners.owner_of({}), std::nullopt);
  OwnerMap first;
  // Index 0 also lands under 0, the same key that index 1 would use.
  first.add(0, 3);  // a component at index 0 is entered under 0 as well
  EXPECT_EQ(first.owner_of(one("OWNERINDEX", "0")), 3u);
}

}  // namespace
}  // namespace vexo::altium_sch
