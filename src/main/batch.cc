#include "main/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <optional>
#include <system_error>

#include "main/commands.h"
#include "main/paths.h"
#include "main/run_modes.h"
#include "sheet/json.h"

namespace vexo::cli {

namespace {

// One forked render in flight: its process and the pipe its standard output
// goes to.
struct Worker {
  pid_t pid = -1;
  int pipe_fd = -1;
  size_t job = 0;
  std::string output;
};

struct Tally {
  size_t done = 0, failed = 0;
};

unsigned cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

void write_out(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The body of a worker process: the one-file render, its lines (or its JSON
// report) on standard output, which is the pipe. Never returns.
[[noreturn]] void render_in_worker(const BatchJob& job, const RenderArgs& args) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(job.out).parent_path(), ec);
  const DesignOptions design{args.sheet, args.allow_dirs};
  Status status;
  if (args.json) {
    RunReport report;
    report.command = "render";
    report.file = job.file;
    status = run_with_json_report(report, [&](RunReport* r) {
      return cmd_render(job.file, job.out, args.meta, args.drawing, design, r);
    });
  } else {
    try {
      status = cmd_render(job.file, job.out, args.meta, args.drawing, design);
    } catch (const std::exception& e) {
      status = Error(e.what());
    }
    if (!status.ok()) write_out(stdout, "ERROR: " + status.error() + "\n");
  }
  std::fflush(stdout);
  ::_exit(status.ok() ? 0 : 1);
}

// The report of a file that was never rendered, or whose worker died.
std::string failure_text(const BatchJob& job, const std::string& message, bool json) {
  if (!json) return "ERROR: " + message + "\n";
  RunReport report;
  report.command = "render";
  report.file = job.file;
  report.error = message;
  return report_json(report) + "\n";
}

std::string death_message(const BatchJob& job, int wait_status) {
  std::string how = WIFSIGNALED(wait_status)
                        ? std::string("killed by signal ") + std::to_string(WTERMSIG(wait_status)) +
                              " (" + strsignal(WTERMSIG(wait_status)) + ")"
                        : "ended without a report";
  return "render " + display_path(job.file) + ": " + how;
}

// A progress line on standard error, redrawn in place; only on a terminal.
class Progress {
 public:
  Progress(size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1) {}
  void clear() {
    if (shown_) write_out(stderr, "\r\033[K");
  }
  void draw(const Tally& tally) {
    if (!shown_) return;
    write_out(stderr, "\r\033[K[" + std::to_string(tally.done) + "/" + std::to_string(total_) +
                          "] done, " + std::to_string(tally.failed) + " failed");
  }

 private:
  size_t total_;
  bool shown_;
};

// Starts the render of `jobs[index]` in a new process. Returns false (and
// leaves `worker` unused) when no process or pipe can be made.
bool start_worker(const std::vector<BatchJob>& jobs, size_t index, const RenderArgs& args,
                  Worker& worker) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    render_in_worker(jobs[index], args);
  }
  ::close(fds[1]);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  worker = Worker{pid, fds[0], index, {}};
  return true;
}

