// The self-contained viewer page written by `embed`.
//
// The page is the viewer template with its script reference replaced by two
// inline scripts: the sheet data (window.__SCH__, window.__SHEETS__) and the
// viewer script itself. Pure text work, kept apart from the file handling of
// the command body so it can be tested without touching the disk.

#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "main/design_render.h"
#include "sheet/result.h"
#include "sheet/sheet.h"

namespace vexo::cli {

// The script reference of the page template that the inline scripts replace.
inline constexpr std::string_view kViewerScriptTag = "<script src=\"viewer.js\"></script>";

// Pre-rendered sheets of one page, keyed by "__root__" and by each child's
// file text as its parent writes it. std::map keeps the keys in byte order,
// the order in which the bundle is written.
using SheetBundle = std::map<std::string, sheet::RenderedSheet>;

// The bundle as compact JSON: {"key":{"meta":<key-sorted meta>,"svg":"…"},…}.
std::string bundle_json(const SheetBundle& bundle);

// `script` made safe to sit inside an HTML script element: every "</" becomes
// "<\/" and every "<!--" becomes "\u003c!--", so no text of a schematic can
// end the element early or switch the HTML parser into its escaped script
// states. Both forms occur only inside string literals, where JavaScript and
// JSON read them as the same characters.
std::string script_safe(std::string_view script);

// The whole page: `page_template` with every occurrence of kViewerScriptTag
// replaced by the data script, the design script (window.__DESIGN__ =
// `design_json`, only when that is not empty) and the viewer script.
// `viewer_js` must hold no "</" of its own.
std::string embed_page(std::string_view page_template, std::string_view viewer_js,
                       const sheet::RenderedSheet& root, const SheetBundle& bundle,
                       std::string_view design_json = {});

// The page embed writes for the design at `file`, before it is written, and
// what its report tells. Errors: as embed's (the design cannot be read).
struct EmbeddedPage {
  std::string page;
  std::string format;
  sheet::SheetMeta root_meta;
  size_t included = 0;   // child sheets bundled from the sheet directory
  size_t instances = 0;  // sheet instances of the design
  double read_ms = 0, render_ms = 0;
};
Result<EmbeddedPage> embed_design_page(const std::string& file,
                                       const std::optional<std::string>& sheet_dir,
                                       dispatch::Drawing drawing, const DesignOptions& options);

}  // namespace vexo::cli
