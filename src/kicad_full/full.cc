// full_drawing: the parts of the full drawing in KiCad's drawing order —
// page frame, free items, wiring, symbols, labels, child sheets.

#include <algorithm>

#include "kicad_full/draw.h"
#include "sheet/big_buffer.h"

namespace vexo::kicad_full {

size_t output_limit_for(size_t text_size) {
  // Real sheets draw fewer bytes than their text; the base covers a short
  // text that places one library symbol many times.
  constexpr size_t kPerByte = 8;
  constexpr size_t kBase = size_t{1} << 24;
  return text_size > (SIZE_MAX - kBase) / kPerByte ? SIZE_MAX : kPerByte * text_size + kBase;
}

std::string full_drawing(const kicad_doc::Document& doc, const SheetContext& context) {
  Canvas canvas;
  canvas.doc = &doc;
  canvas.context = &context;
  canvas.limit =
      context.output_limit ? context.output_limit : output_limit_for(doc.source_bytes);
  canvas.work_left = canvas.limit / 2;
  // One allocation instead of a chain of doublings, each of which would
  // briefly hold two copies. A large sheet reserves the bound itself: only
  // the part written becomes resident.
  const size_t estimate = 64 * 1024 + 1500 * doc.symbols.size() + 160 * doc.wires.size() +
                          400 * doc.labels.size() + 200 * doc.junctions.size();
  constexpr size_t kLargeSheet = size_t{1} << 20;
  sheet::reserve_big(canvas.out,
                     doc.source_bytes >= kLargeSheet ? canvas.limit : std::min(estimate, canvas.limit));
  // What most elements share is said once: unfilled, round ends and joins.
  canvas.out +=
      "<g fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\" "
      "font-family=\"sans-serif\">";
  draw_page_frame(canvas);
  draw_free_items(canvas);
  draw_child_sheets(canvas);
  draw_wiring(canvas);
  draw_symbols(canvas);
  draw_labels(canvas);
  canvas.out += "</g>";
  return std::move(canvas.out);
}

}  // namespace vexo::kicad_full
