/*
 * Sorts a file head into one of five formats with content tests checked in order: the Compound
 * File signature plus one more byte, then the EAGLE marks, then the KiCad headers after leading
 * blanks. format_name turns each result into a lowercase label.
 */
#include "dispatch/format.h"

namespace vexo::dispatch {

namespace {

constexpr std::string_view kCompoundFileSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr size_t kEagleMarkBytes = 4096;

std::string_view without_leading_space(std::string_view text) {
  // The byte-order mark is dropped before the blanks, so a mark followed by a newline still finds
  // "(kicad_sch".
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const size_t start = text.find_first_not_of(" \t\r\n");
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

}  // namespace

Format detect_format(std::string_view head) {
  if (head.size() >= 9 && head.starts_with(kCompoundFileSignature)) return Format::kAltium;
  if (head.substr(0, kEagleMarkBytes).find("<eagle") != std::string_view::npos &&
      head.find("<schematic") != std::string_view::npos)
    return Format::kEagle;
  const std::string_view text = without_leading_space(head);
  if (text.starts_with("(kicad_sch")) return Format::kKicad;
  if (text.starts_with("EESchema Schematic File")) return Format::kKicadLegacy;
  return Format::kUnknown;
}

std::string_view format_name(Format format) {
  switch (format) {
    case Format::kAltium: return "altium";
    case Format::kEagle: return "eagle";
    case Format::kKicad: return "kicad";
    case Format::kKicadLegacy: return "kicad-legacy";
    case Format::kUnknown: break;
  }
  return "unknown";
}

}  // namespace vexo::dispatch
