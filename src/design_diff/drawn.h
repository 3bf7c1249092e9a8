// The fingerprint of what a KiCad sheet draws besides its parts: one line
// per wire, bus, junction, label, text, graphic, image, sheet box, virtual
// symbol and the title block, with coordinates rounded to a micrometre and
// uuids left out. Internal to design_diff.

#pragma once
#include <string>
#include <vector>

#include "kicad_doc/kicad_doc.h"

namespace vexo::design_diff {

// The lines of `doc`, sorted. Equal lists: the same drawing, whatever order
// or uuids the file wrote it with; a wire written from its other end is the
// same wire.
std::vector<std::string> drawn_lines(const kicad_doc::Document& doc);

// How many lines one sorted list holds that the other does not (each side
// counted): the size of the quiet graphic-only edit of a sheet.
size_t drawn_difference(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace vexo::design_diff
