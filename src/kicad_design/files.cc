// Reading a design's files: only regular files, only inside the allowed
// folder trees, each within its size limit.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "kicad_design/kicad_design.h"

namespace vexo::kicad_design {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int errnum) {
  char buffer[256];
  return std::string(strerror_r(errnum, buffer, sizeof buffer));
}

std::string mib(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

bool is_inside(const fs::path& dir, const fs::path& path) {
  auto d = dir.begin(), p = path.begin();
  for (; d != dir.end(); ++d, ++p)
    if (p == path.end() || *d != *p) return false;
  return p != path.end();
}

// No leading "/", no ".." component.
bool is_plain_relative(const std::string& file) {
  if (file.front() == '/') return false;
  for (const fs::path& part : fs::path(file))
    if (part == "..") return false;
  return true;
}

// Closes the descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::string> read_regular_file(const std::string& path, size_t max_bytes) {
  // Non-blocking: opening a FIFO for reading must not wait for a writer.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return Error(errno_text(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return Error(errno_text(errno));
  if (!S_ISREG(info.st_mode)) return Error("not a regular file");
  if (static_cast<uintmax_t>(info.st_size) > max_bytes)
    return Error("larger than the " + mib(max_bytes) + " file limit");
  std::string text(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(file.fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(errno_text(errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  return text;
}

Result<std::string> read_child_file(const std::string& root_dir, const std::string& file,
                                    const FilePolicy& policy) {
  if (file.empty() || file.find('\0') != std::string::npos) return Error("no file named");
  std::error_code ec;
  const fs::path named = file.front() == '/' ? fs::path(file) : fs::path(root_dir) / file;
  if (!fs::exists(named, ec)) return Error("file missing");
  const fs::path target = fs::canonical(named, ec);
  if (ec) return Error("file missing");
  // A name that climbs or starts at "/" reaches only the folders the user
  // allowed by name; a plain relative one also the root's own tree.
  std::vector<std::string> trees;
  if (is_plain_relative(file)) trees.push_back(root_dir);
  trees.insert(trees.end(), policy.allowed_dirs.begin(), policy.allowed_dirs.end());
  bool allowed = false;
  for (const std::string& tree : trees) {
    const fs::path dir = fs::canonical(tree.empty() ? "." : tree, ec);
    if (!ec && is_inside(dir, target)) allowed = true;
  }
  if (!allowed) return Error("outside the design folder");
  return read_regular_file(target.string(), policy.limits.max_file_bytes);
}

}  // namespace vexo::kicad_design
