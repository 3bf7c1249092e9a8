/*
 * Runs render and embed either straight through their command bodies or under
 * run_with_json_report. That wrapper captures standard error as warnings, times the whole run,
 * records any returned or thrown error and prints the report as one JSON line. render hands
 * several files or a directory to the batch path before any single-file handling.
 */
#include "main/run_modes.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <string>

#include "main/batch.h"
#include "main/commands.h"
#include "main/stderr_capture.h"

namespace vexo::cli {

namespace {

// A path that cannot be stat'ed, such as a missing one, counts as not a directory.
bool is_directory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Status run_with_json_report(RunReport& report, const std::function<Status(RunReport*)>& body) {
  const auto start = std::chrono::steady_clock::now();
  Status status;
  // The body runs inside the capture, so its diagnostics become report warnings instead of
  // reaching the terminal.
  report.warnings = capture_stderr_lines([&] {
    try {
      status = body(&report);
    } catch (const std::exception& e) {
      status = Error(e.what());
    }
  });
  // Measured after the capture ends, so the total includes reading the captured lines back.
  report.total_ms = milliseconds_since(start);
  if (!status.ok()) report.error = status.error();
  const std::string line = report_json(report) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return status.ok() ? Status::Ok() : Status(already_reported());
}

Status run_render(const RenderArgs& args) {
  // files must not be empty; with one entry the directory check decides, with two or more the
  // batch runs without that check.
  if (args.files.size() > 1 || is_directory(args.files.front())) return cmd_render_batch(args);
  const std::string& file = args.files.front();
  const DesignOptions design{args.sheet, args.allow_dirs};
  if (!args.json) return cmd_render(file, args.out, args.meta, args.drawing, design);
  RunReport report;
  report.command = "render";
  report.file = file;
  return run_with_json_report(report, [&](RunReport* r) {
    return cmd_render(file, args.out, args.meta, args.drawing, design, r);
  });
}

Status run_embed(const EmbedArgs& args) {
  const DesignOptions design{std::nullopt, args.allow_dirs};
  if (!args.json) return cmd_embed(args.file, args.out, args.sheet_dir, args.drawing, design);
  RunReport report;
  report.command = "embed";
  report.file = args.file;
  return run_with_json_report(report, [&](RunReport* r) {
    return cmd_embed(args.file, args.out, args.sheet_dir, args.drawing, design, r);
  });
}

}  // namespace vexo::cli
