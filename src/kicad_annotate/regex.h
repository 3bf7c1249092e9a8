// Regular expressions over the SVG text of KiCad's own drawings: the few
// helpers the annotation's patterns are run with.
//
// Patterns are written with \s, \d and \w in their Unicode meanings and
// compiled with RE2. Nothing here reports an error: a pattern that does not
// compile never matches, an unreadable number reads as 0.

#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace vexo::kicad_annotate::regex {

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

// A captured number group read as a decimal; 0 when absent or unreadable
// ("-", "1.2.3").
double read_number(std::optional<std::string_view> group);

}  // namespace vexo::kicad_annotate::regex
