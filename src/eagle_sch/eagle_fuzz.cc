// libFuzzer target: a whole EAGLE/Fusion render from arbitrary bytes, with a
// small drawing limit so that no input spends the run on one huge drawing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "eagle_sch/eagle_sch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vexo::eagle_sch::EagleOptions options;
  options.file_name = "fuzz.sch";
  options.max_drawing_bytes = size_t{4} << 20;
  (void)vexo::eagle_sch::render_eagle(text, options);
  return 0;
}
