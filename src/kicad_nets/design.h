// Tracing the nets of a KiCad design from its root sheet down.
//
// Internal to kicad_nets. Every sheet instance (a file reached through a
// chain of sheet boxes) gets its own items: a local label on a sheet used
// twice names two nets. The first instance of each file, in file order, is
// the one whose names its drawing shows.

#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "kicad_nets/parts.h"

namespace vexo::kicad_nets {

// The parts of a child file, by its name as its parent sheet box writes it;
// nothing when it cannot be read.
using PartsLoader = std::function<std::optional<FileParts>(const std::string& file)>;

// How far the walk may go. A design beyond these is traced as far as they
// reach: sheets past them stay closed boxes.
struct DesignLimits {
  size_t max_depth = 32;        // sheet boxes nested below the root
  size_t max_instances = 256;   // sheet instances, the root included
  // Items over all instances, plus the bytes of the names they build.
  size_t max_cost = size_t{16} << 20;
};

// The root's nets under the key "", and each child file's (first instance)
// under its name as written. A file that is its own ancestor is not entered
// again.
std::map<std::string, FileNets> trace_design(const FileParts& root, const PartsLoader& load,
                                             const DesignLimits& limits = {});

}  // namespace vexo::kicad_nets
