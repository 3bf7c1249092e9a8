// full_drawing: the parts of the full drawing in KiCad's drawing order —
// page frame, free items, wiring, symbols, labels, child sheets.

#include "kicad_full/draw.h"

namespace vexo::kicad_full {

size_t output_limit_for(size_t text_size) {
  // Real sheets draw fewer bytes than their text; the base covers a short
  // text that places one library symbol many times.
  constexpr size_t kPerByte = 8;
  constexpr size_t kBase = size_t{1} << 24;
  return text_size > (SIZE_MAX - kBase) / kPerByte ? SIZE_MAX : kPerByte * text_size + kBase;
}

std::string full_drawing(const kicad_doc::Document &doc, const SheetContext &context) {
  Canvas canvas;
  canvas.doc = &doc;
  canvas.context = &context;
  canvas.limit = context.output_limit;
  canvas.work_left = context.output_limit / 2;
  draw_page_frame(canvas);
  draw_free_items(canvas);
  draw_child_sheets(canvas);
  draw_wiring(canvas);
  draw_symbols(canvas);
  draw_labels(canvas);
  return std::move(canvas.out);
}

}  // namespace vexo::kicad_full
