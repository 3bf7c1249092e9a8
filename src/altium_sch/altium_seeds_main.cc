// Writes the fuzz seed corpus: small containers (both versions, mini and
// regular streams) under <dir>/containers and bare FileHeader streams under
// <dir>/streams.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "altium_sch/sample_schdoc_testing.h"

namespace {

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  namespace t = vexo::altium_sch::testing;
  if (argc != 2) {
    std::cerr << "usage: altium_fuzz_seeds <dir>\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir / "containers");
  std::filesystem::create_directories(dir / "streams");
  const std::string stream = t::record_stream(t::sample_records());
  write(dir / "streams" / "sample", stream);
  write(dir / "streams" / "one_record", t::record_stream({"|RECORD=1|LOCATION.X=10|"}));
  write(dir / "containers" / "sample_v3", t::sample_schdoc(3));
  write(dir / "containers" / "sample_v4", t::sample_schdoc(4));
  std::string big = stream;
  while (big.size() < 5000) big += stream;  // past the mini-stream cutoff
  write(dir / "containers" / "regular_v3",
        t::write_cfb({{"FileHeader", big}, {"Additional", "x"}}).bytes);
  return 0;
}
