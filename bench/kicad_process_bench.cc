// Whole-process KiCad render times, as a user sees them: the program started
// once per render with the render service unreachable, against `dd` copying
// the same file in the same run (this machine's speed drifts, ratios taken
// side by side do not).
//
// Printed: every real corpus sheet up to 0.7 MB (worst ratios first) for
// `--drawing plain` and `--drawing full`; the KiCad 4/5 sheets per MB, and
// the KiCad 4/5 demo sheets against the KiCad 9 copies of the same designs;
// then StickHub repeated on a grid at 1×, 4× and 16× (about 11 MB): times,
// ratios to dd, time per MB relative to 1× (linearity) and peak resident
// memory, also above the program's own start-up memory, against the file
// size. Needs VEXO_BIN and the corpus (VEXO_CORPUS_DIR); says so and stops
// when either is missing.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stickhub_grid.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run {
  double seconds = 1e300;  // best wall time
  double peak_mib = 0;     // largest peak resident set seen
  bool ok = true;
};

// Starts argv[0] with argv, output to /dev/null; wall time and peak RSS.
Run run_once(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Run r;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    r.ok = false;
  } else {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

Run best_of(int runs, const std::vector<std::string>& argv) {
  Run best;
  for (int i = 0; i < runs; ++i) {
    const Run r = run_once(argv);
    best.ok = best.ok && r.ok;
    best.seconds = std::min(best.seconds, r.seconds);
    best.peak_mib = std::max(best.peak_mib, r.peak_mib);
  }
  return best;
}

struct Figures {
  Run plain, full, copy;
};

// Renders `file` both ways and copies it, interleaved, best of `runs`.
Figures measure(const std::string& bin, const fs::path& file, const fs::path& scratch, int runs) {
  const std::string out = (scratch / "out.svg").string();
  const std::vector<std::string> plain = {bin, "render", "--file", file.string(), "--out", out, "--drawing", "plain"};
  const std::vector<std::string> full = {bin, "render", "--file", file.string(), "--out", out, "--drawing", "full"};
  const std::vector<std::string> copy = {"/bin/dd", "if=" + file.string(), "of=" + (scratch / "copy").string(),
                                         "bs=1M", "status=none"};
  Figures f;
  for (int i = 0; i < runs; ++i) {
    for (auto [argv, into] : {std::pair{&copy, &f.copy}, std::pair{&plain, &f.plain}, std::pair{&full, &f.full}}) {
      const Run r = run_once(*argv);
      into->ok = into->ok && r.ok;
      into->seconds = std::min(into->seconds, r.seconds);
      into->peak_mib = std::max(into->peak_mib, r.peak_mib);
    }
  }
  return f;
}

// Best wall time of a full render of `file` over `runs`, for the figures
// that need no plain render or copy beside it.
double full_render_seconds(const std::string& bin, const fs::path& file, const fs::path& scratch, int runs) {
  return best_of(runs, {bin, "render", "--file", file.string(), "--out", (scratch / "out.svg").string(),
                        "--drawing", "full"}).seconds;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void real_sheets(const std::string& bin, const fs::path& corpus, const fs::path& scratch) {
  struct Row {
    std::string name;
    double mb, plain_ratio, full_ratio;
  };
  std::vector<Row> rows;
  for (const char* sub : {"kicad", "kicad_svg"}) {
    for (const auto& e : fs::recursive_directory_iterator(corpus / sub)) {
      if (!e.is_regular_file() || e.path().extension() != ".kicad_sch" || e.file_size() > 700000) continue;
      const Figures f = measure(bin, e.path(), scratch, 3);
      rows.push_back({fs::relative(e.path(), corpus).string(), e.file_size() / 1e6,
                      f.plain.seconds / f.copy.seconds, f.full.seconds / f.copy.seconds});
    }
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.plain_ratio > b.plain_ratio; });
  size_t over_plain = 0, over_full = 0;
  for (const auto& r : rows) {
    over_plain += r.plain_ratio > 5;
    over_full += r.full_ratio > 5;
  }
  std::printf("real sheets up to 0.7 MB: %zu; over 5x a copy: plain %zu, full %zu\n", rows.size(),
              over_plain, over_full);
  std::printf("  %-58s %7s %7s %7s\n", "worst (plain)", "MB", "plain", "full");
  for (size_t i = 0; i < rows.size() && i < 8; ++i)
    std::printf("  %-58s %7.3f %6.1fx %6.1fx\n", rows[i].name.c_str(), rows[i].mb, rows[i].plain_ratio,
                rows[i].full_ratio);
}

void synthetic(const std::string& bin, const fs::path& corpus, const fs::path& scratch) {
  const std::string stickhub = read_file(corpus / "kicad/stickhub/StickHub.kicad_sch");
  if (stickhub.empty()) {
    std::printf("StickHub not in the corpus: no synthetic figures\n");
    return;
  }
  const double startup_mib = best_of(3, {bin, "--version"}).peak_mib;
  std::printf("StickHub on a grid (start-up peak RSS %.1f MiB)\n", startup_mib);
  std::printf("  %-4s %7s %9s %9s %8s %7s %7s %7s %7s %10s %9s\n", "size", "MB", "plain_ms", "full_ms",
              "copy_ms", "plain", "full", "lin_p", "lin_f", "peak_MiB", "peak/file");
  double first_plain = 0, first_full = 0;
  for (int scale : {1, 4, 16}) {
    const fs::path file = scratch / ("stickhub_grid_" + std::to_string(scale) + "x.kicad_sch");
    const std::string text = vexo::bench::stickhub_grid(stickhub, 3 * scale, 1);
    std::ofstream(file, std::ios::binary) << text;
    const Figures f = measure(bin, file, scratch, 3);
    const double mb = text.size() / 1e6, mib = text.size() / 1048576.0;
    if (scale == 1) {
      first_plain = f.plain.seconds / mb;
      first_full = f.full.seconds / mb;
    }
    const double peak = std::max(f.plain.peak_mib, f.full.peak_mib);
    std::printf("  %-4s %7.2f %9.1f %9.1f %8.1f %6.1fx %6.1fx %7.2f %7.2f %10.1f %4.1f/%4.1f%s\n",
                (std::to_string(scale) + "x").c_str(), mb, f.plain.seconds * 1e3, f.full.seconds * 1e3,
                f.copy.seconds * 1e3, f.plain.seconds / f.copy.seconds, f.full.seconds / f.copy.seconds,
                (f.plain.seconds / mb) / first_plain, (f.full.seconds / mb) / first_full, peak,
                peak / mib, (peak - startup_mib) / mib, f.plain.ok && f.full.ok ? "" : "  (a render failed)");
    fs::remove(file);
  }
  std::printf("  (peak/file: whole peak RSS and peak above start-up, each over the file size)\n");
}

// Full renders per MB of the legacy sheets (KiCad 4/5 .sch, read with their
// symbol cache) beside those of the KiCad 6+ sheets of kicad_svg/: the
// legacy reader must be no slower per MB than the S-expression one.
void legacy_speed(const std::string& bin, const fs::path& corpus, const fs::path& scratch) {
  auto ms_per_mb = [&](const fs::path& file) {
    return full_render_seconds(bin, file, scratch, 5) * 1e3 / (static_cast<double>(fs::file_size(file)) / 1e6);
  };
  std::vector<double> modern;
  if (fs::is_directory(corpus / "kicad_svg"))
    for (const auto& e : fs::directory_iterator(corpus / "kicad_svg"))
      if (e.path().extension() == ".kicad_sch") modern.push_back(ms_per_mb(e.path()));
  std::sort(modern.begin(), modern.end());
  const double modern_median = modern.empty() ? 0 : modern[modern.size() / 2];
  std::printf("legacy sheets, full render ms per MB (KiCad 6+ kicad_svg median %.1f ms/MB)\n", modern_median);
  if (!fs::is_directory(corpus / "kicad5")) return;
  for (const auto& e : fs::recursive_directory_iterator(corpus / "kicad5")) {
    if (e.path().extension() != ".sch") continue;
    const double legacy = ms_per_mb(e.path());
    std::printf("  %-58s %7.3f MB %8.1f ms/MB %5.2fx\n", e.path().filename().string().c_str(),
                static_cast<double>(e.file_size()) / 1e6, legacy, modern_median > 0 ? legacy / modern_median : 0);
  }
}

// The same drawing in both formats: each KiCad 4/5 demo sheet beside the
// KiCad 9 demo that is that design saved again (VEXO_LEGACY_DEMOS_DIR,
// VEXO_DEMOS_DIR). A legacy file says as much in a half to a tenth of the
// bytes, so its time per MB cannot match; its time per drawing can.
void legacy_against_copies(const std::string& bin, const fs::path& scratch) {
  const char* legacy_env = std::getenv("VEXO_LEGACY_DEMOS_DIR");
  const char* demos_env = std::getenv("VEXO_DEMOS_DIR");
  const fs::path legacy_dir = legacy_env && *legacy_env ? legacy_env : "/opt/kicad5/usr/share/kicad/demos";
  const fs::path demos_dir = demos_env && *demos_env ? demos_env : "/usr/share/kicad/demos";
  if (!fs::is_directory(legacy_dir) || !fs::is_directory(demos_dir)) return;
  std::vector<std::pair<fs::path, fs::path>> pairs;
  for (const auto& e : fs::recursive_directory_iterator(legacy_dir)) {
    if (e.path().extension() != ".sch") continue;
    fs::path copy = demos_dir / fs::relative(e.path(), legacy_dir);
    copy.replace_extension(".kicad_sch");
    if (fs::is_regular_file(copy)) pairs.emplace_back(e.path(), copy);
  }
  std::sort(pairs.begin(), pairs.end());
  std::printf("legacy demo sheets against their KiCad 9 copies, full render (best of 5)\n");
  double legacy_total = 0, copy_total = 0;
  for (const auto& [legacy, copy] : pairs) {
    const double l = full_render_seconds(bin, legacy, scratch, 5), c = full_render_seconds(bin, copy, scratch, 5);
    legacy_total += l;
    copy_total += c;
    std::printf("  %-48s %7.1f KB %6.1f ms | copy %7.1f KB %6.1f ms | %5.2fx the copy's time\n",
                fs::relative(legacy, legacy_dir).string().c_str(), fs::file_size(legacy) / 1e3, l * 1e3,
                fs::file_size(copy) / 1e3, c * 1e3, c > 0 ? l / c : 0);
  }
  if (!pairs.empty())
    std::printf("  all %zu sheets: %.2fx the copies' time\n", pairs.size(), copy_total > 0 ? legacy_total / copy_total : 0);
}

}  // namespace

int main() {
  const char* bin = std::getenv("VEXO_BIN");
  const char* corpus = std::getenv("VEXO_CORPUS_DIR");
  if (!bin || !*bin || !corpus || !fs::is_directory(corpus)) {
    std::printf("VEXO_BIN or the corpus (VEXO_CORPUS_DIR) missing: no process figures\n");
    return 0;
  }
  unsetenv("KICAD_SERVICE_API");  // the built-in default is refused at once
  const char* out_env = std::getenv("VEXO_BENCH_OUT");
  const fs::path scratch = out_env && *out_env ? out_env : "/tmp";
  fs::create_directories(scratch);
  real_sheets(bin, corpus, scratch);
  legacy_speed(bin, corpus, scratch);
  legacy_against_copies(bin, scratch);
  synthetic(bin, corpus, scratch);
  return 0;
}
