// read_any_design: the root's format picks how the design is read.

#include "design_read/design_read.h"

#include <filesystem>

#include "design_read/root.h"
#include "dispatch/format.h"
#include "kicad_design/child_walk.h"

namespace vexo::design_read {

namespace fs = std::filesystem;

kicad_design::Design root_only(const std::string& root_path, const std::string& opened) {
  kicad_design::Design design;
  design.root_path = root_path;
  std::string name = fs::path(root_path).filename().string();
  // Only the last extension is cut, and only after the first character: "a.b.SchDoc" gives "a.b",
  // while ".hidden" stays as it is.
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  design.project = name;
  // The root is always at index 0, where the readers of each format look for it.
  kicad_design::SheetInstance& root = design.instances.emplace_back();
  // Assigned, not `= "/"`: g++ 12 warns falsely (-Wrestrict) on that form here.
  root.path.assign(1, '/');
  root.opened = opened;
  design.page_order = {0};
  return design;
}

Result<kicad_design::Design> read_any_design(const std::string& root_path,
                                             const kicad_design::FilePolicy& policy) {
  // The root is read once, with the per-file size limit; a failure returns its reason.
  Result<std::string> bytes = kicad_design::read_regular_file(root_path, policy.limits.max_file_bytes);
  if (!bytes.ok()) return Error(bytes.error());
  // The format is chosen from the content, not the extension. Anything that is not EAGLE or Altium
  // goes to the KiCad reader, which opens root_path itself.
  switch (dispatch::detect_format(*bytes)) {
    case dispatch::Format::kEagle:
      return eagle_design(root_path, kicad_design::opened_path(root_path), *bytes);
    case dispatch::Format::kAltium:
      return altium_design(root_path, kicad_design::opened_path(root_path), *bytes, policy);
    default:
      return kicad_design::read_design(root_path, policy);
  }
}

}  // namespace vexo::design_read
