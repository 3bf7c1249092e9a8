/*
 * Tests for the block scanner, the quoted-string reader, lib_symbols stripping, the field
 * patterns, number reading and the Unicode pattern rewrite declared in sexpr.h. Each test feeds
 * short literal KiCad-like text and compares the returned views, captured groups or numbers with
 * expected values, and table-driven cases print the failing text.
 */
#include <string>

#include <gtest/gtest.h>

#include "sexpr/sexpr.h"

namespace vexo::sexpr {
namespace {

// Copies the views into owned strings so EXPECT_EQ can compare them with the expected lists and
// print them on failure.
std::vector<std::string> strings(const std::vector<std::string_view>& v) {
  return {v.begin(), v.end()};
}

TEST(FindBlocks, DelimiterRules) {
  struct Case { const char* text; const char* tag; std::vector<std::string> want; };
  // In "(wire (pts)(wire x)" the outer block waits at depth 0, but the ")" after "pts" only brings
  // the depth back to 1, so it stays open and is reported as "("; "(wire x)))" drives the depth
  // below zero, and the later "(wire y)" still closes because it is matched at its own depth of
  // -2.
  const Case cases[] = {
      {"", "pin", {}},
      {"(pin_names x)(pin (at 0 0))", "pin", {"(pin (at 0 0))"}},
      {"(pin(at 1 1))", "pin", {"(pin(at 1 1))"}},
      {"(global_label \"A\")(label \"B\")", "label", {"(label \"B\")"}},
      {"(wire", "wire", {}},                      // needle ends the text
      {"(wire (pts", "wire", {"("}},              // never closes
      {"(wire (pts)(wire x)", "wire", {"(", "(wire x)"}},
      {"(a \"(\") x)", "a", {"(a \"(\") x)"}},  // quotes do not protect
      {"(sym (sym x) y)(sym z)", "sym", {"(sym (sym x) y)", "(sym z)"}},
      {"(wire\t1)(wire\n2)(wire\f3)(wire\r4)", "wire", {"(wire\t1)", "(wire\n2)", "(wire\f3)", "(wire\r4)"}},
      {"(wire x))) (wire y)", "wire", {"(wire x)", "(wire y)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(strings(find_blocks(c.text, c.tag)), c.want) << c.text;
}

TEST(FindSymbolBlocks, ParenDoesNotQualify) {
  // "(symbol(" and "(symbol_instances" fail the delimiter rule, and the inner "(symbol \"a_1\""
  // lies inside the reported outer block.
  EXPECT_EQ(strings(find_symbol_blocks("(symbol(lib_id \"x\"))(symbol_instances)(symbol \"a\" (symbol \"a_1\"))")),
            std::vector<std::string>{"(symbol \"a\" (symbol \"a_1\"))"});
}

// 200000 unclosed blocks each come back as "("; a quadratic rescan per open block would make this
// case far too slow to finish.
TEST(FindBlocks, LinearOnUnclosedBlocks) {
  std::string hostile;
  for (int i = 0; i < 200000; ++i) hostile += "(wire ";
  EXPECT_EQ(find_blocks(hostile, "wire").size(), 200000u);
  EXPECT_TRUE(find_blocks(std::string(100000, '('), "wire").empty());
}

TEST(FirstQuoted, NoEscapes) {
  EXPECT_EQ(first_quoted("(symbol \"Device:R\" x)"), "Device:R");
  // The backslash is an ordinary character here, so the quote after it ends the string and the
  // result is a then backslash.
  EXPECT_EQ(first_quoted(R"(("a\"b"))"), "a\\");
  EXPECT_EQ(first_quoted("\"only one"), std::nullopt);
}

TEST(StripLibSymbols, RemovesFirstBlockOnce) {
  // Removing the block leaves both of the spaces that surrounded it, hence the double space in the
  // expected text.
  EXPECT_EQ(strip_lib_symbols("(k (lib_symbols (symbol \"x\")) (symbol (lib_id \"x\")))"),
            "(k  (symbol (lib_id \"x\")))");
  EXPECT_EQ(strip_lib_symbols("(k)"), "(k)");
}

TEST(Patterns, FieldPatternsReadNumbersAndStrings) {
  const auto& p = field_patterns();
  auto at = first_match(p.at, "(symbol (lib_id \"R\") (at 10.16 -2.54 90) (property \"x\" \"\" (at 1 2)))");
  ASSERT_TRUE(at);
  EXPECT_EQ(read_number((*at)[1]), 10.16);
  EXPECT_EQ(read_number((*at)[2]), -2.54);
  EXPECT_EQ(read_number((*at)[3]), 90);
  auto no_angle = first_match(p.at, "(at 1 2)");
  // The optional angle group did not take part, so it is nullopt, and read_number turns that into
  // 0.
  EXPECT_FALSE((*no_angle)[3]);
  EXPECT_EQ(read_number((*no_angle)[3]), 0);

  std::vector<std::pair<std::string, std::string>> props;
  for_each_match(p.property, "(property \"Reference\" \"R1\")(property \"\" \"x\")(property \"V\" \"\")",
                 [&](const Groups& g) { props.emplace_back(*g[1], *g[2]); });
  // The property with an empty name is skipped, so the pattern evidently requires a non-empty
  // name, while an empty value is accepted.
  EXPECT_EQ(props, (std::vector<std::pair<std::string, std::string>>{{"Reference", "R1"}, {"V", ""}}));

  int points = 0;
  // The third point is separated by U+00A0, which unicode_pattern's White_Space rewrite of \s
  // accepts.
  for_each_match(p.xy, "(pts (xy 0 0) (xy 1.5 -2) (xy 3\u00a04))", [&](const Groups&) { ++points; });
  EXPECT_EQ(points, 3);  // no-break space counts as white space
}

TEST(ReadNumber, Unreadable) {
  EXPECT_EQ(read_number(std::string_view("-")), 0);
  EXPECT_EQ(read_number(std::string_view("1.2.3")), 0);
  EXPECT_EQ(read_number(std::nullopt), 0);
  // A trailing dot with no fraction digits still reads as 5.
  EXPECT_EQ(read_number(std::string_view("5.")), 5);
}

TEST(CaptureFirst, CompileFailureAndAbsentGroup) {
  EXPECT_EQ(capture_first("(lib_id \"Device:R\")", R"re(\(lib_id\s+"([^"]+)"\))re"), "Device:R");
  EXPECT_EQ(capture_first("abc", "(unclosed"), std::nullopt);
  // The optional group took no part in the match, so nothing is returned rather than an empty
  // string.
  EXPECT_EQ(capture_first("ab", "a(x)?b"), std::nullopt);
}

TEST(UnicodePattern, RewritesClasses) {
  EXPECT_EQ(unicode_pattern(R"([\d.]+)"), R"([\p{Nd}.]+)");
  // An escaped backslash followed by d is left alone rather than rewritten as a digit class.
  EXPECT_EQ(unicode_pattern(R"(\\d)"), R"(\\d)");
  auto re = compile(R"(^\w+\s\d$)");
  EXPECT_TRUE(RE2::FullMatch("héllo\u3000٣", *re));
}

}  // namespace
}  // namespace vexo::sexpr
