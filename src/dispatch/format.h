// Which schematic format a file holds, told from its first bytes the way the
// render dispatch tells them apart, without reading or drawing it.
//
// Reports name the format a file was read as, and a batch render picks the
// schematics out of a folder with it.

#pragma once
#include <string_view>

namespace vexo::dispatch {

enum class Format { kAltium, kEagle, kKicad, kKicadLegacy, kUnknown };

// The bytes a caller needs to hand over for a sure answer: a file's head.
inline constexpr size_t kFormatSniffBytes = 64 * 1024;

// The format of a file whose content starts with `head` (the whole file or
// at least its first kFormatSniffBytes). Compound File → Altium; "<eagle"
// within the first 4096 bytes and "<schematic" → EAGLE/Fusion; "(kicad_sch"
// first (after a byte-order mark and white space) → KiCad; the legacy
// "EESchema Schematic File" header → KiCad legacy; anything else unknown.
Format detect_format(std::string_view head);

// "altium", "eagle", "kicad", "kicad-legacy" or "unknown".
std::string_view format_name(Format format);

}  // namespace vexo::dispatch
