// Files that are no schematic of a known format: refused with a message
// that says what the file is and what to open instead.

#include <string>

#include "altium_sch/cfb.h"
#include "dispatch/dispatch.h"
#include "kicad_legacy/kicad_legacy.h"
#include "sheet/text.h"

namespace vexo::dispatch {

namespace {

constexpr std::string_view kCompoundFileSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr size_t kSniffBytes = 4096;
// EAGLE binary files (before 6.0) are 24-byte records; the first opens the
// file (type 0x10), the next one follows with type 0x11 or 0x12.
constexpr size_t kEagleRecord = 24;

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

bool is_eagle_binary(std::string_view bytes) {
  if (bytes.size() < 2 * kEagleRecord || bytes[0] != '\x10') return false;
  return bytes[kEagleRecord] == '\x11' || bytes[kEagleRecord] == '\x12';
}

// A compound file that is no Altium schematic: a .PcbDoc (its header
// names a PCB file) or any other container (no schematic header).
std::optional<std::string> refuse_compound_file(std::string_view bytes) {
  Result<altium_sch::cfb::Container> container = altium_sch::cfb::Container::open(bytes);
  if (!container) return std::nullopt;  // damaged: the Altium reader reports it
  Result<altium_sch::cfb::Entry> entry = container->find_stream("/FileHeader");
  Result<std::string> header =
      entry ? container->read_stream(*entry) : Result<std::string>(Error(entry.error()));
  if (header && contains(*header, "Schematic")) return std::nullopt;
  if (header && contains(*header, "PCB"))
    return "Altium PCB document (.PcbDoc) is not a schematic: open the design's .SchDoc";
  return "compound file that is no Altium schematic (.SchDoc): format not supported";
}

std::string_view skip_blanks(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const size_t start = text.find_first_not_of(" \t\r\n");
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

}  // namespace

std::optional<std::string> unsupported_format(std::string_view bytes) {
  if (bytes.size() >= 9 && bytes.starts_with(kCompoundFileSignature))
    return refuse_compound_file(bytes);
  if (is_eagle_binary(bytes))
    return "EAGLE binary format (before 6.0) is not supported: save it from EAGLE 6 or later";
  const std::string_view head = skip_blanks(bytes.substr(0, kSniffBytes));
  if (head.empty()) return std::nullopt;  // an empty sheet, as KiCad opens it
  if (kicad_legacy::is_legacy_schematic(head)) return std::nullopt;
  if (kicad_legacy::is_legacy_library(head) || head.starts_with("(kicad_symbol_lib"))
    return "KiCad symbol library is not a schematic: open the .sch or .kicad_sch that uses it";
  if (head.starts_with("(kicad_pcb") || head.starts_with("PCBNEW-BOARD"))
    return "KiCad board (.kicad_pcb, .brd) is not a schematic: open the design's schematic";
  if (contains(head, "<eagle")) {
    if (contains(bytes, "<schematic")) return std::nullopt;
    if (contains(bytes, "<board"))
      return "EAGLE board (.brd) is not a schematic: open the design's .sch";
    return "EAGLE library or project holds no schematic: open the design's .sch";
  }
  if (head.front() == '(') return std::nullopt;  // a KiCad S-expression sheet
  return "unrecognised file format: not a KiCad, EAGLE/Fusion or Altium schematic";
}

}  // namespace vexo::dispatch
