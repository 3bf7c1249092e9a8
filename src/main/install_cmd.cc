// install: copy the running executable to $HOME/.local/bin/vexo-schematic so
// host applications can run it by name.
//
// The copy goes to a temporary file beside the destination and is renamed
// over it at the end, so a failed copy never leaves a truncated program, and
// reinstalling from the installed file itself never truncates what it reads.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "main/commands.h"
#include "main/install.h"
#include "main/paths.h"
#include "sheet/text.h"

namespace vexo::cli {

namespace {

constexpr char kRunningExecutable[] = "/proc/self/exe";

Error errno_error() { return Error(system_error_text(errno)); }

// Closes the descriptor when the scope ends.
struct ScopedFd {
  int fd = -1;
  ScopedFd() = default;
  explicit ScopedFd(int f) : fd(f) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd >= 0) ::close(fd);
  }
};

// mkdir -p: every missing directory on the way to `dir`, 0777 before the
// umask. An existing directory anywhere on the way is fine.
Status make_directories(const std::string& dir) {
  for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
    const std::string prefix = dir.substr(0, end);
    struct stat st{};
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0) {
      const int mkdir_errno = errno;
      if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Error(system_error_text(mkdir_errno));
    }
    if (end == std::string::npos) return Status::Ok();
  }
}

Status copy_bytes(int from, int to) {
  std::vector<char> chunk(1 << 16);
  for (;;) {
    const ssize_t n = ::read(from, chunk.data(), chunk.size());
    if (n == 0) return Status::Ok();
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, chunk.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno_error();
      }
      done += w;
    }
  }
}

// Fills the open temporary file `tmp_fd` with the source's bytes and mode.
Status fill_temporary(int source_fd, const struct stat& source, int tmp_fd) {
  if (Status copied = copy_bytes(source_fd, tmp_fd); !copied) return copied;
  if (::fchmod(tmp_fd, source.st_mode & 07777) != 0) return errno_error();
  if (::fsync(tmp_fd) != 0) return errno_error();
  return Status::Ok();
}

// Copies through a temporary file in the destination's directory, then
// renames it into place; the temporary is removed on any failure.
Status replace_with_copy(int source_fd, const struct stat& source, const std::string& dir,
                         const std::string& destination) {
  std::string tmp_path = dir + "/.vexo-schematic.XXXXXX";
  const int tmp_fd = ::mkostemp(tmp_path.data(), O_CLOEXEC);
  if (tmp_fd < 0) return errno_error();
  Status status = fill_temporary(source_fd, source, tmp_fd);
  if (::close(tmp_fd) != 0 && status.ok()) status = errno_error();
  if (status.ok() && ::rename(tmp_path.c_str(), destination.c_str()) != 0) status = errno_error();
  if (!status.ok()) ::unlink(tmp_path.c_str());
  return status;
}

bool same_file(const struct stat& a, const std::string& path) {
  struct stat b{};
  return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The running program, opened for reading, and its file status.
struct Executable {
  ScopedFd fd;
  struct stat status {};
};

// Opening the link itself reaches the running program even when its file
// has since been replaced or removed.
Status open_running_executable(Executable& exe) {
  exe.fd.fd = ::open(kRunningExecutable, O_RDONLY | O_CLOEXEC);
  if (exe.fd.fd < 0) return errno_error();
  if (::fstat(exe.fd.fd, &exe.status) != 0) return errno_error();
  if (!S_ISREG(exe.status.st_mode)) return Error("the running executable is not a regular file");
  return Status::Ok();
}

}  // namespace

Result<std::string> install_directory(const char* home) {
  if (home == nullptr || *home == '\0') return Error("HOME is not set; install needs it to find ~/.local/bin");
  if (!sheet::is_valid_utf8(home)) return Error("HOME is not valid UTF-8");
  if (*home != '/') return Error("HOME is not an absolute path: " + display_path(home));
  return std::string(home) + "/.local/bin";
}

Status cmd_install() {
  Executable exe;
  if (Status opened = open_running_executable(exe); !opened) return opened;
  const Result<std::string> home_bin = install_directory(std::getenv("HOME"));
  if (!home_bin) return Error(home_bin.error());
  const std::string& dir = *home_bin;
  if (Status made = make_directories(dir); !made) return made;
  const std::string destination = dir + "/vexo-schematic";
  // Reinstalling from the installed file itself: it already is the copy.
  if (!same_file(exe.status, destination)) {
    Status copied = replace_with_copy(exe.fd.fd, exe.status, dir, destination);
    if (!copied) return copied;
  }
  const std::string lines = "OK: installed vexo-schematic to " + display_path(destination) +
                            "\nHint: ensure ~/.local/bin is on your PATH\n";
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  return Status::Ok();
}

}  // namespace vexo::cli
