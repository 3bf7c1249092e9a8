// libFuzzer target: a whole .SchDoc render from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "altium_sch/altium_sch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)vexo::altium_sch::render_altium(bytes);
  return 0;
}
