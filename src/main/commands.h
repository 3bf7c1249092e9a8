// The command bodies behind the subcommands of the command line.
//
// Each returns success or an Error whose message is the one the entry point
// prints after "ERROR: ". Paths are raw operating-system strings; messages
// show them with invalid UTF-8 replaced by U+FFFD.

#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/dispatch.h"
#include "main/cli.h"
#include "main/run_report.h"
#include "main/design_render.h"
#include "sheet/result.h"

namespace vexo::cli {

// render and embed fill `report` when one is given (--json and the batch),
// and then print nothing themselves: the caller reports the run.

// render: composed SVG to `out`, with `meta` the indented metadata beside it.
// `drawing` draws KiCad sheets that no render service draws (also below).
// With `design.sheet`, the file is a design's root and that instance is drawn.
Status cmd_render(const std::string& file, const std::string& out, bool meta,
                  dispatch::Drawing drawing, const DesignOptions& design = {},
                  RunReport* report = nullptr);

// embed: one self-contained interactive HTML page holding every sheet
// instance of the design.
Status cmd_embed(const std::string& file, const std::optional<std::string>& out,
                 const std::optional<std::string>& sheet_dir, dispatch::Drawing drawing,
                 const DesignOptions& design = {}, RunReport* report = nullptr);

// diff: compares two revisions and prints the change list (lines, or JSON
// with `args.json`), writing the review page to `args.out` when given.
// Returns the exit status: 0 no changes (graphic-only edits aside), 1
// changes, 2 errors (the message on stderr). Never throws.
int run_diff(const DiffArgs& args);

// serve: load the optional file (with its whole design), then run the live
// server on `port`, answering also requests addressed to `allowed_hosts`; on
// loopback only unless `listen` names another address.
Status cmd_serve(const std::optional<std::string>& file, uint16_t port, dispatch::Drawing drawing,
                 const std::vector<std::string>& allowed_hosts, const std::string& listen = "",
                 const DesignOptions& design = {});

// enrich: one part's EnrichResult as JSON on stdout. Always succeeds.
Status cmd_enrich(const std::string& mpn, const std::string& lcsc);

// ui: drive a running server's viewer. Always succeeds; failures are printed.
Status cmd_ui(const std::string& action, const std::optional<std::string>& arg,
              const std::string& type, uint16_t port);

// health: is a server answering on `port`? Always succeeds.
Status cmd_health(uint16_t port);

// The error of a command that has reported its failure itself (a --json
// report, a batch's per-file lines): the entry point prints nothing more
// and exits with status 1.
inline Error already_reported() { return Error(""); }
inline bool is_already_reported(const Status& status) { return !status.ok() && status.error().empty(); }

// install: copy the running executable to $HOME/.local/bin/vexo-schematic.
Status cmd_install();

}  // namespace vexo::cli
