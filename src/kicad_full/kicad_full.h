// The full built-in drawing of a KiCad sheet: what KiCad itself draws on a
// schematic page, in KiCad's default schematic colours, read only from the
// document model (src/kicad_doc).
//
// Symbols (the placed unit and body style, pins with their graphic styles,
// names and numbers, every visible field), wiring, labels with their shapes,
// child-sheet boxes with their pins, free texts and graphics, embedded
// images and the page frame with its title block (KiCad's default, or the
// project's own drawing sheet). Texts are SVG <text> with no embedded font,
// sized so that each covers the box KiCad gives it; large ones are drawn in
// single strokes, their <text> kept invisible beside them.
//
// Every element of a placed symbol sits inside its <g data-cref="REF">;
// nothing else carries data-cref. Nets filled in by the net computation are
// marked with data-net (and data-pin/data-pin-name on every pin of a part).
// Any model, also one read from hostile input, gives a drawing: numbers are
// written as they are (never looped over), and the drawing stops adding
// elements once it reaches `output_limit`.

#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kicad_doc/kicad_doc.h"
#include "kicad_wks/kicad_wks.h"
#include "sheet/sheet.h"

namespace vexo::kicad_full {

// Where the sheet sits in its design and what its project adds: what the
// page frame, the title block and the text variables (${SHEETNAME}, ${#},
// project variables, …) show. The defaults describe a root sheet drawn on
// its own, with KiCad's default drawing sheet.
struct SheetContext {
  std::string file_name;   // shown as "File: …"; may be empty
  std::string sheet_name;  // ${SHEETNAME}; empty for the root
  std::string sheet_path = "/";
  std::string page_number = "1";
  std::string page_count = "1";
  std::string project_name;  // ${PROJECTNAME}; empty without a project
  // The project's text variables, looked up after the sheet's own names.
  std::vector<std::pair<std::string, std::string>> variables;
  // The project's drawing sheet; null draws KiCad's default frame and title
  // block. One without items draws no frame at all.
  std::shared_ptr<const kicad_wks::DrawingSheet> drawing_sheet;
  // The drawing stops adding elements past this many bytes; 0 means
  // output_limit_for(the size of the text the document was read from).
  size_t output_limit = 0;
};

// An output limit proportional to a schematic text of `text_size` bytes:
// real sheets draw less than their text, so only a hostile one reaches it.
size_t output_limit_for(size_t text_size);

// The SVG elements of the whole sheet, page frame first. Never fails.
std::string full_drawing(const kicad_doc::Document& doc, const SheetContext& context);

// False when the context's drawing sheet draws nothing: the view box then
// frames the drawn content, not the page.
bool draws_page_frame(const SheetContext& context);

// The page of the sheet's paper in millimetres (portrait swaps the sides);
// unknown sizes are A4, user sizes are clamped to 1 mm … 100 m.
sheet::ViewBox page_box(const kicad_doc::Paper& paper);

}  // namespace vexo::kicad_full
