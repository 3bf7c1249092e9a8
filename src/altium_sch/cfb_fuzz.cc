// libFuzzer target: the container reader on arbitrary bytes. Any input must
// end in a stream or an error, without a crash, a leak or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "altium_sch/cfb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vexo::altium_sch::cfb::Container;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto container = Container::open(bytes);
  if (!container) return 0;
  for (std::string_view path : {"/FileHeader", "/Storage", "/a/b"}) {
    auto entry = container->find_stream(path);
    if (entry) (void)container->read_stream(*entry);
  }
  return 0;
}
