// libFuzzer target: arbitrary text through the legacy reader (sheet and
// symbol cache), the sheet metadata and the net tracing, as a render reads
// a legacy sheet. The input is a sheet, optionally followed by a line
// "#CACHE" and the text its cache loader answers with. Any input must end
// in a document, never a crash. The drawings of a document are kicad_fuzz's
// (they read the same model); set LEGACY_FUZZ_DRAW to draw here too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kicad_full/kicad_full.h"
#include "kicad_legacy/kicad_legacy.h"
#include "kicad_meta/kicad_meta.h"
#include "kicad_nets/kicad_nets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexo;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("\n#CACHE\n");
  const std::string_view sheet_text = input.substr(0, split);
  const std::string cache =
      split == std::string_view::npos ? std::string() : std::string(input.substr(split + 8));
  const kicad_legacy::FileLoader beside = [&cache](const std::string&) -> std::optional<std::string> {
    if (cache.empty()) return std::nullopt;
    return cache;
  };
  kicad_legacy::LegacySheet read = kicad_legacy::read_schematic(sheet_text, beside, "fuzz.sch");
  const sheet::SheetMeta meta = kicad_meta::sheet_meta(read.doc);
  (void)meta;
  kicad_full::SheetContext context;
  context.sheet_path = kicad_nets::assign_nets(read.doc, nullptr);
  static const bool draw = std::getenv("LEGACY_FUZZ_DRAW") != nullptr;
  if (draw) (void)kicad_full::full_drawing(read.doc, context);
  return 0;
}
