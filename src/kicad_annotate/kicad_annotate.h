// Annotation of KiCad's own drawing of a sheet (from the render service or a
// supplied base drawing): its inner content, with every symbol stroke that
// can be attributed to a placed symbol tagged data-cref.
//
// Attribution is geometric: where every placed symbol's segments, circles,
// pins and visible property texts lie is recomputed from the document model
// and the drawing's shapes are matched against that on a 1/20 mm grid.
// Nothing is removed or redrawn.

#pragma once
#include <string>
#include <string_view>

#include "kicad_doc/kicad_doc.h"

namespace vexo::kicad_annotate {

// The drawing's inner content with every symbol stroke that can be
// attributed to a placed symbol of `doc` tagged data-cref; empty for an
// unusable drawing. Never fails.
std::string annotate_drawing(std::string_view drawing, const kicad_doc::Document& doc);

}  // namespace vexo::kicad_annotate
