// The Altium schematic reader and drawing (.SchDoc, a Compound File Binary
// container of key=value records).
//
// Sheet symbols are reported as child sheets; the view box comes from the
// extent of what was drawn (the sheet's border included when it is on).

#pragma once
#include <string_view>

#include "sheet/result.h"
#include "sheet/sheet.h"

namespace vexo::altium_sch {

// The composed SVG document and metadata of a .SchDoc file's bytes, or an
// "altium .SchDoc: …" message. `file_name` (a path or a bare name, may be
// empty) is what "=DocumentName" texts and the title block's File show when
// the sheet holds no such parameter. Called by the dispatch only.
Result<sheet::RenderedSheet> render_altium(std::string_view bytes, std::string_view file_name = {});

// The same from the content of the FileHeader stream, without the container
// (render_altium's second half; also used by tests and fuzzing). Fails only
// with "altium .SchDoc: no records".
Result<sheet::RenderedSheet> render_file_header(std::string_view stream,
                                                std::string_view file_name = {});

}  // namespace vexo::altium_sch
