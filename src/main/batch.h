// render of many files in one run: several --file options, or a directory
// with every schematic under it, rendered by a pool of worker processes.
//
// Each file is rendered in a process of its own, forked from this one, by
// the same body as a one-file render: a file that crashes or exhausts
// memory fails alone, and every file starts from a fresh heap. Lines are
// printed as files finish, one block per file, never interleaved.

#pragma once
#include <string>
#include <vector>

#include "main/cli.h"
#include "sheet/result.h"

namespace vexo::cli {

// One file of a batch and the SVG it is rendered to. `conflict`, when not
// empty, is why the file is not rendered (another input has its output).
struct BatchJob {
  std::string file;
  std::string out;
  std::string conflict;
};

// True for a file name a schematic may carry: .kicad_sch, .sch, .SchDoc
// (any case).
bool has_schematic_extension(const std::string& name);

// The jobs for `inputs` with outputs in `out_dir`: a file gives
// out_dir/NAME.svg (NAME its file name, extension kept), a directory every
// schematic under it (by name and content, symbolic links to directories
// not followed), in byte order, as out_dir/RELATIVE/NAME.svg. A missing
// file stays a job (its render reports it); a directory that cannot be read
// is an error.
Result<std::vector<BatchJob>> plan_batch(const std::vector<std::string>& inputs,
                                         const std::string& out_dir);

// The batch itself: `args.jobs` workers (0: one per core), a line block per
// file as it finishes, a progress line on standard error when that is a
// terminal, and a summary. Fails when any file failed.
Status cmd_render_batch(const RenderArgs& args);

}  // namespace vexo::cli
