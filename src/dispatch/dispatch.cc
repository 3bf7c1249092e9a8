// The render dispatch: picks the reader by content; everything that is
// neither Altium nor EAGLE goes to the KiCad pipeline.

#include <cstdio>
#include <string>

#include "altium_sch/altium_sch.h"
#include "dispatch/dispatch.h"
#include "eagle_sch/eagle_sch.h"
#include "kicad_legacy/kicad_legacy.h"
#include "sheet/text.h"

namespace vexo::dispatch {
namespace {

// The Compound File signature; both checks below need at least one byte past it, so a file holding
// only these eight bytes is read as text instead.
constexpr std::string_view kCompoundFileSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// Only the search for "<eagle" is limited to this window; "<schematic" is looked for in the whole
// text.
constexpr size_t kEagleSniffBytes = 4096;

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

// One diagnostic line on stderr, written whole so lines never interleave.
void log_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Flushed at once so the line is out before the render goes on, even where stderr is buffered.
  std::fflush(stderr);
}

bool is_compound_file(std::string_view bytes) {
  return bytes.size() >= 9 && bytes.starts_with(kCompoundFileSignature);
}

// The first 4096 bytes, shortened to the previous character boundary when
// the cut would split a UTF-8 sequence.
std::string_view eagle_sniff_window(std::string_view text) {
  if (text.size() <= kEagleSniffBytes) return text;
  // Short texts are used whole; otherwise the first byte cut off is checked, and while it is a
  // UTF-8 continuation byte (10xxxxxx) the cut moves back one. Example: 4095 spaces then E2 82 AC
  // puts 0x82 at index 4096, so end drops to 4095, where the lead byte E2 stops the loop and the
  // window is just the 4095 spaces.
  size_t end = kEagleSniffBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool looks_like_eagle(std::string_view text) {
  // Both marks are needed: an EAGLE board or library has "<eagle" but no "<schematic", so it is
  // never given to the EAGLE reader and goes on to the KiCad checks without a log line.
  return contains(eagle_sniff_window(text), "<eagle") && contains(text, "<schematic");
}

// A KiCad 4/5 sheet: read into the KiCad model, its symbols from the
// project's cache beside it (through the design's loader when the sheet is
// part of one), then drawn as any KiCad sheet.
sheet::RenderedSheet render_legacy(std::string_view text, std::string* owner,
                                   const std::optional<std::string>& base_drawing, Drawing drawing,
                                   const kicad_nets::DesignContext* design,
                                   std::string_view file_name,
                                   const kicad_project::PageSetup* project,
                                   const kicad_design::InstanceView* instance = nullptr) {
  // The design's loader is used when it is set; otherwise symbols are looked up in files next to
  // `file_name`.
  const kicad_legacy::FileLoader beside =
      design && design->load ? design->load : kicad_legacy::files_beside(file_name);
  kicad_legacy::LegacySheet read = kicad_legacy::read_schematic(text, beside, file_name);
  // `text` views `*owner`, so it must not be read after this point; swapping with an empty string
  // releases the buffer, which clear() need not do.
  if (owner) std::string().swap(*owner);
  // Each warning becomes its own prefixed line.
  for (const std::string& warning : read.warnings) log_line("[vexo-schematic] " + warning + "\n");
  return kicad_sch::render_kicad_document(std::move(read.doc), base_drawing, drawing, design,
                                          file_name, project, instance);
}

// The dispatch proper. `owner`, when set, holds the text `text` views and
// may be emptied by the KiCad pipeline once its model is read.
sheet::RenderedSheet render_text(std::string_view text, std::string* owner,
                                 const std::optional<std::string>& base_drawing, Drawing drawing,
                                 const kicad_nets::DesignContext* design,
                                 std::string_view file_name,
                                 const kicad_project::PageSetup* project) {
  // EAGLE is tried first; a failed parse is logged and falls through to the KiCad checks, so the
  // file still yields a sheet.
  if (looks_like_eagle(text)) {
    eagle_sch::EagleOptions options;
    options.file_name = file_name;
    Result<sheet::RenderedSheet> eagle = eagle_sch::render_eagle(text, options);
    if (eagle.ok()) return std::move(eagle).value();
    log_line("[vexo-schematic] eagle/fusion parse failed (" + eagle.error() + "); trying KiCad\n");
  }
  // Legacy sheets need their own branch because the KiCad pipeline below takes everything else,
  // including empty or garbage text, which it draws as an empty sheet.
  if (kicad_legacy::is_legacy_schematic(text))
    return render_legacy(text, owner, base_drawing, drawing, design, file_name, project);
  // Only on this path is `owner` passed on; the pipeline may empty it once its model is read.
  return kicad_sch::render_kicad(text, base_drawing, drawing, design, file_name, owner, project);
}

sheet::RenderedSheet render_bytes(std::string_view bytes, std::string* owner,
                                  const std::optional<std::string>& base_drawing, Drawing drawing,
                                  const kicad_nets::DesignContext* design,
                                  std::string_view file_name,
                                  const kicad_project::PageSetup* project) {
  // A failed Altium parse is logged, and the same bytes then go through the text path.
  if (is_compound_file(bytes)) {
    Result<sheet::RenderedSheet> altium = altium_sch::render_altium(bytes, file_name);
    if (altium.ok()) {
      // comp_count is taken from the component list here, as in render_altium_sheet, so both
      // Altium entries agree.
      altium->meta.comp_count = altium->meta.components.size();
      return std::move(altium).value();
    }
    log_line("[vexo-schematic] altium parse failed (" + altium.error() + ")\n");
  }
  // Valid text (every real file) is read in place; only invalid bytes cost
  // a decoded copy, which is the render's own to let go.
  if (sheet::is_valid_utf8(bytes))
    return render_text(bytes, owner, base_drawing, drawing, design, file_name, project);
  // Invalid bytes are decoded into a fresh string, with invalid sequences replaced rather than
  // refused.
  std::string decoded = sheet::decode_utf8_lossy(bytes);
  // The caller's original bytes are released before rendering, since nothing reads `bytes` after
  // the decode.
  if (owner) std::string().swap(*owner);
  // The copy is its own owner, so the KiCad pipeline may release it exactly as it would release
  // the caller's text.
  return render_text(decoded, &decoded, base_drawing, drawing, design, file_name, project);
}

}  // namespace

sheet::RenderedSheet render_schematic_bytes(std::string_view bytes,
                                            const std::optional<std::string>& base_drawing,
                                            Drawing drawing,
                                            const kicad_nets::DesignContext* design,
                                            std::string_view file_name,
                                            const kicad_project::PageSetup* project) {
  // Lent bytes get no owner, so the caller's buffer is never emptied.
  return render_bytes(bytes, nullptr, base_drawing, drawing, design, file_name, project);
}

sheet::RenderedSheet render_schematic_bytes(std::string&& bytes,
                                            const std::optional<std::string>& base_drawing,
                                            Drawing drawing,
                                            const kicad_nets::DesignContext* design,
                                            std::string_view file_name,
                                            const kicad_project::PageSetup* project) {
  // `bytes` serves as both the view and the owner; afterwards the caller's string may be empty.
  return render_bytes(bytes, &bytes, base_drawing, drawing, design, file_name, project);
}

sheet::RenderedSheet render_schematic_text(std::string_view text,
                                           const std::optional<std::string>& base_drawing,
                                           Drawing drawing,
                                           const kicad_nets::DesignContext* design,
                                           std::string_view file_name,
                                           const kicad_project::PageSetup* project) {
  // No Altium check and no UTF-8 validation: the text is taken as already decoded.
  return render_text(text, nullptr, base_drawing, drawing, design, file_name, project);
}

sheet::RenderedSheet render_legacy_instance(std::string_view text,
                                            const std::optional<std::string>& base_drawing,
                                            Drawing drawing,
                                            const kicad_nets::DesignContext& design,
                                            std::string_view file_name,
                                            const kicad_design::InstanceView& instance) {
  // No project setup is passed here, and `design` is always present because it comes in by
  // reference.
  return render_legacy(text, nullptr, base_drawing, drawing, &design, file_name, nullptr, &instance);
}

Result<sheet::RenderedSheet> render_page(std::string_view bytes, std::string_view file_name,
                                         size_t page) {
  // Goes straight to the EAGLE reader without sniffing the content; `page` is passed on for the
  // reader to check against the file's sheets.
  eagle_sch::EagleOptions options;
  options.file_name = file_name;
  options.page = page;
  return eagle_sch::render_eagle(bytes, options);
}

Result<sheet::RenderedSheet> render_altium_sheet(std::string_view bytes, std::string_view file_name,
                                                 const std::vector<std::string>& unread) {
  Result<sheet::RenderedSheet> altium = altium_sch::render_altium(bytes, file_name, unread);
  // comp_count is set only on success; an error is returned unchanged.
  if (altium.ok()) altium->meta.comp_count = altium->meta.components.size();
  return altium;
}

}  // namespace vexo::dispatch
