// libFuzzer target: arbitrary text through the KiCad reader (tree and
// document model), the sheet metadata, both built-in drawings (the full one
// with its nets traced, as a render draws it) and the annotation's reference
// geometry. Any input must end in a result, never a
// crash, with memory bounded by a small multiple of the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kicad_annotate/kicad_annotate.h"
#include "kicad_doc/kicad_doc.h"
#include "kicad_full/kicad_full.h"
#include "kicad_meta/kicad_meta.h"
#include "kicad_nets/kicad_nets.h"
#include "kicad_plain/kicad_plain.h"

namespace {

// A drawing in the service's style with one shape of each kind the
// annotation matches, so the reference geometry is built and queried.
constexpr std::string_view kServiceDrawing =
    "<svg viewBox=\"0 0 297 210\"><g style=\"stroke:#840000\" transform=\"translate(1 2)\">"
    "<path d=\"M0 0 L10 10 A1 1 0 0 1 5 5 Z\"/><rect x=\"1\" y=\"1\" width=\"2\" height=\"2\"/>"
    "<circle cx=\"3\" cy=\"3\" r=\"1\"/></g><g class=\"stroked-text\"><path d=\"M1 1 L2 2\"/></g></svg>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kicad_doc::Document doc = kicad_doc::build_document(text);
  const sheet::SheetMeta meta = kicad_meta::sheet_meta(doc);
  (void)kicad_plain::plain_drawing(doc);
  (void)kicad_plain::sheet_frames(meta.sub_sheets);
  kicad_full::SheetContext context;
  context.sheet_path = kicad_nets::assign_nets(doc, nullptr);
  (void)kicad_full::full_drawing(doc, context);
  (void)kicad_annotate::annotate_drawing(kServiceDrawing, doc);
  return 0;
}
