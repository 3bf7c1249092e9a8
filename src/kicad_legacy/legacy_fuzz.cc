// libFuzzer target: arbitrary text through the legacy reader (sheet and
// symbol cache). The input is a sheet, optionally followed by a line
// "#CACHE" and the text its cache loader answers with. Any input must end
// in a document, never a crash. What reads the document is kicad_fuzz's
// (the same model); LEGACY_FUZZ_MODEL=1 adds the metadata and the nets
// here, LEGACY_FUZZ_MODEL=2 also the full drawing, at a tenth of the speed.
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
  static const int depth = [] {
    const char* v = std::getenv("LEGACY_FUZZ_MODEL");
    return v ? std::atoi(v) : 0;
  }();
  if (depth < 1) return 0;
  (void)kicad_meta::sheet_meta(read.doc);
  kicad_full::SheetContext context;
  context.sheet_path = kicad_nets::assign_nets(read.doc, nullptr);
  if (depth >= 2) (void)kicad_full::full_drawing(read.doc, context);
  return 0;
}
