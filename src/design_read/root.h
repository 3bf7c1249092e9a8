// Internal to design_read: what every format's design starts from.

#pragma once
#include <string>

#include "kicad_design/kicad_design.h"

namespace vexo::design_read {

// A design of the root alone (instance path "/", drawn as the file stands),
// its project named after the root's base name.
kicad_design::Design root_only(const std::string& root_path, const std::string& opened);

}  // namespace vexo::design_read
