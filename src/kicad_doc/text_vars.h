// KiCad text variables: "${NAME}" in a text replaced by a value, as KiCad
// shows fields, labels, notes and title blocks. One rule for the metadata
// and the drawings, so a value lists as it is drawn.

#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vexo::kicad_doc {

// How far substitution may grow a text beyond its own size: a text repeating
// a long variable cannot blow a drawing or a listing up.
inline constexpr size_t kMaxExpansion = size_t{1} << 16;

// `text` with each ${NAME} replaced by what lookup(NAME, value) sets when it
// returns true; unknown names, nested ("${${X}}") and unterminated forms stay
// as written. What is put in is not read again, and values stop being added
// past kMaxExpansion bytes beyond the text.
template <class Lookup>
std::string expand_variables(std::string_view text, Lookup&& lookup) {
  std::string out;
  const size_t cap = text.size() + kMaxExpansion;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = text.find("${", i);
    if (start == std::string_view::npos) break;
    const size_t end = text.find('}', start + 2);
    if (end == std::string_view::npos) break;
    out.append(text.substr(i, start - i));
    const std::string_view name = text.substr(start + 2, end - start - 2);
    std::string value;
    if (name.find("${") == std::string_view::npos && lookup(name, value) &&
        out.size() + value.size() <= cap)
      out += value;
    else
      out.append(text.substr(start, end + 1 - start));
    i = end + 1;
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace vexo::kicad_doc