// Reads what is there; true at the end of the worker's output.
bool drain(Worker& worker) {
  char chunk[1 << 14];
  for (;;) {
    const ssize_t n = ::read(worker.pipe_fd, chunk, sizeof chunk);
    if (n > 0) {
      worker.output.append(chunk, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < sizeof chunk) return false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return false;
    return true;  // end of output, or a broken pipe: the worker is done either way
  }
}

// Collects a finished worker: its exit status decides the file's outcome.
std::string finish(Worker& worker, const std::vector<BatchJob>& jobs, bool json, Tally& tally) {
  ::close(worker.pipe_fd);
  int wait_status = 0;
  while (::waitpid(worker.pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  ++tally.done;
  const bool exited = WIFEXITED(wait_status);
  if (exited && WEXITSTATUS(wait_status) == 0) return worker.output;
  ++tally.failed;
  if (exited && WEXITSTATUS(wait_status) == 1 && !worker.output.empty()) return worker.output;
  // Killed, or ended without its report: what it printed, then why.
  const BatchJob& job = jobs[worker.job];
  std::string text = json ? std::string() : worker.output;
  return text + failure_text(job, death_message(job, wait_status), json);
}

// Larger files first: the longest renders start early instead of holding
// up the end of the run.
std::vector<size_t> largest_first(const std::vector<BatchJob>& jobs) {
  std::vector<size_t> order(jobs.size());
  std::iota(order.begin(), order.end(), 0);
  std::vector<off_t> sizes(jobs.size(), 0);
  for (size_t i = 0; i < jobs.size(); ++i) {
    struct stat st{};
    if (::stat(jobs[i].file.c_str(), &st) == 0) sizes[i] = st.st_size;
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  return order;
}

// Runs every job with at most `parallel` workers, printing each file's
// block as it finishes.
Tally run_jobs(const std::vector<BatchJob>& jobs, const RenderArgs& args, unsigned parallel) {
  Tally tally;
  Progress progress(jobs.size());
  const std::vector<size_t> order = largest_first(jobs);
  std::vector<Worker> running;
  size_t next = 0;
  auto report = [&](const std::string& text) {
    progress.clear();
    write_out(stdout, text);
    progress.draw(tally);
  };
  while (next < order.size() || !running.empty()) {
    while (next < order.size() && running.size() < parallel) {
      const BatchJob& job = jobs[order[next]];
      Worker worker;
      if (!job.conflict.empty()) {
        ++tally.done;
        ++tally.failed;
        report(failure_text(job, job.conflict, args.json));
      } else if (start_worker(jobs, order[next], args, worker)) {
        running.push_back(std::move(worker));
      } else if (running.empty()) {
        ++tally.done;
        ++tally.failed;
        report(failure_text(job, "render " + display_path(job.file) + ": " +
                                     system_error_text(errno), args.json));
      } else {
        break;  // no process to be had now: wait for one to end
      }
      ++next;
    }
    if (running.empty()) continue;
    std::vector<pollfd> fds;
    for (const Worker& w : running) fds.push_back({w.pipe_fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    for (size_t i = running.size(); i-- > 0;) {
      if (fds[i].revents == 0 || !drain(running[i])) continue;
      report(finish(running[i], jobs, args.json, tally));
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  progress.clear();
  return tally;
}

// The batch's last line with --json: the counts, and `error` (null, or the
// message an ERROR: line would carry).
std::string summary_json(const Tally& tally, unsigned parallel, double ms,
                         const std::optional<std::string>& error) {
  std::string out = "{\"command\":\"render\",\"ok\":";
  out += error ? "false" : "true";
  out += ",\"files\":" + std::to_string(tally.done);
  out += ",\"rendered\":" + std::to_string(tally.done - tally.failed);
  out += ",\"failed\":" + std::to_string(tally.failed);
  out += ",\"jobs\":" + std::to_string(parallel);
  out += ",\"timing_ms\":{\"total\":";
  sheet::append_json_number(out, static_cast<double>(static_cast<int64_t>(ms * 1000 + 0.5)) / 1000);
  out += "},\"error\":";
  if (error) {
    sheet::append_json_string(out, *error);
  } else {
    out += "null";
  }
  out += "}\n";
  return out;
}

// What goes wrong before any file is rendered: the outputs' folder, the
// inputs' folders.
Result<std::vector<BatchJob>> planned_jobs(const RenderArgs& args) {
  struct stat st{};
  if (::stat(args.out.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    return Error("--out " + display_path(args.out) +
                 " must be a directory when rendering several files");
  Result<std::vector<BatchJob>> jobs = plan_batch(args.files, args.out);
  if (jobs && jobs->empty()) return Error("no schematic found in the given files and directories");
  return jobs;
}

// The outcome as the entry point reports it: the summary line, or the
// error it prints (with --json, the summary object carries it instead).
Status finish_batch(const RenderArgs& args, const Tally& tally, unsigned parallel, double ms,
                    std::optional<std::string> error) {
  if (!error && tally.failed > 0)
    error = std::to_string(tally.failed) + " of " + std::to_string(tally.done) +
            " files failed (" + std::to_string(tally.done - tally.failed) + " rendered)";
  if (args.json) {
    write_out(stdout, summary_json(tally, parallel, ms, error));
    return error ? Status(already_reported()) : Status::Ok();
  }
  if (error) return Error(*error);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", ms / 1000);
  write_out(stdout, "OK: rendered " + std::to_string(tally.done) + " of " +
                        std::to_string(tally.done) + " files (" + seconds + " s, " +
                        std::to_string(parallel) + " jobs)\n");
  return Status::Ok();
}

}  // namespace

Status cmd_render_batch(const RenderArgs& args) {
  const auto start = std::chrono::steady_clock::now();
  Result<std::vector<BatchJob>> jobs = planned_jobs(args);
  if (!jobs) return finish_batch(args, Tally{}, 0, milliseconds_since(start), jobs.error());
  const unsigned parallel = std::max(1u, std::min<unsigned>(args.jobs ? args.jobs : cores(),
                                                            static_cast<unsigned>(jobs->size())));
  const Tally tally = run_jobs(*jobs, args, parallel);
  return finish_batch(args, tally, parallel, milliseconds_since(start), std::nullopt);
}

}  // namespace vexo::cli
