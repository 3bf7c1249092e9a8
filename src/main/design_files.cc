#include "main/design_files.h"

#include <filesystem>

#include "main/paths.h"

namespace vexo::cli {
namespace {

namespace fs = std::filesystem;

// A relative name that does not climb: no leading "/", no ".." component, no NUL.
bool is_plain_relative(const std::string& file) {
  if (file.empty() || file.front() == '/' || file.find('\0') != std::string::npos) return false;
  for (const fs::path& part : fs::path(file))
    if (part == "..") return false;
  return true;
}

bool is_inside(const fs::path& dir, const fs::path& path) {
  auto d = dir.begin(), p = path.begin();
  for (; d != dir.end(); ++d, ++p)
    if (p == path.end() || *d != *p) return false;
  return p != path.end();
}

std::optional<std::string> read_inside(const fs::path& root_dir, const std::string& file) {
  if (!is_plain_relative(file)) return std::nullopt;
  std::error_code ec;
  const fs::path dir = fs::canonical(root_dir, ec);
  if (ec) return std::nullopt;
  const fs::path target = fs::canonical(root_dir / file, ec);
  if (ec || !is_inside(dir, target) || !fs::is_regular_file(target, ec)) return std::nullopt;
  const uintmax_t size = fs::file_size(target, ec);
  if (ec || size > kMaxDesignFileBytes) return std::nullopt;
  Result<std::string> bytes = read_whole_file(target.string());
  if (!bytes.ok()) return std::nullopt;
  return std::move(bytes).value();
}

}  // namespace

kicad_nets::DesignContext design_context(const std::string& root_path) {
  const fs::path path(root_path);
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  kicad_nets::DesignContext context;
  context.root_file = path.filename().string();
  context.load = [dir](const std::string& file) { return read_inside(dir, file); };
  return context;
}

}  // namespace vexo::cli
