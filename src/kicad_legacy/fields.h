// Field and text attributes as both legacy formats write them. Internal to
// kicad_legacy.

#pragma once
#include <string>
#include <string_view>

#include "kicad_doc/kicad_doc.h"

namespace vexo::kicad_legacy {

// The model's name of field number `id`: Reference, Value, Footprint,
// Datasheet for 0–3, else the name written (`written`), else "Field<id>".
std::string field_name(int id, std::string_view written);

// L, R or C (anything else centres).
kicad_doc::HJustify h_justify(std::string_view word);
// T, B or C (anything else centres).
kicad_doc::VJustify v_justify(std::string_view word);

// The three-letter style word of a field, "CNN": vertical justification,
// I for italic, B for bold.
void apply_style(std::string_view style, kicad_doc::Effects& effects);

}  // namespace vexo::kicad_legacy
