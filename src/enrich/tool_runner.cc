// Runs one sibling tool with a time limit that is never enforced by killing.
//
// The tool runs on a detached worker thread; the caller waits for its answer
// until the deadline and then walks away. Everything the worker touches after
// that lives in a shared_ptr it co-owns, so a late worker never writes into
// freed memory.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "enrich/enrich.h"
#include "sheet/text.h"

extern char** environ;

namespace vexo::enrich {
namespace {

// A tool printing more than this is misbehaving; its output is dropped
// rather than held in memory.
constexpr size_t kMaxToolOutput = size_t{64} << 20;

// The hand-over point between the waiting caller and the worker.
struct ToolOutcome {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<std::string> output;
};

// Owns a pipe's descriptors; closes what is still open on destruction.
struct Pipe {
  int read_fd = -1;
  int write_fd = -1;
  ~Pipe() {
    if (read_fd >= 0) close(read_fd);
    if (write_fd >= 0) close(write_fd);
  }
};

// Every byte from `fd` until end of file; nothing on a read error or when the
// output exceeds kMaxToolOutput (the pipe is still drained so the tool can
// finish).
std::optional<std::string> read_to_end(int fd) {
  std::string out;
  bool overflow = false;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > kMaxToolOutput) overflow = true;
    if (!overflow) out.append(buf, static_cast<size_t>(n));
  }
  if (overflow) return std::nullopt;
  return out;
}

// Starts `program` found on PATH with stdin and stderr on /dev/null and
// stdout into `out_fd`; no other descriptor of this process is inherited (a
// lingering tool must not hold the server's sockets open). The child's pid,
// or -1.
pid_t spawn_tool(const std::string& program, const std::vector<std::string>& args, int out_fd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Runs the tool to its end on the calling thread: its stdout decoded as
// UTF-8 (invalid sequences replaced) when it exits with status 0.
std::optional<std::string> run_to_end(const std::string& program,
                                      const std::vector<std::string>& args) {
  Pipe pipe;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  pipe.read_fd = fds[0];
  pipe.write_fd = fds[1];
  const pid_t pid = spawn_tool(program, args, pipe.write_fd);
  close(pipe.write_fd);
  pipe.write_fd = -1;
  if (pid < 0) return std::nullopt;

  std::optional<std::string> out = read_to_end(pipe.read_fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return sheet::decode_utf8_lossy(*out);
}

}  // namespace

std::optional<std::string> run_tool(const std::string& program,
                                    const std::vector<std::string>& args, double limit_seconds) {
  auto outcome = std::make_shared<ToolOutcome>();
  try {
    std::thread([outcome, program, args] {
      std::optional<std::string> output = run_to_end(program, args);
      std::lock_guard<std::mutex> lock(outcome->mutex);
      outcome->output = std::move(output);
      outcome->done = true;
      outcome->done_cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;  // no thread, no tool
  }

  // Clamped so that the conversion to clock ticks cannot overflow.
  const double limit = std::clamp(limit_seconds, 0.0, 86400.0);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(limit));
  std::unique_lock<std::mutex> lock(outcome->mutex);
  if (!outcome->done_cv.wait_until(lock, deadline, [&] { return outcome->done; }))
    return std::nullopt;
  return std::move(outcome->output);
}

}  // namespace vexo::enrich
