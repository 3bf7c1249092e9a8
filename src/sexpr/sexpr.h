// Block scanning and field patterns over KiCad S-expression text.
//
// A schematic is never parsed into a tree: consumers find the blocks they need
// by tag and read numbers and strings out of them with the field patterns.
// Nothing here reports an error: absent things are empty lists, empty
// optionals or 0.

#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace vexo::sexpr {

// Every balanced block that opens with "(" + tag followed by white space or
// "(", in text order, as views into `text` (the caller keeps it alive). Quotes
// are not special. A block that never closes is the single character "(" and
// scanning goes on one byte later; a block nested in a reported block of the
// same tag is not reported. Linear in the size of `text`.
std::vector<std::string_view> find_blocks(std::string_view text, std::string_view tag);

// As find_blocks with the tag "symbol", except that "(" right after the tag
// does not qualify: only TAB, LF, FF, CR or SPACE do.
std::vector<std::string_view> find_symbol_blocks(std::string_view text);

// The characters strictly between the first and second double quote; nothing
// when there are fewer than two. Backslashes escape nothing.
std::optional<std::string_view> first_quoted(std::string_view text);

// A copy of `text` without the first lib_symbols block (removed once), so that
// library definitions are not taken for placed symbols.
std::string strip_lib_symbols(std::string_view text);

// Group 1 of the first match of `pattern` (compiled on the spot, see
// unicode_pattern); nothing when it does not compile, does not match, or the
// group took no part.
std::optional<std::string> capture_first(std::string_view text, std::string_view pattern);

// A captured number group read as a decimal; 0 when absent or unreadable
// ("-", "1.2.3").
double read_number(std::optional<std::string_view> group);

// Rewrites a pattern written with \s, \d and \w into the RE2 spelling of their
// Unicode meanings (White_Space, Nd, word characters), inside and outside
// character classes. \b stays RE2's ASCII word boundary.
std::string unicode_pattern(std::string_view pattern);

// Compiles unicode_pattern(pattern) quietly; check ok() before use.
std::unique_ptr<RE2> compile(std::string_view pattern);

// Capture groups of one match; a group that took no part is nullopt.
using Groups = std::vector<std::optional<std::string_view>>;

// Groups of the first match of `re` anywhere in `text` (group 0 is the whole
// match); nothing when there is none.
std::optional<Groups> first_match(const RE2& re, std::string_view text);

// Calls `fn` for every non-overlapping match, left to right. An empty match
// advances one character so iteration always ends.
void for_each_match(const RE2& re, std::string_view text,
                    const std::function<void(const Groups&)>& fn);

// The field patterns, compiled once for the life of the process.
struct FieldPatterns {
  RE2 at;             // \(at\s+(-?[\d.]+)\s+(-?[\d.]+)(?:\s+(-?[\d.]+))?\)
  RE2 start_end;      // (start x y) (end x y)
  RE2 start_mid_end;  // (start x y) (mid x y) (end x y)
  RE2 xy;             // (xy x y)
  RE2 center;         // (center x y)
  RE2 radius;         // (radius r)
  RE2 length;         // (length l)
  RE2 property;       // (property "name" "value"
  RE2 mirror;         // (mirror x|y)
  RE2 lib_id;         // (lib_id "lib:name")
  FieldPatterns();
};
const FieldPatterns& field_patterns();

}  // namespace vexo::sexpr
