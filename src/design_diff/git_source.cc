/*
 * Rebuilds a design as it stood at a git revision inside a scratch folder, without touching the
 * work tree, by fetching each file with git show. checkout_free_copy asks git rev-parse
 * --show-prefix where the root's folder sits in the repository. It then walks the child sheet
 * names that child_files reads from each fetched text, writing every file under scratch_dir at the
 * same path relative to the root. run_git spawns git directly with no shell. Limits on file size,
 * file count, depth and total bytes bound the walk.
 */
#include "design_diff/git_source.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "kicad_doc/kicad_doc.h"
#include "kicad_legacy/kicad_legacy.h"

extern char** environ;

namespace vexo::design_diff {
namespace {

namespace fs = std::filesystem;

// Per-file and total byte limits, the number of distinct file names fetched, and the depth of
// child nesting.
constexpr size_t kMaxFileBytes = size_t{64} << 20;
constexpr size_t kMaxFiles = 4096;
constexpr size_t kMaxDepth = 32;
constexpr size_t kMaxTotalBytes = size_t{512} << 20;

// Runs git with `args` (no shell) and returns what it wrote to standard
// output; its standard error is dropped. An error names the exit status.
Result<std::string> run_git(const std::vector<std::string>& args) {
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of git. The dup2 copy onto standard output does not inherit
  // the flag, so git still writes there.
  if (pipe2(out, O_CLOEXEC) != 0) return Error("cannot start git: pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  std::vector<std::string> all = {"git"};
  all.insert(all.end(), args.begin(), args.end());
  // argv points into the strings of `all`, which must outlive the spawn.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that read sees end of file once git exits; otherwise the
  // read loop would block forever.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return Error("cannot start git");
  }
  std::string text;
  char buf[65536];
  bool too_large = false;
  // Reading goes on after the limit, discarding the data, so git never blocks on a full pipe and
  // can still be waited for. A read error other than EINTR ends the loop.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (text.size() + size_t(n) > kMaxFileBytes) too_large = true;
    if (!too_large) text.append(buf, size_t(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (too_large) return Error("larger than the 64 MiB file limit");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Error("git " + args.at(2) + " failed (exit status " +
                 std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
  return text;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// A child name the copy may hold: relative, without "..", non-empty.
bool plain_relative(const std::string& name) {
  // Absolute names, backslashes and any ".." component are refused, so every copy stays under the
  // scratch folder.
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
  for (const fs::path& part : fs::path(name))
    if (part == "..") return false;
  return true;
}

std::vector<std::string> child_files(const std::string& text, const std::string& name) {
  const kicad_doc::Document doc = kicad_legacy::document_of(text, nullptr, name);
  std::vector<std::string> files;
  for (const kicad_doc::ChildSheet& sheet : doc.sheets) {
    // Files written before the field names were fixed carry the file as field 1.
    const kicad_doc::Field* file = kicad_doc::find_field(sheet.fields, "Sheetfile");
    for (const kicad_doc::Field& f : sheet.fields)
      if (!file && f.id == 1) file = &f;
    if (file && plain_relative(file->value)) files.push_back(file->value);
  }
  return files;
}

Status write_file(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), std::streamsize(text.size()));
  out.close();
  // The stream is checked after close, so a failure while flushing still counts.
  if (!out) return Error("write " + path.string() + ": failed");
  return {};
}

}  // namespace

Result<std::string> checkout_free_copy(const std::string& root_path, const std::string& revision,
                                       const std::string& scratch_dir) {
  // A leading '-' would make git read the revision as an option. A ':' would change which object
  // the "revision:path" spec built below names.
  if (revision.empty() || revision.front() == '-' || revision.find('\0') != std::string::npos ||
      revision.find(':') != std::string::npos)
    return Error("refused git revision '" + revision + "'");
  fs::path root(root_path);
  std::string dir = root.parent_path().string();
  if (dir.empty()) dir = ".";
  Result<std::string> prefix = run_git({"-C", dir, "rev-parse", "--show-prefix"});
  if (!prefix.ok()) return Error(dir + ": not in a git work tree (" + prefix.error() + ")");
  // --show-prefix gives the root's folder relative to the repository top, ending in "/" or empty
  // at the top; git show needs paths from there.
  const std::string base = trimmed(*prefix);

  // A stack of (name, depth), with names relative to the root's folder, walked depth first.
  std::vector<std::pair<std::string, size_t>> pending = {{root.filename().string(), 0}};
  std::set<std::string> seen;
  size_t total = 0;
  // Once kMaxFiles names have been seen, the walk stops without an error.
  while (!pending.empty() && seen.size() < kMaxFiles) {
    auto [name, depth] = pending.back();
    pending.pop_back();
    // Each name is fetched once, so a sheet used twice, or a cycle of sheets, costs one fetch.
    if (!seen.insert(name).second) continue;
    Result<std::string> text = run_git({"-C", dir, "show", revision + ":" + base + name, "--"});
    if (!text.ok()) {
      // A missing root is an error; a missing child is skipped.
      if (depth == 0) return Error(name + " at " + revision + ": " + text.error());
      continue;  // a child missing at that revision stays an unread sheet
    }
    total += text->size();
    if (total > kMaxTotalBytes) return Error("the design at " + revision + " passes the 512 MiB limit");
    // Children of a file at kMaxDepth are not queued. lexically_normal makes "./a.kicad_sch" and
    // "a.kicad_sch" one name.
    if (depth < kMaxDepth)
      for (std::string& child : child_files(*text, name))  // named from the root's folder
        pending.push_back({fs::path(child).lexically_normal().string(), depth + 1});
    // Keeping the same relative path lets the readers find each child beside the root copy.
    if (Status written = write_file(fs::path(scratch_dir) / name, *text); !written.ok())
      return Error(written.error());
  }
  return (fs::path(scratch_dir) / root.filename()).string();
}

}  // namespace vexo::design_diff
