#include "main/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "main/paths.h"

namespace vexo::cli {

namespace {

// The umask without changing it (reading it through umask() would set it
// for a moment, and other threads may be creating files).
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Umask:") {
      unsigned value = 022;
      status >> std::oct >> value;
      return static_cast<mode_t>(value);
    }
  }
  return 022;
}

// The file actually replaced: the target of a symbolic link, so that a link
// to an output keeps pointing at it.
std::string resolved_target(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;  // a dangling link is replaced itself
  std::string out(real);
  std::free(real);
  return out;
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

mode_t mode_for(const std::string& target) {
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0666 & ~current_umask();
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(system_error_text(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Status::Ok();
}

// Fills and closes `fd`; closes it on failure too. Some file systems
// report a failed write only at close.
Status fill_and_close(int fd, std::string_view bytes, mode_t mode) {
  Status status = write_all(fd, bytes);
  if (status.ok() && ::fchmod(fd, mode) != 0) status = Error(system_error_text(errno));
  if (::close(fd) != 0 && status.ok()) status = Error(system_error_text(errno));
  return status;
}

// An anonymous file in `dir` is never seen by anybody until it is given a
// name, so a kill while it is written leaves nothing behind. Returns -1 where
// the file system cannot make one.
int open_anonymous(const std::string& dir) {
  return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

// Gives the anonymous file `fd` the name `name` (which must not exist).
bool name_anonymous(int fd, const std::string& name) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A fresh temporary name beside `target`, "<dir>/.<name>.XXXXXX".
std::string temporary_template(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return dir + "." + base + ".XXXXXX";
}

// A temporary file made by name: a kill while it is written leaves it
// behind, but never touches the target.
Result<std::string> write_named_temporary(const std::string& target, std::string_view bytes,
                                          mode_t mode) {
  std::string tmp = temporary_template(target);
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return Error(system_error_text(errno));
  if (Status filled = fill_and_close(fd, bytes, mode); !filled) {
    ::unlink(tmp.c_str());
    return Error(filled.error());
  }
  return tmp;
}

// Names the filled anonymous file `fd` with a fresh temporary name: one that
// mkstemp proves free, given up again for linkat, which fails rather than
// replace anything that took it meanwhile. Empty when it cannot be named
// (no /proc, say).
std::string name_temporary(int fd, const std::string& target) {
  std::string tmp = temporary_template(target);
  const int probe = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (probe < 0) return {};
  ::close(probe);
  ::unlink(tmp.c_str());
  return name_anonymous(fd, tmp) ? tmp : std::string();
}

// Writes the bytes to a temporary file beside `target` and returns its name;
// on failure nothing is left behind.
Result<std::string> write_temporary(const std::string& target, std::string_view bytes) {
  const mode_t mode = mode_for(target);
  const int anonymous = open_anonymous(directory_of(target));
  if (anonymous < 0) return write_named_temporary(target, bytes, mode);
  // The bytes are complete before the file gets any name at all.
  Status status = write_all(anonymous, bytes);
  if (status.ok() && ::fchmod(anonymous, mode) != 0) status = Error(system_error_text(errno));
  const std::string tmp = status.ok() ? name_temporary(anonymous, target) : std::string();
  if (::close(anonymous) != 0 && status.ok()) status = Error(system_error_text(errno));
  if (!status.ok()) {
    if (!tmp.empty()) ::unlink(tmp.c_str());
    return Error(status.error());
  }
  if (tmp.empty()) return write_named_temporary(target, bytes, mode);
  return tmp;
}

// The rename is what makes the new bytes visible, all at once; a process
// killed before it leaves the old file as it was. (No fsync: the guarantee
// is against failures and kills of this process, and ext4 orders the data
// of a file renamed over another before the rename itself.)
Status replace(const std::string& target, std::string_view bytes) {
  Result<std::string> tmp = write_temporary(target, bytes);
  if (!tmp) return Error(tmp.error());
  if (::rename(tmp->c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp->c_str());
    return Error(system_error_text(err));
  }
  return Status::Ok();
}

}  // namespace

Status write_file_atomically(const std::string& path, std::string_view bytes) {
  Status status = path.find('\0') != std::string::npos ? Status(Error(system_error_text(EINVAL)))
                                                       : replace(resolved_target(path), bytes);
  if (status.ok()) return status;
  return Error("write " + display_path(path) + ": " + status.error());
}

}  // namespace vexo::cli
