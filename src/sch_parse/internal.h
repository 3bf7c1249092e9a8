// Pieces of sch_parse shared between its own files; not part of the module's
// public face.

#pragma once
#include <string>
#include <string_view>

namespace vexo::sch_parse {

// \(property\s+"NAME"\s+"([^"]*)" with NAME inserted unescaped.
std::string property_value_pattern(std::string_view name);

}  // namespace vexo::sch_parse
