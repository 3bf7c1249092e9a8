// EAGLE/Fusion reader throughput: every corpus EAGLE file, a synthetic large
// schematic and a 1,000,000-deep nesting, each drawn by render_eagle.
//
// Printed per input: its size, the best wall time of several renders, MB/s
// on it, the CPU time of that render (the machine may be shared: wall time
// then overstates the cost) and the number of components. The corpus is read from VEXO_CORPUS_DIR and
// skipped when absent.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eagle_sch/eagle_sch.h"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A schematic with one library (an eight-pin symbol in a two-gate
// deviceset), `parts` parts each placed as both gates, and a net with a wire
// and a label per part.
std::string synthetic_schematic(int parts) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE eagle SYSTEM \"eagle.dtd\">\n"
      "<eagle version=\"9.6.2\"><drawing><schematic><libraries><library name=\"lib\">"
      "<symbols><symbol name=\"SYM\">";
  for (int i = 0; i < 4; ++i) {
    s += "<wire x1=\"-5.08\" y1=\"" + std::to_string(i * 2.54) +
         "\" x2=\"5.08\" y2=\"0\" width=\"0.254\" layer=\"94\"/>";
  }
  s += "<rectangle x1=\"-5\" y1=\"-5\" x2=\"5\" y2=\"5\" layer=\"94\"/>"
       "<polygon width=\"0.1\" layer=\"94\"><vertex x=\"0\" y=\"0\"/><vertex x=\"1\" y=\"1\"/>"
       "<vertex x=\"1\" y=\"0\"/></polygon>"
       "<text x=\"0\" y=\"6\" size=\"1.778\" layer=\"95\">&gt;NAME</text>"
       "<text x=\"0\" y=\"-6\" size=\"1.778\" layer=\"96\">&gt;VALUE</text>";
  for (int i = 0; i < 8; ++i) {
    s += "<pin name=\"P" + std::to_string(i) + "\" x=\"-10.16\" y=\"" +
         std::to_string(i * 2.54) + "\" length=\"middle\"/>";
  }
  s += "</symbol></symbols><devicesets><deviceset name=\"DEV\"><description>Synthetic part"
       "</description><gates><gate name=\"A\" symbol=\"SYM\"/><gate name=\"B\" symbol=\"SYM\"/>"
       "</gates><devices><device name=\"\" package=\"SO8\"/></devices></deviceset></devicesets>"
       "</library></libraries><parts>";
  for (int i = 0; i < parts; ++i) {
    s += "<part name=\"U" + std::to_string(i) +
         "\" library=\"lib\" deviceset=\"DEV\" device=\"\" value=\"V" + std::to_string(i) +
         "\"><attribute name=\"LCSC\" value=\"C" + std::to_string(i) + "\"/></part>";
  }
  s += "</parts><sheets><sheet><instances>";
  for (int i = 0; i < parts; ++i) {
    const std::string x = std::to_string((i % 100) * 30.48);
    const std::string y = std::to_string((i / 100) * 30.48);
    for (const char* gate : {"A", "B"}) {
      s += "<instance part=\"U" + std::to_string(i) + "\" gate=\"" + gate + "\" x=\"" + x +
           "\" y=\"" + y + "\" rot=\"" + (gate[0] == 'A' ? "R0" : "MR90") + "\"/>";
    }
  }
  s += "</instances><nets><net name=\"N\">";
  for (int i = 0; i < parts; ++i) {
    const std::string x = std::to_string((i % 100) * 30.48);
    s += "<segment><wire x1=\"" + x + "\" y1=\"0\" x2=\"" + x +
         "\" y2=\"10\" width=\"0.1524\" layer=\"91\"/><label x=\"" + x +
         "\" y=\"10\" size=\"1.778\" layer=\"95\" xref=\"yes\"/></segment>";
  }
  s += "</net></nets></sheet></sheets></schematic></drawing></eagle>";
  return s;
}

std::string nested_schematic(int depth) {
  std::string s = "<eagle><drawing><schematic>";
  s.reserve(static_cast<size_t>(depth) * 8 + 64);
  for (int i = 0; i < depth; ++i) s += "<a>";
  for (int i = 0; i < depth; ++i) s += "</a>";
  s += "</schematic></drawing></eagle>";
  return s;
}

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Renders `text` `runs` times and prints the best run; returns its wall time.
double measure(const std::string& label, const std::string& text, int runs) {
  double best = 1e300, best_cpu = 0;
  size_t components = 0;
  bool ok = true;
  for (int i = 0; i < runs; ++i) {
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    auto sheet = vexo::eagle_sch::render_eagle(text);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best) {
      best = seconds;
      best_cpu = cpu_seconds() - cpu_start;
    }
    ok = sheet.ok();
    components = ok ? sheet->meta.components.size() : 0;
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("%-32s %8.3f MB %9.2f ms %8.1f MB/s %9.2f ms cpu %6zu components%s\n",
              label.c_str(), mb, best * 1e3, mb / best, best_cpu * 1e3, components,
              ok ? "" : "  (FAILED)");
  return best;
}

}  // namespace

int main() {
  const char* corpus = std::getenv("VEXO_CORPUS_DIR");
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  if (corpus) {
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(corpus) / "eagle", ec)) {
      if (entry.path().extension() == ".sch") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) std::printf("corpus: absent, skipped\n");
  double total_mb = 0, total_s = 0;
  for (const auto& path : files) {
    const std::string text = read_file(path);
    total_s += measure(path.filename().string(), text, 5);
    total_mb += static_cast<double>(text.size()) / 1e6;
  }
  if (!files.empty())
    std::printf("%-32s %8.3f MB %9.2f ms %8.1f MB/s (sum of best runs)\n", "corpus total", total_mb,
                total_s * 1e3, total_mb / total_s);
  measure("synthetic 5000 parts x 2 gates", synthetic_schematic(5000), 3);
  measure("nested 1,000,000 elements", nested_schematic(1000000), 3);
  return 0;
}
