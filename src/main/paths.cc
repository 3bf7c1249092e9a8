#include "main/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sheet/big_buffer.h"
#include "sheet/text.h"

namespace vexo::cli {

std::string replace_extension(std::string_view path, std::string_view ext) {
  const size_t slash = path.rfind('/');
  const size_t component_start = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  std::string out;
  // A dot before the last component, or one that opens it, is no extension.
  if (dot != std::string_view::npos && dot > component_start) {
    out.assign(path.substr(0, dot));
  } else {
    out.assign(path);
  }
  out += '.';
  out += ext;
  return out;
}

namespace {

// Control characters would move the cursor, end the message line early or
// drive the terminal: C0 controls and DEL as bytes, C1 controls (U+0080 to
// U+009F, two bytes in UTF-8) by their code point: \n, \r, \t, else \xHH.
void append_escaped(std::string& out, unsigned code) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (code) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  out += "\\x";
  out += kHex[(code >> 4) & 15];
  out += kHex[code & 15];
}

}  // namespace

std::string display_path(std::string_view path) {
  const std::string text = sheet::decode_utf8_lossy(path);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      append_escaped(out, byte);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      append_escaped(out, static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string system_error_text(int errnum) {
  char buf[256];
  // The GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return text;
}

namespace {

// Closes `fd` on every path out of a scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Gives up ownership so the caller can close and see the result.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

Error errno_error() { return Error(system_error_text(errno)); }

// A path built from file content may hold a NUL, which the system would take
// for its end and so name another file.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

Result<std::string> read_whole_file(const std::string& path) {
  if (has_nul(path)) return Error(system_error_text(EINVAL));
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno_error();
  std::string bytes;
  struct stat st{};
  // One byte past the size sees the end of a regular file in the first
  // pass; a file that grows, a pipe or a device grows the buffer instead.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    sheet::reserve_big(bytes, static_cast<size_t>(st.st_size) + 1);
  size_t used = 0;
  for (;;) {
    // Full: the reserved size first, then doubling.
    if (used == bytes.size()) bytes.resize(std::max({bytes.capacity(), 2 * used, size_t{1} << 16}));
    const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

Status write_whole_file(const std::string& path, std::string_view bytes) {
  if (has_nul(path)) return Error(system_error_text(EINVAL));
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return errno_error();
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // Some file systems report a failed write only at close.
  if (::close(fd.release()) != 0) return errno_error();
  return Status::Ok();
}

}  // namespace vexo::cli
