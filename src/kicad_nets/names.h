// KiCad's spelling of net and bus names.
//
// Internal to kicad_nets. Files store a name with brace escapes
// ("VPP{slash}MCLR"), which KiCad's netlist shows decoded, and a bus name
// lists the nets it carries: a vector "D[0..7]", a group "{SDA SCL}" or
// "I2C{SDA SCL}", or the name of a bus alias.

#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::kicad_nets {

// `text` with KiCad's brace escapes decoded ({slash} → "/", {dblquote},
// {quote}, {lt}, {gt}, {backslash}, {bar}, {comma}, {colon}, {space},
// {dollar}, {tab}, {return}, {brace} → "{"). Braces after $ ~ ^ _ are markup
// and stay, as do unknown tokens; an unclosed brace stays as written.
std::string unescape_name(std::string_view text);

// Bus aliases of a design: alias name → its members as written.
using BusAliases = std::map<std::string, std::vector<std::string>>;

// Whether `name` (decoded) is written as a bus: a vector or a group
// (formatting such as an overbar's "~{…}" makes no group).
bool is_bus_name(const std::string& name);

// Whether `name` is a vector bus ("D[0..7]"), whose members pair with
// another vector's by position.
bool is_vector_bus(const std::string& name);

// The nets a bus name carries, in order: "D[0..3]" and "D[3..0]" → D0 D1
// D2 D3; "{A B[0..1]}" → A B0 B1; "P{A B}" → P.A P.B; an alias (alone or
// as a group member) → its members expanded. A plain net name gives itself.
// At most 4096 members and 8 levels of nesting, whatever the name.
std::vector<std::string> bus_members(const std::string& name, const BusAliases& aliases);

}  // namespace vexo::kicad_nets
