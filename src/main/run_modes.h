// How render and embed run for the options beyond their one-file bodies:
// a --json report instead of the OK:/ERROR: lines, and render's batch of
// many files.

#pragma once
#include <functional>

#include "main/cli.h"
#include "main/run_report.h"
#include "sheet/result.h"

namespace vexo::cli {

// render as parsed: one file exactly as cmd_render does it, a --json report
// of it, or a batch (several --file, or a directory).
Status run_render(const RenderArgs& args);

// embed as parsed: cmd_embed, or a --json report of it.
Status run_embed(const EmbedArgs& args);

// Runs `body` (a command body filling `report`), collecting what it writes
// to standard error as the report's warnings, and prints the report as one
// JSON line on standard output. A thrown error is reported like a returned
// one. Returns success, or already_reported() when the run failed.
Status run_with_json_report(RunReport& report, const std::function<Status(RunReport*)>& body);

}  // namespace vexo::cli
