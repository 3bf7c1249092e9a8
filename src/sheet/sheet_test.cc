/*
 * Pins down the sheet library's text encodings with case tables. The cases cover JSON numbers,
 * strings and whole values, the three metadata layouts, three-decimal formatting checked against
 * to_chars, XML escaping, SVG composition with its overlay, UTF-8 decoding, Unicode case mapping
 * and trimming, decimal parsing and saturating rounding. Each table runs in a loop that streams
 * the input into the failure message. sample_meta supplies the one component and one sub-sheet
 * that the metadata cases share.
 */
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "sheet/json.h"
#include "sheet/sheet.h"
#include "sheet/svg.h"
#include "sheet/text.h"

namespace vexo::sheet {
namespace {

TEST(JsonNumber, ShortestDigitsAndNotation) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { double v; const char* want; };
  // The edges of plain notation are 0.00001 (plain) against 0.000001 (exponent), and
  // 9999999999999998 (plain) against 1e16 (exponent). The smallest subnormal and the largest
  // double check the extremes of the digit handling.
  const Case cases[] = {
      {0.0, "0.0"}, {-0.0, "-0.0"}, {3, "3.0"}, {100, "100.0"}, {-5, "-5.0"},
      {12.7, "12.7"}, {-2.54, "-2.54"}, {0.1, "0.1"}, {0.00001, "0.00001"},
      {0.000001, "1e-6"}, {1.234e33, "1.234e33"}, {1e16, "1e16"},
      {9999999999999998.0, "9999999999999998.0"}, {-1.5e-7, "-1.5e-7"},
      {123456.789, "123456.789"}, {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::nan(""), "null"}, {inf, "null"}, {-inf, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_number(c.v), c.want) << c.v;
}

TEST(JsonString, Escapes) {
  // '/' is not escaped, and neither are "</script>" nor non-ASCII text.
  EXPECT_EQ(json_string("a\"b\\c/d"), R"("a\"b\\c/d")");
  EXPECT_EQ(json_string("\b\f\n\r\t\x01\x1f"), R"("\b\f\n\r\t\u0001\u001f")");
  EXPECT_EQ(json_string("Ω </script>"), "\"Ω </script>\"");
}

TEST(WriteJson, SortsKeysByBytesAndUsesTheNumberEncoding) {
  // With no callback and exceptions turned off, a parse failure yields a discarded value instead
  // of throwing.
  auto v = nlohmann::json::parse(R"({"b":1,"a":[1.0,2.5,null,true],"B":"x","é":{"z":1e400}})",
                                 nullptr, false);
  // 1e400 does not parse into a finite number; take a plain object instead.
  if (v.is_discarded()) v = nlohmann::json::parse(R"({"b":1,"a":[1.0,2.5,null,true],"B":"x","é":{}})");
  // Byte order puts "B" (0x42) before "a" and "b", and "é" (lead byte 0xC3) last. The float 1.0
  // keeps its point, while the integer 1 does not.
  EXPECT_EQ(write_json(v), R"({"B":"x","a":[1.0,2.5,null,true],"b":1,"é":{}})");
}

SheetMeta sample_meta() {
  Component c;
  // A quote in the reference checks that metadata strings are escaped.
  c.reference = "R\"1";
  c.value = "10k";
  c.x = 100;
  c.y = -5;
  c.bbox = {1, 2, 3, 4.5};
  c.pin_count = 2;
  SubSheet s{"Power", "power.kicad_sch", {0, 0, 25.4, 25.4}};
  return make_meta({-5, -5, 110, 110}, {c}, {s});
}

TEST(MetaJson, CompactAndSortedForms) {
  const SheetMeta m = sample_meta();
  // The compact form follows declaration order. It writes empty texts as "", and it leaves out
  // manufacturer, mpn, dnp, exclude_from_bom and fields, because none of them is set.
  EXPECT_EQ(meta_json_compact(m),
            R"({"view_box":[-5.0,-5.0,110.0,110.0],"components":[{"reference":"R\"1","value":"10k",)"
            R"("footprint":"","lcsc":"","description":"","datasheet":"","x":100.0,"y":-5.0,)"
            R"("bbox":[1.0,2.0,3.0,4.5],"pin_count":2}],"comp_count":1,"sub_sheets":[{"name":"Power",)"
            R"("file":"power.kicad_sch","bbox":[0.0,0.0,25.4,25.4]}]})");
  // Carries the same tokens as the compact form, with every object's keys in byte order, including
  // those of the nested component and sub-sheet.
  EXPECT_EQ(meta_json_sorted(m),
            R"({"comp_count":1,"components":[{"bbox":[1.0,2.0,3.0,4.5],"datasheet":"","description":"",)"
            R"("footprint":"","lcsc":"","pin_count":2,"reference":"R\"1","value":"10k","x":100.0,"y":-5.0}],)"
            R"("sub_sheets":[{"bbox":[0.0,0.0,25.4,25.4],"file":"power.kicad_sch","name":"Power"}],)"
            R"("view_box":[-5.0,-5.0,110.0,110.0]})");
}

