// Altium reader throughput: every .SchDoc of the corpus, then a synthetic
// document far larger than any real sheet. Prints milliseconds per render
// and megabytes of file per second.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "altium_sch/altium_sch.h"
#include "altium_sch/cfb_writer_testing.h"
#include "testing.h"

namespace {

// Renders `bytes` repeatedly for at least half a second; prints the figures.
void measure(const std::string& name, const std::string& bytes) {
  using clock = std::chrono::steady_clock;
  size_t runs = 0;
  size_t components = 0;
  const auto start = clock::now();
  double seconds = 0;
  while (seconds < 0.5 || runs < 3) {
    auto r = vexo::altium_sch::render_altium(bytes);
    if (!r) {
      std::printf("%-48s ERROR %s\n", name.c_str(), r.error().c_str());
      return;
    }
    components = r->meta.comp_count;
    ++runs;
    seconds = std::chrono::duration<double>(clock::now() - start).count();
  }
  const double per_run = seconds / static_cast<double>(runs);
  std::printf("%-48s %9zu bytes %5zu comps %9.2f ms/render %8.1f MB/s\n", name.c_str(),
              bytes.size(), components, per_run * 1e3, bytes.size() / per_run / 1e6);
}

// A flat sheet of `count` resistors, each with pins, body, designator,
// parameters and a wire, written into a version 3 container.
std::string synthetic(size_t count) {
  std::vector<std::string> records = {"|HEADER=Protel for Windows - Schematic Capture Binary File"};
  for (size_t i = 0; i < count; ++i) {
    const std::string owner = "|OWNERINDEX=" + std::to_string(records.size() - 1);
    const std::string x = std::to_string(100 + (i % 100) * 50);
    const std::string y = std::to_string(100 + (i / 100) * 50);
    const std::string at = "|LOCATION.X=" + x + "|LOCATION.Y=" + y;
    records.push_back("|RECORD=1" + at + "|COMPONENTDESCRIPTION=Chip resistor");
    records.push_back("|RECORD=2" + owner + at + "|PINLENGTH=10|PINCONGLOMERATE=58|NAME=A|DESIGNATOR=1");
    records.push_back("|RECORD=2" + owner + at + "|PINLENGTH=10|PINCONGLOMERATE=24|NAME=B|DESIGNATOR=2");
    records.push_back("|RECORD=14" + owner + at + "|CORNER.X=" + x + "|CORNER.Y=" + y);
    records.push_back("|RECORD=34" + owner + at + "|TEXT=R" + std::to_string(i + 1));
    records.push_back("|RECORD=41" + owner + at + "|NAME=Comment|TEXT=10k");
    records.push_back("|RECORD=41" + owner + at + "|NAME=LCSC Part|TEXT=C25804|ISHIDDEN=T");
    records.push_back("|RECORD=45" + owner + "|MODELNAME=R0603");
    records.push_back("|RECORD=27|LOCATIONCOUNT=2|X1=" + x + "|Y1=" + y + "|X2=" + x + "|Y2=0");
  }
  return vexo::altium_sch::testing::write_cfb(
             {{"FileHeader", vexo::altium_sch::testing::record_stream(records)}})
      .bytes;
}

}  // namespace

int main() {
  auto files = vexo::testing::corpus_files("altium", "");
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".schdoc") measure(path.filename().string(), vexo::testing::read_file(path));
  }
  if (files.empty()) std::printf("(no Altium corpus on this machine)\n");
  measure("synthetic 20000 components", synthetic(20000));
  return 0;
}
