// Internals of the symbol drawing shared by its files.

#pragma once
#include <functional>
#include <string>

#include "kicad_doc/kicad_doc.h"
#include "kicad_doc/placement.h"

namespace vexo::kicad_full {

// How the pins of one placed symbol are drawn.
struct PinDrawing {
  const kicad_doc::Transform* transform = nullptr;
  bool names_inside = true;  // pin_names offset > 0
  double name_offset = 0.508;
  bool show_names = true, show_numbers = true;
  // Escaped names and text variables resolved for a pin text.
  std::function<std::string(std::string_view)> expand;
};

// One pin's line, decoration, name and number.
void draw_pin(std::string& out, const kicad_doc::Pin& pin, const PinDrawing& how);

// A text owned by a placed symbol (field or library text): anchored at
// `anchor` on the sheet with `angle` and justification in the symbol's own
// frame, drawn centred on its box after the symbol's rotation and mirror so
// it stays readable, as KiCad draws it.
void draw_owned_text(std::string& out, std::string_view text, const kicad_doc::Effects& effects,
                     kicad_doc::Point anchor, double angle, const kicad_doc::Placement& placement,
                     std::string_view colour);

}  // namespace vexo::kicad_full
