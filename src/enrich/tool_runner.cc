// Runs one sibling tool on the calling thread, bounded in time and output.
//
// Each tool leads a session of its own, and the process is the reaper of
// every orphan below it (PR_SET_CHILD_SUBREAPER): a process a tool started
// that leaves the tool's process group, even its session, still ends up a
// child of this process once the tool is gone. When a tool ends, by itself,
// at its deadline or because its group stopped, its process group is killed
// and every such leftover child is killed with its own descendants: no
// process a tool started outlives its run_tool call, whatever it does.

#include <fcntl.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

#include "enrich/enrich.h"
#include "sheet/text.h"

extern char** environ;

namespace vexo::enrich {
namespace {

// A tool printing more than this is misbehaving; its output is dropped
// rather than held in memory.
constexpr size_t kMaxToolOutput = size_t{4} << 20;
// How often to look for the tool's exit when the kernel offers no exit
// descriptor and its output has already ended.
constexpr int kExitPollMs = 10;

// Owns one descriptor.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

using Clock = std::chrono::steady_clock;

int ms_left(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// The tool's output as it arrives; dropped whole once it passes
// kMaxToolOutput (the pipe is still drained so the tool can finish).
struct Capture {
  std::string text;
  bool overflow = false;
  bool failed = false;  // a read error
  bool ended = false;   // end of file
};

void read_some(int fd, Capture& capture) {
  char buf[65536];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    capture.failed = n < 0;
    capture.ended = true;
    return;
  }
  if (capture.text.size() + static_cast<size_t>(n) > kMaxToolOutput) capture.overflow = true;
  if (!capture.overflow) capture.text.append(buf, static_cast<size_t>(n));
}

// The tools this process runs, and the leftovers of the ones that ended.
// Children belong to the process, not to a caller, so this is process-wide:
// one registry, behind its own lock, shared by every run_tool call.
class ToolRegistry {
 public:
  static ToolRegistry& instance() {
    static ToolRegistry* const registry = new ToolRegistry();
    return *registry;
  }

  // Spawns under the lock, so that no sweep takes the new tool for a
  // leftover before it is registered.
  pid_t spawn(const std::string& program, const std::vector<std::string>& args, int out_fd);
  // The tool has been reaped: its pid is no longer one of ours.
  void forget(pid_t pid);
  // Kills every child of this process that is no running tool and sits in
  // another session than this process (a tool's leftover), with whatever
  // it started, until none is left.
  void sweep();

