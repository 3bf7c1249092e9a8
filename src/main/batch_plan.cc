// Which files a batch renders, and where each output goes.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "dispatch/format.h"
#include "main/batch.h"
#include "main/paths.h"

namespace vexo::cli {

namespace {

namespace fs = std::filesystem;

// Only A to Z are changed; every other byte, including UTF-8 sequences, passes unchanged, so
// ".SchDoc" becomes ".schdoc".
std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The first bytes of `path`, enough to tell its format; empty when it
// cannot be read.
std::string read_head(const std::string& path) {
  // Sized to the sniff length, then shrunk to what was read. A short file gives a short head, and
  // a file that cannot be opened gives an empty string.
  std::string head(dispatch::kFormatSniffBytes, '\0');
  // O_NONBLOCK keeps the open from waiting when the path is a FIFO with no writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  size_t used = 0;
  while (used < head.size()) {
    const ssize_t n = ::read(fd, head.data() + used, head.size() - used);
    // Stops at end of file (0) or on any read failure (-1). The bytes read before that are kept.
    if (n <= 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  head.resize(used);
  return head;
}

// Symlinks are followed. The entry must be a regular file with one of the three extensions, and
// its first bytes must be recognised by detect_format; failing any of these skips it silently.
bool is_schematic(const fs::directory_entry& entry) {
  std::error_code ec;
  if (!entry.is_regular_file(ec)) return false;
  if (!has_schematic_extension(entry.path().filename().string())) return false;
  return dispatch::detect_format(read_head(entry.path().string())) != dispatch::Format::kUnknown;
}

std::string joined(const std::string& dir, const std::string& relative) {
  // ("out", "a.svg") gives "out/a.svg", ("out/", "a.svg") the same, and an empty dir gives just
  // "a.svg".
  if (dir.empty() || dir.back() == '/') return dir + relative;
  return dir + "/" + relative;
}

// Every schematic under `dir`, as paths relative to it, in byte order.
Result<std::vector<std::string>> schematics_under(const std::string& dir) {
  std::error_code ec;
  // Subdirectories that cannot be read are skipped, while any other listing error fails the whole
  // plan.
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return Error("read " + display_path(dir) + ": " + ec.message());
  std::vector<std::string> found;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return Error("read " + display_path(dir) + ": " + ec.message());
    // The iterator's paths are `dir` with the relative path appended.
    const std::string path = it->path().string();
    // For dir "designs", "designs/sub/top.sch" drops 8 bytes and becomes "sub/top.sch". "designs/"
    // also drops 8 bytes.
    const size_t prefix = dir.back() == '/' ? dir.size() : dir.size() + 1;
    if (is_schematic(*it) && path.size() > prefix) found.push_back(path.substr(prefix));
  }
  // Byte order makes the job list independent of listing order. That order decides which of two
  // jobs with the same output is marked as the conflict.
  std::sort(found.begin(), found.end());
  return found;
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::string file_name_of(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace

bool has_schematic_extension(const std::string& name) {
  const std::string lower = lower_ascii(name);
  for (std::string_view ext : {".kicad_sch", ".sch", ".schdoc"})
    if (lower.size() > ext.size() && lower.ends_with(ext)) return true;
  return false;
}

Result<std::vector<BatchJob>> plan_batch(const std::vector<std::string>& inputs,
                                         const std::string& out_dir) {
  std::vector<BatchJob> jobs;
  for (const std::string& input : inputs) {
    // Any path that is not a directory, existing or not, becomes one job. Its folders are dropped,
    // so "x/top.sch" writes out_dir/top.sch.svg.
    if (!is_directory(input)) {
      jobs.push_back({input, joined(out_dir, file_name_of(input) + ".svg"), ""});
      continue;
    }
    Result<std::vector<std::string>> found = schematics_under(input);
    // One unreadable directory fails the whole plan, and no jobs are returned.
    if (!found) return Error(found.error());
    for (const std::string& relative : *found)
      jobs.push_back({joined(input, relative), joined(out_dir, relative + ".svg"), ""});
  }
  // Two inputs with one output would overwrite each other: the later fails.
  std::map<std::string, const BatchJob*> owner;
  for (BatchJob& job : jobs) {
    // The first job with a given output keeps it, and every later one gets the conflict text. The
    // strings must match exactly: inputs "a/top.sch" and "b/top.sch" both give
    // "<out_dir>/top.sch.svg", so the second is marked. The stored pointers stay valid because
    // jobs is not resized in this loop.
    auto [at, fresh] = owner.emplace(job.out, &job);
    if (!fresh)
      job.conflict = "render " + display_path(job.file) + ": its output " + display_path(job.out) +
                     " is also the output of " + display_path(at->second->file);
  }
  return jobs;
}

}  // namespace vexo::cli
