// self_render: the built-in drawing of a KiCad sheet, and the child-sheet
// frames appended after it.

#include <string>

#include "kicad_self/kicad_self.h"

namespace vexo::kicad_self {

std::string self_render(std::string_view) { return {}; }
std::string sheet_frames(const std::vector<sheet::SubSheet>&) { return {}; }

}  // namespace vexo::kicad_self
