// Tracing the nets of a KiCad design from its root sheet down.
//
// Internal to kicad_nets. Every sheet instance (a file reached through a
// chain of sheet boxes) gets its own items: a local label on a sheet used
// twice names two nets, and each instance keeps its own results. The first
// instance of each file, in walk order, is the one a per-file drawing shows.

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
  size_t max_instances = 4096;   // sheet instances, the root included
  // Items over all instances, plus the bytes of the names they build.
  size_t max_cost = size_t{16} << 20;
};

// The nets of every sheet instance of a design.
struct DesignTrace {
  // Keyed by instance path of sheet uuids ("/root-uuid/sheet-uuid/…"), the
  // root's being "/root-uuid"; each names its file and carries its own
  // references.
  std::map<std::string, FileNets> by_instance;
  std::vector<std::string> order;  // instance paths, root first, depth first
  // The instance path whose names each file's drawing shows: its first.
  std::map<std::string, std::string> first_of_file;
};

// Walks the design from `root`. A file that is its own ancestor is not
// entered again; limits cut the walk as DesignLimits says.
DesignTrace trace_instances(const FileParts& root, const PartsLoader& load,
                            const DesignLimits& limits = {});

// The root's nets under the key "", and each child file's (first instance)
// under its name as written.
std::map<std::string, FileNets> trace_design(const FileParts& root, const PartsLoader& load,
                                             const DesignLimits& limits = {});

}  // namespace vexo::kicad_nets
