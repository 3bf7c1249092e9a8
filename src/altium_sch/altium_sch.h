// The Altium schematic reader and drawing (.SchDoc, a Compound File Binary
// container of key=value records).
//
// Sheet symbols are reported as child sheets; the view box comes from the
// extent of what was drawn (the sheet's border included when it is on).

#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "sheet/result.h"
#include "sheet/sheet.h"

namespace vexo::altium_sch {

// The composed SVG document and metadata of a .SchDoc file's bytes, or an
// "altium .SchDoc: …" message. `file_name` (a path or a bare name, may be
// empty) is what "=DocumentName" texts and the title block's File show when
// the sheet holds no such parameter. Called by the dispatch only.
// `unread_children`, per sheet symbol in record order: empty, or why the
// child it places was not read; such a symbol is drawn marked ("file
// missing" over a red cross).
Result<sheet::RenderedSheet> render_altium(std::string_view bytes, std::string_view file_name = {},
                                           const std::vector<std::string>& unread_children = {});

// The same from the content of the FileHeader stream, without the container
// (render_altium's second half; also used by tests and fuzzing). Fails only
// with "altium .SchDoc: no records".
Result<sheet::RenderedSheet> render_file_header(std::string_view stream,
                                                std::string_view file_name = {},
                                                const std::vector<std::string>& unread_children = {});

// One sheet symbol of a sheet: the child sheet it places.
struct SheetSymbol {
  std::string name;       // its sheet name text; may be empty
  std::string file;       // the child's file name exactly as the symbol writes it
  std::string unique_id;  // its UNIQUEID; empty when the file gives none
};

// The sheet symbols of a .SchDoc file's bytes in record order, without
// drawing anything (what a walk down a hierarchy needs). Errors as
// render_altium's container errors.
Result<std::vector<SheetSymbol>> sheet_symbols(std::string_view bytes);

}  // namespace vexo::altium_sch
