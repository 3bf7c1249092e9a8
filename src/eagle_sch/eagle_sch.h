// The EAGLE/Fusion schematic reader and drawing (XML).
//
// A multi-sheet schematic is a set of pages: each render draws one sheet in
// its own coordinates with its own frame fields ("sheet 2/3"); no child
// sheets are reported. The view box comes from the extent of what was drawn.

#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/result.h"
#include "sheet/sheet.h"

namespace vexo::eagle_sch {

// The composed SVG document and metadata of an EAGLE/Fusion text, or
// "eagle .sch: …" / "eagle: no <schematic>". Called by the dispatch only.
Result<sheet::RenderedSheet> render_eagle(std::string_view text);

// Every instance redraws its whole symbol, so a small file placing a huge
// symbol many times could grow the drawing without bound; no real sheet
// comes near this size.
inline constexpr size_t kMaxDrawingBytes = size_t{256} << 20;

// As above, failing with "eagle: drawing larger than N bytes" once the
// drawing passes `max_drawing_bytes` (tests use small limits).
Result<sheet::RenderedSheet> render_eagle(std::string_view text, size_t max_drawing_bytes);

// What a render knows beyond the text.
struct EagleOptions {
  // The schematic's path or file name; the frame's >DRAWING_NAME shows it
  // without folder and extension. Empty when unknown.
  std::string_view file_name;
  size_t max_drawing_bytes = kMaxDrawingBytes;
  // The sheet to draw, 1-based in file order; one the file lacks is an
  // error ("eagle: no sheet 4 (the file has 3)").
  size_t page = 1;
};

Result<sheet::RenderedSheet> render_eagle(std::string_view text, const EagleOptions& options);

// The pages of an EAGLE/Fusion text, one per sheet in file order: the
// sheet's own description as plain text when it has a short one, else empty.
// A file without sheets has one page. Errors as render_eagle's parse.
Result<std::vector<std::string>> eagle_pages(std::string_view text);

}  // namespace vexo::eagle_sch