 private:
  ToolRegistry() {
    // Orphans below us come to us, not to init, so they can be found.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  std::mutex mutex_;
  std::multiset<pid_t> running_;  // a reused pid may briefly appear twice
};

struct ProcessIds {
  pid_t pid, ppid, session;
};

// Every process's pid, parent and session, read from /proc.
std::vector<ProcessIds> all_processes() {
  std::vector<ProcessIds> out;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return out;
  while (const dirent* entry = readdir(proc)) {
    const char* name = entry->d_name;
    if (*name < '1' || *name > '9') continue;
    std::ifstream stat(std::string("/proc/") + name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name may hold spaces and parentheses: fields start after
    // the last ")".
    const size_t close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    if (std::sscanf(line.c_str() + close_paren + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp,
                    &session) != 4)
      continue;
    out.push_back({static_cast<pid_t>(std::atol(name)), static_cast<pid_t>(ppid),
                   static_cast<pid_t>(session)});
  }
  closedir(proc);
  return out;
}

void ToolRegistry::forget(pid_t pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = running_.find(pid);
  if (it != running_.end()) running_.erase(it);
}

void ToolRegistry::sweep() {
  std::lock_guard<std::mutex> lock(mutex_);
  const pid_t self = getpid();
  const pid_t own_session = getsid(0);
  // Each round kills the leftovers found; what they started comes to us and
  // is found in the next. A bound keeps a process that forks without end
  // from holding the lock for ever.
  for (int round = 0; round < 64; ++round) {
    std::vector<pid_t> leftovers;
    for (const ProcessIds& p : all_processes())
      if (p.ppid == self && p.session != own_session && running_.count(p.pid) == 0)
        leftovers.push_back(p.pid);
    if (leftovers.empty()) return;
    for (pid_t pid : leftovers) {
      kill(-pid, SIGKILL);  // its process group, when it leads one
      kill(pid, SIGKILL);
    }
    for (pid_t pid : leftovers) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

// Starts `program` found on PATH, leading a new session, with stdin and
// stderr on /dev/null and stdout into `out_fd`; no other descriptor of this
// process is inherited (a tool must not hold the server's sockets open),
// and the broken-pipe signal is back at its default. The pid, or -1.
pid_t spawn_tool(const std::string& program, const std::vector<std::string>& args, int out_fd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

pid_t ToolRegistry::spawn(const std::string& program, const std::vector<std::string>& args,
                          int out_fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  const pid_t pid = spawn_tool(program, args, out_fd);
  if (pid > 0) running_.insert(pid);
  return pid;
}

// The exit status once `pid` has ended (reaping it), nothing while it runs.
std::optional<int> reap_if_exited(pid_t pid) {
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == pid) return status;
  if (got < 0) return -1;  // not our child any more: counts as failed
  return std::nullopt;
}

// Kills the tool's whole process group and reaps the tool.
void kill_tool(pid_t pid) {
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Follows a started tool until its output has ended and it has exited, its
// deadline passes, or its group stops. The exit status, or nothing when the
// tool had to be killed.
std::optional<int> follow_tool(pid_t pid, int out_fd, Clock::time_point deadline,
                               const ToolGroup* group, Capture& capture) {
  // Readable once the tool has exited (Linux 5.3 and later); without it the
  // exit is polled for.
  Fd exit_fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  const int stop_fd = group != nullptr ? group->stop_fd() : -1;
  std::optional<int> status;
  ToolRegistry& registry = ToolRegistry::instance();
  for (;;) {
    if (!status) {
      status = reap_if_exited(pid);
      if (status) {
        // The tool is gone; what it left behind (which may hold its output
        // open) goes too.
        registry.forget(pid);
        registry.sweep();
      }
    }
    if (capture.ended && status) return status;
    if (group != nullptr && group->stopped()) break;
    int wait_ms = ms_left(deadline);
    if (wait_ms == 0) break;
    if (capture.ended && exit_fd.fd < 0) wait_ms = std::min(wait_ms, kExitPollMs);
    pollfd fds[3];
    nfds_t count = 0;
    if (!capture.ended) fds[count++] = {out_fd, POLLIN, 0};
    if (!status && exit_fd.fd >= 0) fds[count++] = {exit_fd.fd, POLLIN, 0};
    if (stop_fd >= 0) fds[count++] = {stop_fd, POLLIN, 0};
    const int ready = poll(fds, count, wait_ms);
    if (ready < 0 && errno != EINTR) break;
    if (!capture.ended && ready > 0 && fds[0].revents != 0) read_some(out_fd, capture);
  }
  if (!status) {
    kill_tool(pid);
    registry.forget(pid);
  }
  registry.sweep();
  return std::nullopt;
}

}  // namespace

ToolGroup::ToolGroup() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) == 0) {
    stop_read_fd_ = fds[0];
    stop_write_fd_ = fds[1];
  }
}

ToolGroup::~ToolGroup() {
  if (stop_read_fd_ >= 0) close(stop_read_fd_);
  if (stop_write_fd_ >= 0) close(stop_write_fd_);
}

void ToolGroup::stop() {
  if (stopped_.exchange(true)) return;
  // Closing the write end wakes every poll on the read end at once.
  if (stop_write_fd_ >= 0) close(stop_write_fd_);
  stop_write_fd_ = -1;
}

bool ToolGroup::stopped() const { return stopped_; }

std::optional<std::string> run_tool(const std::string& program,
                                    const std::vector<std::string>& args, double limit_seconds,
                                    ToolGroup* group) {
  if (group != nullptr && group->stopped()) return std::nullopt;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);
  // Clamped so that the conversion to clock ticks cannot overflow.
  const double limit = std::clamp(limit_seconds, 0.0, 86400.0);
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(limit));
  const pid_t pid = ToolRegistry::instance().spawn(program, args, write_end.fd);
  write_end.reset();
  if (pid < 0) return std::nullopt;

  Capture capture;
  const std::optional<int> status = follow_tool(pid, read_end.fd, deadline, group, capture);
  if (!status || capture.failed || capture.overflow) return std::nullopt;
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return sheet::decode_utf8_lossy(capture.text);
}

}  // namespace vexo::enrich
