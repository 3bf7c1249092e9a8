// Annotation of KiCad's own drawings: for every real exported pair in the
// corpus (X.kicad_sch beside X.kicad_sch.svg) and for a synthetic ~20 MB
// drawing, how many reddish symbol strokes there are, how many got a
// data-cref, and the annotation throughput.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kicad_annotate/annotate.h"
#include "kicad_doc/kicad_doc.h"
#include "testing.h"

namespace {

namespace annotate = vexo::kicad_annotate;

// Pairs the counts from one annotation run with the fastest wall time seen over all runs.
struct Measured {
  annotate::AnnotationStats stats;
  double seconds = 0;  // best of the runs
};

// Starts seconds at 1e300 so the first run always replaces it. With runs of 0, the result keeps
// 1e300 and default stats.
Measured measure(const std::string& drawing, const std::string& schematic, int runs) {
  Measured m;
  m.seconds = 1e300;
  for (int i = 0; i < runs; ++i) {
    annotate::AnnotationStats stats;
    const auto start = std::chrono::steady_clock::now();
    // The schematic is parsed again on every run inside the timed region, so the time covers
    // build_document as well as the annotation pass.
    const std::string body = annotate::annotate_with_stats(drawing, vexo::kicad_doc::build_document(schematic), stats);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    m.seconds = std::min(m.seconds, took.count());
    // Stats are overwritten each run, so the reported counts are those of the final run.
    m.stats = stats;
  }
  return m;
}

void report(const std::string& name, size_t bytes, const Measured& m) {
  const auto& s = m.stats;
  // The tagged share is a percentage of the reddish symbol strokes, e.g. 450 of 500 gives 90.0. A
  // drawing with no symbol strokes reports 0 instead of dividing by zero.
  const double share = s.symbol_strokes ? 100.0 * double(s.tagged_strokes) / double(s.symbol_strokes) : 0;
  // The MB/s figure divides the drawing's size by the best time; the schematic's size is not
  // counted.
  std::printf("%-42s %8.2f MB  reddish symbol strokes %6zu  tagged %6zu (%5.1f%%)  texts tagged %5zu/%-5zu  %7.1f MB/s\n",
              name.c_str(), double(bytes) / 1e6, s.symbol_strokes, s.tagged_strokes, share,
              s.tagged_text_groups, s.text_groups, double(bytes) / 1e6 / m.seconds);
}

// VEXO_CORPUS_DIR takes precedence over the testing helper's corpus_dir. With neither, an empty
// path comes back, and the caller then looks for kicad_svg relative to the working directory.
std::filesystem::path corpus_root() {
  if (const char* env = std::getenv("VEXO_CORPUS_DIR")) return env;
  auto dir = vexo::testing::corpus_dir();
  return dir ? *dir : std::filesystem::path();
}

void real_pairs() {
  const auto dir = corpus_root() / "kicad_svg";
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable directory from throwing.
  if (!std::filesystem::is_directory(dir, ec)) {
    std::printf("corpus kicad_svg not present: real pairs skipped\n");
    return;
  }
  std::vector<std::filesystem::path> drawings;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // Requiring more than 14 characters excludes a file named only ".kicad_sch.svg", whose
    // schematic name would be empty.
    if (name.size() > 14 && name.ends_with(".kicad_sch.svg")) drawings.push_back(entry.path());
  }
  // Sorting fixes the report order regardless of the directory iteration order.
  std::sort(drawings.begin(), drawings.end());
  for (const auto& svg : drawings) {
    std::string sch = svg.string();
    // Dropping the trailing four characters removes ".svg", so X.kicad_sch.svg maps to its
    // schematic X.kicad_sch.
    sch.resize(sch.size() - 4);
    const std::string drawing = vexo::testing::read_file(svg);
    const std::string schematic = vexo::testing::read_file(sch);
    // A pair whose schematic text comes back empty is skipped rather than measured.
    if (schematic.empty()) continue;
    report(svg.filename().string(), drawing.size(), measure(drawing, schematic, 3));
  }
}

