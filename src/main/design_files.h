// Reading the files of a KiCad design beside its root, for design-wide net
// names.
//
// Child file names come from the schematic, so they are untrusted: only
// relative names are read, resolved against the root file's folder, and the
// resolved file (symbolic links followed) must lie inside that folder's tree
// or a folder the user allowed. Only regular files are read. Nothing else on
// the machine can be reached through a crafted sheet box.

#pragma once
#include <string>
#include <vector>

#include "kicad_nets/kicad_nets.h"

namespace vexo::cli {

// A child sheet larger than this is not read for the nets.
inline constexpr size_t kMaxDesignFileBytes = size_t{64} << 20;

// The design context of the schematic at `root_path`: that file is the root
// and its children are read as described above; names that climb or are
// absolute reach only `allowed_dirs` (--allow-dir).
kicad_nets::DesignContext design_context(const std::string& root_path,
                                         const std::vector<std::string>& allowed_dirs = {});

}  // namespace vexo::cli
