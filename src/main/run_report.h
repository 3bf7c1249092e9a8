// The machine-readable account of one render or embed run (`--json`): what
// was read, what was written, what went wrong, and how long each step took.
//
// The command bodies fill a RunReport when given one; the entry point prints
// it as one JSON object on a line of its own.

#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sheet/sheet.h"

namespace vexo::cli {

// One run. Paths are raw operating-system strings as given; texts are UTF-8.
struct RunReport {
  std::string command;  // "render" or "embed"
  std::string file;
  std::string format;   // dispatch::format_name of the file's content; empty if unread
  uint64_t sheets = 0;  // sheets drawn: the file's own, plus every bundled child
  uint64_t components = 0;
  std::vector<sheet::SubSheet> child_sheets;     // as the file names them
  std::optional<uint64_t> child_sheets_bundled;  // embed only
  std::vector<std::string> warnings;  // diagnostics of the run, one line each
  // What was written, in order: ("svg", path), ("meta", path), ("html", path).
  std::vector<std::pair<std::string, std::string>> outputs;
  double read_ms = 0, render_ms = 0, write_ms = 0, total_ms = 0;
  std::optional<std::string> error;  // the message an ERROR: line would carry
};

// Milliseconds since `start`, for the report's timing.
double milliseconds_since(std::chrono::steady_clock::time_point start);

// The report as one compact JSON object with a fixed key order:
// command, ok, file, format, sheets, components, child_sheets
// ([{"name","file"}]), child_sheets_bundled (embed), warnings, outputs
// ({kind: path}), timing_ms ({read, render, write, total}), error (null when
// ok). Paths are shown with invalid UTF-8 replaced by U+FFFD. No newline.
std::string report_json(const RunReport& report);

}  // namespace vexo::cli