// A schematic of resistors on a grid, and a KiCad-style drawing of them
// (body outline, pins, reference texts, wires) repeated up to `target` bytes.
std::pair<std::string, std::string> synthetic(size_t target) {
  // The library symbol has the same geometry the drawing tile uses: a 2.032 by 5.08 body rectangle
  // and pins whose ends lie at plus and minus 3.81.
  std::string sch =
      "(kicad_sch (version 20231120)\n (lib_symbols\n  (symbol \"Device:R\"\n"
      "   (symbol \"R_0_1\" (rectangle (start -1.016 -2.54) (end 1.016 2.54)))\n"
      "   (symbol \"R_1_1\" (pin passive line (at 0 3.81 270) (length 1.27))\n"
      "    (pin passive line (at 0 -3.81 90) (length 1.27)))))\n";
  std::string tile;
  // A 40 by 25 grid gives the 1000 resistors named in main's label. Symbol i sits at column i % 40
  // and row i / 40, so i = 41 lands at (30.16, 32.7).
  constexpr int kColumns = 40, kRows = 25;
  for (int i = 0; i < kColumns * kRows; ++i) {
    const double x = 20 + (i % kColumns) * 10.16, y = 20 + (i / kColumns) * 12.7;
    const std::string ref = "R" + std::to_string(i + 1);
    // One cell's text fits well within 1024 bytes; snprintf truncates rather than writing past the
    // buffer.
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  " (symbol (lib_id \"Device:R\") (at %.2f %.2f 0) (unit 1)\n"
                  "  (property \"Reference\" \"%s\" (at %.2f %.2f 0))\n"
                  "  (property \"Value\" \"10k\" (at %.2f %.2f 0)))\n",
                  x, y, ref.c_str(), x + 2, y - 1, x + 2, y + 1);
    sch += buf;
    // The first group's closed five-point path traces the body rectangle, and its second path runs
    // the top pin from y - 3.81 to y - 2.54. A stroked-text group follows whose desc holds the
    // reference, then a wire from the pin end upward.
    std::snprintf(buf, sizeof buf,
                  "<g style=\"fill:#840000; fill-opacity:0.0; \nstroke:#840000; stroke-width:0.1524;\">\n"
                  "<path d=\"M%.4f %.4f\nL%.4f %.4f\nL%.4f %.4f\nL%.4f %.4f\nL%.4f %.4f\n\" />\n"
                  "<path d=\"M%.4f %.4f\nL%.4f %.4f\n\" />\n</g>\n"
                  "<g style=\"fill:#006464; stroke:#006464;\">\n"
                  "<g class=\"stroked-text\"><desc>%s</desc>\n"
                  "<path d=\"M%.4f %.4f\nL%.4f %.4f\n\" />\n<path d=\"M%.4f %.4f\nL%.4f %.4f\n\" />\n</g></g>\n"
                  "<g style=\"stroke:#008400;\"><path d=\"M%.4f %.4f\nL%.4f %.4f\n\" />\n</g>\n",
                  x - 1.016, y - 2.54, x + 1.016, y - 2.54, x + 1.016, y + 2.54, x - 1.016,
                  y + 2.54, x - 1.016, y - 2.54, x, y - 3.81, x, y - 2.54, ref.c_str(), x + 2,
                  y - 1.5, x + 3, y - 0.5, x + 2, y - 0.5, x + 3, y - 1.5, x, y - 3.81, x, y - 8);
    tile += buf;
  }
  sch += ")\n";
  std::string drawing = "<?xml version=\"1.0\"?>\n<svg viewBox=\"0 0 420 297\">\n";
  while (drawing.size() < target) drawing += tile;
  drawing += "</svg>\n";
  return {drawing, sch};
}

}  // namespace

int main() {
  std::printf("annotation of KiCad drawings (best of 3 runs)\n");
  real_pairs();
  // The argument is the target drawing size in bytes, so the drawing ends at about 20 MB.
  const auto [drawing, schematic] = synthetic(20'000'000);
  report("synthetic (1000 resistors, tiled)", drawing.size(), measure(drawing, schematic, 3));
  return 0;
}
