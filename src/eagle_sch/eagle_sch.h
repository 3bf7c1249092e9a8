// The EAGLE/Fusion schematic reader and drawing (XML).
//
// All sheets of a multi-sheet schematic land in one SVG; no child sheets are
// reported. The view box comes from the extent of what was drawn.

#pragma once
#include <string_view>

#include "sheet/result.h"
#include "sheet/sheet.h"

namespace vexo::eagle_sch {

// The composed SVG document and metadata of an EAGLE/Fusion text, or
// "eagle .sch: …" / "eagle: no <schematic>". Called by the dispatch only.
Result<sheet::RenderedSheet> render_eagle(std::string_view text);

}  // namespace vexo::eagle_sch
