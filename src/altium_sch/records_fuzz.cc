// libFuzzer target: record splitting, the passes and the drawers on an
// arbitrary FileHeader stream (no container around it).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "altium_sch/altium_sch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  (void)vexo::altium_sch::render_file_header(stream);
  return 0;
}
