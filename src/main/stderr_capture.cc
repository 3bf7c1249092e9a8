/*
 * Points descriptor 2 at an anonymous memory file (Linux memfd_create) while the body runs,
 * restores it, then rewinds the memory file and reads it back, split into lines. Any failure while
 * setting up the redirect runs the body unredirected and returns no lines.
 */
#include "main/stderr_capture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

namespace vexo::cli {

namespace {

// 1 MiB, the most text kept.
constexpr size_t kKeptBytes = 1 << 20;
constexpr std::string_view kDiagnosticPrefix = "[vexo-schematic] ";

std::string read_from_start(int fd) {
  std::string text;
  // Writes leave the offset at the end, so it must rewind; if it cannot, nothing is returned.
  if (::lseek(fd, 0, SEEK_SET) != 0) return text;
  char chunk[1 << 14];
  // The last read may pass the cap by up to one 16 KiB chunk, which the resize trims.
  while (text.size() < kKeptBytes) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  if (text.size() > kKeptBytes) text.resize(kKeptBytes);
  return text;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.starts_with(kDiagnosticPrefix)) line.remove_prefix(kDiagnosticPrefix.size());
    // Empty lines, including a line that held only the prefix, are dropped.
    if (!line.empty()) lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::vector<std::string> capture_stderr_lines(const std::function<void()>& body) {
  // Flushed first so earlier buffered output still reaches the real standard error.
  std::fflush(stderr);
  const int memory = ::memfd_create("vexo-diagnostics", MFD_CLOEXEC);
  const int saved = memory >= 0 ? ::dup(STDERR_FILENO) : -1;
  if (saved < 0 || ::dup2(memory, STDERR_FILENO) < 0) {
    if (saved >= 0) ::close(saved);
    if (memory >= 0) ::close(memory);
    body();
    return {};
  }
  // Restored whatever happens in `body`, so a thrown error is reported on
  // the real standard error.
  struct Restore {
    int saved;
    ~Restore() {
      // Flushes the body's buffered stdio output into the memory file before descriptor 2 points
      // back.
      std::fflush(stderr);
      ::dup2(saved, STDERR_FILENO);
      ::close(saved);
    }
  };
  {
    Restore restore{saved};
    body();
  }
  // Read only after the restore, so a write made here would not feed back into the memory file.
  std::vector<std::string> lines = split_lines(read_from_start(memory));
  ::close(memory);
  return lines;
}

}  // namespace vexo::cli
