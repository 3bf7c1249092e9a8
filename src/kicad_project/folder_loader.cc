// folder_loader: reads of files named relative to one folder, confined to
// its tree.

#include <filesystem>
#include <fstream>

#include "kicad_project/kicad_project.h"

namespace vexo::kicad_project {
namespace {

namespace fs = std::filesystem;

// True only when path lies strictly below dir: every component of dir must equal path's in turn,
// and path must have at least one more. Path equal to dir gives false, and /a/bc is not inside
// /a/b because whole components are compared.
bool is_inside(const fs::path& dir, const fs::path& path) {
  auto d = dir.begin(), p = path.begin();
  for (; d != dir.end(); ++d, ++p)
    if (p == path.end() || *d != *p) return false;
  return p != path.end();
}

// Both the folder and the target are resolved with canonical, following links, before the inside
// check, so a link pointing out of the tree is refused. Every failure gives nullopt.
std::optional<std::string> read_confined(const fs::path& folder, const std::string& relative,
                                         size_t max_bytes) {
  // Empty, absolute and NUL-bearing names are refused before the file system is touched.
  if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos)
    return std::nullopt;
  std::error_code ec;
  const fs::path dir = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  // canonical fails for a name that does not exist, so a missing file also ends here.
  const fs::path target = fs::canonical(dir / relative, ec);
  // Directories and other non-regular files are refused.
  if (ec || !is_inside(dir, target) || !fs::is_regular_file(target, ec)) return std::nullopt;
  const uintmax_t size = fs::file_size(target, ec);
  // A file of exactly max_bytes is still read.
  if (ec || size > max_bytes) return std::nullopt;
  std::ifstream in(target, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  // A read that cannot fill all size bytes gives nullopt.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  return bytes;
}

}  // namespace

FileLoader folder_loader(std::string folder, size_t max_bytes) {
  // An empty folder means the working directory.
  fs::path dir = folder.empty() ? fs::path(".") : fs::path(std::move(folder));
  // Only the path and the limit are captured; resolving and checks run again on each call.
  return [dir = std::move(dir), max_bytes](const std::string& relative) {
    return read_confined(dir, relative, max_bytes);
  };
}

}  // namespace vexo::kicad_project
