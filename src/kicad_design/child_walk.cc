// The bookkeeping the design walks share.

#include "kicad_design/child_walk.h"

#include <algorithm>

namespace vexo::kicad_design {

// Falls back to the path as given when canonicalising fails, so every opened sheet still has a
// string to compare against its ancestors.
std::string opened_path(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : canonical.string();
}

// Both limits are checked before the child is added. With max_instances of 100 and 100 instances
// already present, the child is refused. `parent` must index an existing instance.
Status check_child_room(const Design& design, size_t parent, const DesignLimits& limits) {
  if (design.instances.size() >= limits.max_instances)
    return Error("the design has more than " + std::to_string(limits.max_instances) +
                 " sheet instances (the instance limit)");
  if (design.instances[parent].depth + 1 > limits.max_depth)
    return Error("the design nests sheets more than " + std::to_string(limits.max_depth) +
                 " levels deep (the depth limit)");
  return Status::Ok();
}

// A child already open among its ancestors is a cycle: its symbols are dropped and it is marked
// unread. The return value tells the caller whether to descend into it.
bool attach_child(Design& design, SheetInstance in, bool read, const std::vector<std::string>& ancestors) {
  if (read && std::find(ancestors.begin(), ancestors.end(), in.opened) != ancestors.end()) {
    in.problem = "sheet contains itself";
    in.symbols.clear();
    read = false;
  }
  if (!in.problem.empty())
    design.warnings.push_back("sheet " + in.sheet_path + " (" + in.file + "): " + in.problem);
  // The child's index is the instance count before the push; `in.parent` is read here, before `in`
  // is moved.
  design.instances[in.parent].children.push_back(design.instances.size());
  design.instances.push_back(std::move(in));
  return read;
}

}  // namespace vexo::kicad_design
