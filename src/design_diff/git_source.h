// A design's files as a git revision holds them, read with `git show` (no
// checkout, the work tree untouched) into a scratch folder, where the
// design is then read like any other.
//
// The revision and every path come from the user or from the schematic, so
// git runs without a shell, with every path after "--" or inside a
// "REV:path" argument; a revision starting with '-' (which git would take
// for an option) is refused. Child files are those the root's sheet boxes
// name, at any depth: relative names without ".." only, bounded in depth,
// number and size like a design read from disk.

#pragma once
#include <string>

#include "sheet/result.h"

namespace vexo::design_diff {

// Writes the root file `root_path` (a path in a git work tree) and its child
// sheets as revision `revision` holds them into `scratch_dir` (an existing,
// empty folder), keeping their paths relative to the root's folder. Returns
// the path of the root's copy. Errors: a refused revision, no git
// repository, the root missing at that revision (git's exit status named).
Result<std::string> checkout_free_copy(const std::string& root_path, const std::string& revision,
                                       const std::string& scratch_dir);

}  // namespace vexo::design_diff
