// The render dispatch: picks the reader by content and runs the KiCad
// drawing pipeline (supplied drawing, render service, built-in renderer).

#include <cstdio>
#include <string>

#include "altium_sch/altium_sch.h"
#include "eagle_sch/eagle_sch.h"
#include "kicad_sch/kicad_sch.h"
#include "kicad_self/kicad_self.h"
#include "sch_parse/sch_parse.h"
#include "sheet/svg.h"
#include "sheet/text.h"

namespace vexo::kicad_sch {
namespace {

constexpr std::string_view kCompoundFileSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr size_t kEagleSniffBytes = 4096;
// A real KiCad drawing carries hundreds of stroke declarations; an error
// page or a blank sheet carries few.
constexpr size_t kMinServiceStrokes = 60;
constexpr std::string_view kKicadBackground = "#fbfbf6";

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

// One diagnostic line on stderr, written whole so lines never interleave.
void log_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool is_compound_file(std::string_view bytes) {
  return bytes.size() >= 9 && bytes.starts_with(kCompoundFileSignature);
}

// The first 4096 bytes, shortened to the previous character boundary when
// the cut would split a UTF-8 sequence.
std::string_view eagle_sniff_window(std::string_view text) {
  if (text.size() <= kEagleSniffBytes) return text;
  size_t end = kEagleSniffBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool looks_like_eagle(std::string_view text) {
  return contains(eagle_sniff_window(text), "<eagle") && contains(text, "<schematic");
}

// Non-overlapping occurrences of "stroke:", counting stops at `limit`.
size_t count_strokes(std::string_view body, size_t limit) {
  constexpr std::string_view kStroke = "stroke:";
  size_t count = 0;
  for (size_t at = body.find(kStroke); at != std::string_view::npos && count < limit;
       at = body.find(kStroke, at + kStroke.size()))
    ++count;
  return count;
}

// The drawing to annotate: a usable supplied one, else the service's, else
// nothing (a service failure is silent by design).
std::string choose_drawing(std::string_view text, const std::optional<std::string>& base_drawing) {
  if (base_drawing && (contains(*base_drawing, "<path") || contains(*base_drawing, "<text")))
    return *base_drawing;
  Result<std::string> fetched = fetch_service_drawing(text, service_config_from_env());
  return fetched.ok() ? std::move(fetched).value() : std::string();
}

// The built-in renderer stands in only when nothing was supplied and the
// annotated body is empty or nearly so, for a sheet that has something to draw.
bool wants_builtin_drawing(const std::string& body, const sheet::SheetMeta& meta,
                           const std::optional<std::string>& base_drawing) {
  if (base_drawing.has_value()) return false;
  if (meta.components.empty() && meta.sub_sheets.empty()) return false;
  return count_strokes(body, kMinServiceStrokes) < kMinServiceStrokes;
}

sheet::RenderedSheet render_kicad(std::string_view text,
                                  const std::optional<std::string>& base_drawing) {
  sheet::SheetMeta meta = sch_parse::extract_kicad_sheet(text);
  meta.comp_count = meta.components.size();
  std::string body = annotate_drawing(choose_drawing(text, base_drawing), text);
  if (wants_builtin_drawing(body, meta, base_drawing)) {
    std::string drawn = kicad_self::self_render(text);
    if (!drawn.empty()) body = std::move(drawn) + kicad_self::sheet_frames(meta.sub_sheets);
  }
  std::string svg = sheet::compose_sheet_svg(sheet::svg_start_tag(meta.view_box, ""),
                                             kKicadBackground, meta.view_box, body, meta);
  return {std::move(svg), std::move(meta)};
}

}  // namespace

sheet::RenderedSheet render_schematic_bytes(std::string_view bytes,
                                            const std::optional<std::string>& base_drawing,
                                            std::string_view file_name) {
  if (is_compound_file(bytes)) {
    Result<sheet::RenderedSheet> altium = altium_sch::render_altium(bytes);
    if (altium.ok()) {
      altium->meta.comp_count = altium->meta.components.size();
      return std::move(altium).value();
    }
    log_line("[vexo-schematic] altium parse failed (" + altium.error() + ")\n");
  }
  return render_schematic_text(sheet::decode_utf8_lossy(bytes), base_drawing, file_name);
}

sheet::RenderedSheet render_schematic_text(std::string_view text,
                                           const std::optional<std::string>& base_drawing,
                                           std::string_view file_name) {
  if (looks_like_eagle(text)) {
    eagle_sch::EagleOptions options;
    options.file_name = file_name;
    Result<sheet::RenderedSheet> eagle = eagle_sch::render_eagle(text, options);
    if (eagle.ok()) return std::move(eagle).value();
    log_line("[vexo-schematic] eagle/fusion parse failed (" + eagle.error() + "); trying KiCad\n");
  }
  return render_kicad(text, base_drawing);
}

}  // namespace vexo::kicad_sch
