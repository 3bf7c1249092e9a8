// The pieces of the document build shared between its files. Internal to
// kicad_doc.

#pragma once
#include <optional>
#include <vector>

#include "kicad_doc/kicad_doc.h"
#include "sexpr/tree.h"

namespace vexo::kicad_doc {

// A rectangle, circle, arc, polyline, bezier, text or text box; nothing for
// any other list, and for a rectangle, circle or arc missing a point it
// needs.
std::optional<Graphic> graphic_of(sexpr::Node node);

// The symbols of a (lib_symbols …) list, in order.
std::vector<LibSymbol> lib_symbols_of(sexpr::Node lib_symbols);

}  // namespace vexo::kicad_doc
