/*
 * Turns the words of legacy field and text lines into model attributes: a field number into its
 * name, justification letters into enums, and a style word such as "CNN" into vertical
 * justification, italic and bold. Unknown letters centre, and a style word shorter than three
 * letters leaves italic or bold false.
 */
#include "kicad_legacy/fields.h"

namespace vexo::kicad_legacy {

std::string field_name(int id, std::string_view written) {
  static constexpr std::string_view kNames[] = {"Reference", "Value", "Footprint", "Datasheet"};
  if (id >= 0 && id < 4) return std::string(kNames[id]);
  if (!written.empty()) return std::string(written);
  // A number past 3 with no written name is named by itself: id 7 gives "Field7", and a negative
  // id such as -1 gives "Field-1".
  return "Field" + std::to_string(id);
}

kicad_doc::HJustify h_justify(std::string_view word) {
  if (word == "L") return kicad_doc::HJustify::kLeft;
  if (word == "R") return kicad_doc::HJustify::kRight;
  return kicad_doc::HJustify::kCenter;
}

kicad_doc::VJustify v_justify(std::string_view word) {
  if (word == "T") return kicad_doc::VJustify::kTop;
  if (word == "B") return kicad_doc::VJustify::kBottom;
  return kicad_doc::VJustify::kCenter;
}

void apply_style(std::string_view style, kicad_doc::Effects& effects) {
  effects.v = v_justify(style.substr(0, 1));
  effects.italic = style.size() > 1 && style[1] == 'I';
  effects.bold = style.size() > 2 && style[2] == 'B';
}

}  // namespace vexo::kicad_legacy