TEST(MetaJson, IndentedLayout) {
  SheetMeta empty = make_meta({-5, -5, 110, 110}, {}, {});
  // Empty arrays stay on one line, and the text ends at the closing brace with no newline.
  EXPECT_EQ(meta_json_indented(empty),
            "{\n  \"view_box\": [\n    -5.0,\n    -5.0,\n    110.0,\n    110.0\n  ],\n"
            "  \"components\": [],\n  \"comp_count\": 0,\n  \"sub_sheets\": []\n}");
  SheetMeta one = sample_meta();
  one.sub_sheets.clear();
  // A NaN coordinate must come out as null, not as invalid JSON.
  one.components[0].x = std::nan("");
  const std::string text = meta_json_indented(one);
  EXPECT_NE(text.find("  \"components\": [\n    {\n      \"reference\": \"R\\\"1\",\n"), std::string::npos);
  EXPECT_NE(text.find("      \"x\": null,\n"), std::string::npos);
  EXPECT_NE(text.find("      \"bbox\": [\n        1.0,\n        2.0,\n        3.0,\n        4.5\n      ],\n"),
            std::string::npos);
  EXPECT_NE(text.find("      \"pin_count\": 2\n    }\n  ],\n"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
}

TEST(Fixed3, SignsAndSpecials) {
  struct Case { double v; const char* want; };
  // -0.0001 rounds to -0.000, keeping the sign as to_chars does, and 1e20 is written in full with
  // no exponent.
  const Case cases[] = {{5, "5.000"}, {-0.25, "-0.250"}, {-0.0, "-0.000"}, {12.7, "12.700"},
                        {-0.0001, "-0.000"}, {1e20, "100000000000000000000.000"},
                        {std::nan(""), "NaN"}, {-std::numeric_limits<double>::infinity(), "-inf"}};
  for (const auto& c : cases) EXPECT_EQ(fixed3(c.v), c.want) << c.v;
  std::string two;
  append_fixed(two, 90, 2);
  EXPECT_EQ(two, "90.00");
}

// Three decimals are written as to_chars writes them, digit for digit, on
// the coordinates drawings produce: mil grids, halves of the last digit
// (rounding ties of the binary value), tiny and large magnitudes, both signs.
TEST(Fixed3, MatchesToCharsDigitForDigit) {
  std::vector<double> values;
  // Multiples of 0.0254 across ±5080, stepping by seven of them.
  for (int i = -200000; i <= 200000; i += 7) values.push_back(i * 0.0254);
  // Steps of 0.0005 land on halves of the third decimal, where rounding depends on the exact
  // binary value.
  for (int i = -20000; i <= 20000; ++i) values.push_back(i * 0.0005);
  // ldexp scales each value down by 0 to 59 binary places, because -i % 60 runs from 0 to -59.
  for (int i = 0; i < 2000; ++i) values.push_back(std::ldexp(1.2345678 + i, -i % 60));
  for (double v : {0.0, -0.0, 0.0004999, 0.0005, 0.0015, 2.5e-7, 999999.9995, 1e6, 1e6 + 0.0005, 123456789.0})
    values.push_back(v);
  for (double v : values)
    for (double signed_v : {v, -v}) {
      char buf[400];
      const auto res = std::to_chars(buf, buf + sizeof buf, signed_v, std::chars_format::fixed, 3);
      ASSERT_EQ(fixed3(signed_v), std::string(buf, res.ptr)) << signed_v;
    }
}

TEST(XmlEscape, FourCharactersOnly) {
  // Only &, <, > and the double quote are replaced. The apostrophe is kept.
  EXPECT_EQ(xml_escape("A&B<1>\"it's\""), "A&amp;B&lt;1&gt;&quot;it's&quot;");
}

TEST(Compose, DocumentOrderAndHotspotMinimum) {
  Component point;
  point.reference = "C&1";
  // A point-sized box and a 0.6 by 0.2 box each grow to at least 0.5 in both dimensions for the
  // clickable rect, anchored at the minimum corner.
  point.bbox = {10, 20, 10, 20};
  Component thin;
  thin.reference = "R2";
  thin.bbox = {0, 0, 0.6, 0.2};
  SheetMeta m = make_meta({0, 0, 100, 50}, {point, thin}, {{"", "a.kicad_sch", {1, 1, 2, 2}}});
  const std::string svg =
      compose_sheet_svg(svg_start_tag(m.view_box, ""), "#fbfbf6", m.view_box, "<path/>", m);
  // The expected order is the background rect, then the drawing's group, then the overlay, with
  // component rects before sub-sheet links. The reference is escaped as C&amp;1, and an empty
  // sheet name still gets its attribute.
  EXPECT_EQ(svg,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0.000 0.000 100.000 50.000\" "
            "preserveAspectRatio=\"xMidYMid meet\"><rect class=\"vexo-sheet-bg\" x=\"0.000\" "
            "y=\"0.000\" width=\"100.000\" height=\"50.000\" fill=\"#fbfbf6\"/><g class=\"vexo-sheet\">"
            "<path/></g><g class=\"vexo-overlay\"><rect class=\"vexo-comp\" x=\"10.000\" y=\"20.000\" "
            "width=\"0.500\" height=\"0.500\" data-ref=\"C&amp;1\" fill=\"transparent\"/><rect "
            "class=\"vexo-comp\" x=\"0.000\" y=\"0.000\" width=\"0.600\" height=\"0.500\" "
            "data-ref=\"R2\" fill=\"transparent\"/><rect class=\"vexo-sheet-link\" x=\"1.000\" "
            "y=\"1.000\" width=\"1.000\" height=\"1.000\" data-sheet=\"a.kicad_sch\" "
            "data-sheet-name=\"\" fill=\"transparent\"/></g></svg>");
  // An overlay with nothing in it still emits its empty group.
  EXPECT_EQ(build_overlay(make_meta({}, {}, {})), "<g class=\"vexo-overlay\"></g>");
}

TEST(Utf8, LossyDecodeReplacesMaximalSubparts) {
  struct Case { std::string in; std::string want; };
  const std::string r = "\xEF\xBF\xBD";
  // A truncated sequence with a valid start becomes one replacement. Bytes that cannot belong to
  // any valid sequence (overlong forms, surrogates, values above U+10FFFF) each get their own.
  const Case cases[] = {
      {"abc", "abc"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xFF", r},
      {"\xE2\x82", r},              // truncated three-byte sequence: one replacement
      {"\xE2\x82x", r + "x"},
      {"\xE0\x80\x80", r + r + r},  // overlong: every byte replaced
      {"\xED\xA0\x80", r + r + r},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", r + r + r + r},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      // Long ASCII runs are checked a word at a time: faults at and after them.
      {"0123456789abcdef\xFF", "0123456789abcdef" + r},
      {"01234567\xC3\xA9" "89abcdefg", "01234567\xC3\xA9" "89abcdefg"},
      {"0123456\xE2\x82" "abcdefghij", "0123456" + r + "abcdefghij"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.in), c.want);
    // is_valid_utf8 must agree with decoding: a text is valid exactly when decoding leaves it
    // unchanged.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.want);
  }
  // Ω, a, b and 😀 take 2, 1, 1 and 4 bytes, which makes four characters in eight bytes.
  EXPECT_EQ(char_count("Ωab😀"), 4u);
}

TEST(Unicode, CaseMappingAndTrim) {
  EXPECT_EQ(to_upper_unicode("lcsc_part"), "LCSC_PART");
  // ß expands to SS, so upper-casing can lengthen the text.
  EXPECT_EQ(to_upper_unicode("straße ω"), "STRASSE Ω");
  // İ lowers to i followed by a combining dot above, which adds a byte.
  EXPECT_EQ(to_lower_unicode("4.7KΩ İ"), "4.7kω i̇");
  // The no-break space and the ideographic space count as white space, as do the ASCII ones.
  EXPECT_EQ(trim_unicode("\xC2\xA0 \t>NAME\xE3\x80\x80\n"), ">NAME");
  EXPECT_EQ(trim_unicode(" \xE2\x80\x8B "), "\xE2\x80\x8B");  // zero-width space is not white space
  EXPECT_EQ(trim_unicode("   "), "");
}

TEST(ParseDecimal, Grammar) {
  struct Case { const char* in; std::optional<double> want; };
  const Case cases[] = {
      {"1", 1}, {"+2.5", 2.5}, {"-.5", -0.5}, {"5.", 5}, {"1e3", 1000}, {"1.5E-2", 0.015},
      {"", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt}, {"1.2.3", std::nullopt},
      {" 1", std::nullopt}, {"1 ", std::nullopt}, {"0x10", std::nullopt}, {"1e", std::nullopt},
      {"1e400", std::numeric_limits<double>::infinity()}, {"-inf", -std::numeric_limits<double>::infinity()},
      {"Infinity", std::numeric_limits<double>::infinity()},
      {"-1e400", -std::numeric_limits<double>::infinity()}, {"+1e400", std::numeric_limits<double>::infinity()},
      {"1e-400", 0.0}, {"0.1", 0.1}, {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.in), c.want) << c.in;
  // NaN never compares equal, so it is checked on its own with isnan.
  EXPECT_TRUE(std::isnan(*parse_decimal("NaN")));
}

TEST(SaturatingRound, HalvesAwayAndClamps) {
  // Halves round away from zero. Values out of range clamp to the 32-bit limits, and NaN gives 0.
  EXPECT_EQ(saturating_round_i32(2.5), 3);
  EXPECT_EQ(saturating_round_i32(-2.5), -3);
  EXPECT_EQ(saturating_round_i32(1e300), 2147483647);
  EXPECT_EQ(saturating_round_i32(-1e300), -2147483648);
  EXPECT_EQ(saturating_round_i32(std::nan("")), 0);
  // Truncation goes toward zero, so -91.9 becomes -91 and not -92.
  EXPECT_EQ(saturating_trunc_i32(-91.9), -91);
}

}  // namespace
}  // namespace vexo::sheet
