// Altium text conventions: overbars written as a backslash after each
// overlined character, "=NAME" texts that show a parameter's value, and "*"
// for a parameter left unset.

#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vexo::altium_sch {

// Parameters by upper-cased name (the first of a name wins).
using ParamMap = std::unordered_map<std::string, std::string>;

// Adds a parameter unless one of that name (ignoring case) is already there.
void add_param(ParamMap& params, std::string_view name, std::string_view text);

// What a text record shows: "=NAME" becomes the text of parameter NAME
// (ignoring case) when `params` has it; an empty text, "*", or a parameter
// that is empty or "*" shows nothing (no value). An unmatched "=NAME" shows
// as written. `params` may be null (no parameters).
std::optional<std::string> shown_text(const std::string& text, const ParamMap* params);

// The text with its overbar marks removed ("S\H\D\N\" → "SHDN"); for the
// metadata and net names.
std::string strip_overbars(std::string_view text);

// The advance of `text` (overbar marks ignored) in ems of the sans face
// Altium prints with; characters outside printable ASCII count as wide ones.
double sans_text_ems(std::string_view text);

// Writes `text` escaped; overlined runs go into
// <tspan text-decoration="overline">…</tspan>.
void append_marked_text(std::string& out, std::string_view text);

}  // namespace vexo::altium_sch
