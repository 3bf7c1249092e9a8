/*
 * Builds the DesignContext used to trace nets across a KiCad design. The root's file name becomes
 * root_file, and `load` reads a named child through kicad_design::read_child_file, resolved
 * against the root's folder under the allowed folders and a size cap. Any failed read becomes
 * nullopt.
 */
#include "main/design_files.h"

#include <filesystem>

#include "kicad_design/kicad_design.h"

namespace vexo::cli {

kicad_nets::DesignContext design_context(const std::string& root_path,
                                         const std::vector<std::string>& allowed_dirs) {
  namespace fs = std::filesystem;
  const fs::path path(root_path);
  fs::path dir = path.parent_path();
  // A bare file name has an empty parent, so "." makes children resolve against the working
  // directory.
  if (dir.empty()) dir = ".";
  kicad_design::FilePolicy policy;
  policy.allowed_dirs = allowed_dirs;
  policy.limits.max_file_bytes = kMaxDesignFileBytes;
  kicad_nets::DesignContext context;
  context.root_file = path.filename().string();
  // dir and policy are captured by value, so the returned context keeps working after this
  // function's locals are gone.
  context.load = [dir = dir.string(), policy](const std::string& file) -> std::optional<std::string> {
    Result<std::string> text = kicad_design::read_child_file(dir, file, policy);
    if (!text.ok()) return std::nullopt;
    return std::move(text).value();
  };
  return context;
}

}  // namespace vexo::cli
