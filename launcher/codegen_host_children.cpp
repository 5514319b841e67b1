#include "launcher/codegen_host_children.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "launcher/codegen_host_state.h"
#include "platform/psx_log.h"
#include "platform/shell_job.h"

namespace PSXBrenmark {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStopGraceMs = 2000;
constexpr int kCaptureTimeoutMs = 8000;

// Running children (each leads its group). A leader stays unreaped while it
// is listed, so a listed pid always names our child's group. A stop holds the
// leaders it signalled unreaped until its grace period is over: a leader that
// dies on SIGTERM keeps its group's id reserved for the SIGKILL that follows.
std::mutex s_lock;
std::condition_variable s_released;
std::vector<pid_t> s_running;
std::vector<pid_t> s_held;
bool s_stopped;
std::atomic<int> s_capture_timeout_ms{kCaptureTimeoutMs};

// A stop also wakes every pump reading a child's output: the eventfd stays
// readable from the stop on, and a pump reads on only until the stop's grace
// ends (s_stop_grace_end, under s_lock). A process that left its group
// cannot hold a stopped job's pipe open any longer than that.
int s_stop_event = -1;
Clock::time_point s_stop_grace_end;

int stop_event() {
  std::lock_guard<std::mutex> lock(s_lock);
  if (s_stop_event < 0) s_stop_event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return s_stop_event;
}

int ms_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

enum class Pump { kEnded, kTimedOut, kAbandoned };

// Reads the pipe until it ends, the reader declines, the deadline passes or
// the grace of a stop ends.
Pump pump_output(int fd, const std::function<bool(const char*, size_t)>& sink, bool timed,
                 Clock::time_point deadline) {
  char buf[512];
  const int stop = stop_event();
  bool stopping = false;
  Clock::time_point grace_end;
  for (;;) {
    // The wait ends at the job's deadline or, once a stop began, at the end
    // of its grace when that comes first.
    const bool grace_first = stopping && (!timed || grace_end < deadline);
    const int wait = timed || stopping ? ms_left(grace_first ? grace_end : deadline) : -1;
    struct pollfd p[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    const int ready = poll(p, stopping || stop < 0 ? 1 : 2, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Pump::kEnded;
    }
    if (ready == 0) return grace_first ? Pump::kAbandoned : Pump::kTimedOut;
    if (!stopping && (p[1].revents & POLLIN)) {
      std::lock_guard<std::mutex> lock(s_lock);
      stopping = true;
      grace_end = s_stop_grace_end;
    }
    if (!p[0].revents) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Pump::kEnded;
    }
    if (n == 0 || !sink(buf, static_cast<size_t>(n))) return Pump::kEnded;
  }
}

// A stopped job's pipe given up while others still hold it: they left the
// job's group, and the log names them.
void note_escaped(int fd, pid_t leader) {
  const std::vector<platform::ProcessEntry> all = platform::list_processes();
  for (pid_t pid : platform::pipe_holders(fd)) {
    const auto entry =
        std::find_if(all.begin(), all.end(), [pid](const platform::ProcessEntry& e) { return e.pid == pid; });
    if (entry != all.end() && entry->pgrp == leader) continue;  // still in the group: the stop's SIGKILL ends it
    std::fprintf(stderr,
                 PSX_LOG_CODEGEN "stopped job %d: process %d left its group holding the job's output open; "
                                 "the output is no longer read\n",
                 static_cast<int>(leader), static_cast<int>(pid));
  }
}

// The spec's environment with its overrides (empty when the child simply
// inherits this process's).
std::vector<std::string> child_environment(const HostChildSpec& spec) {
  if (!spec.host_env && spec.env_overrides.empty()) return {};
  std::vector<std::string> env = spec.host_env ? host_env_snapshot() : platform::environment_with({});
  for (const std::string& o : spec.env_overrides) {
    const size_t eq = o.find('=');
    if (eq == std::string::npos) continue;
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string& e) { return e.size() > eq && e.compare(0, eq + 1, o, 0, eq + 1) == 0; }),
              env.end());
    env.push_back(o);
  }
  return env;
}

}  // namespace

bool host_child_run(const HostChildSpec& spec, HostChildResult* result) {
  HostChildResult r;
  const std::vector<std::string> env = child_environment(spec);
  platform::ChildSpec cs;
  cs.argv = spec.argv;
  cs.env = spec.host_env || !spec.env_overrides.empty() ? &env : nullptr;
  cs.cwd = spec.cwd;
  cs.stdin_fd = spec.stdin_fd;
  cs.stdout_fd = spec.stdout_fd;
  cs.stderr_fd = spec.stderr_fd;
  cs.own_group = true;
  cs.die_with_thread = !spec.detached;
  cs.new_session = spec.detached;
  cs.max_file_size = spec.max_file_size;
  int out[2] = {-1, -1};
  if (spec.on_output) {
    if (pipe2(out, O_CLOEXEC) != 0) {
      r.no_process = true;
      r.no_pipe = true;
      r.error = errno;
      *result = r;
      return false;
    }
    cs.stdout_fd = out[1];
    if (spec.merge_stderr) cs.stderr_fd = out[1];
  }
  platform::ChildStart start;
  {
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_stopped && !spec.detached) {
      start.error = ECANCELED;
    } else {
      start = platform::spawn_child(cs);
      if (start.pid > 0 && !spec.detached) s_running.push_back(start.pid);
    }
  }
  if (out[1] >= 0) close(out[1]);
  if (start.pid <= 0) {
    if (out[0] >= 0) close(out[0]);
    r.no_process = !start.exec_failed;
    r.error = start.error;
    *result = r;
    return false;
  }
  r.started = true;
  r.pid = start.pid;
  if (spec.detached) {
    if (out[0] >= 0) close(out[0]);
    *result = r;
    return true;
  }

  const bool timed = spec.timeout_ms >= 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timed ? spec.timeout_ms : 0);
  bool in_time = true;
  if (out[0] >= 0) {
    const Pump pumped = pump_output(out[0], spec.on_output, timed, deadline);
    in_time = pumped != Pump::kTimedOut;
    if (pumped == Pump::kAbandoned) note_escaped(out[0], start.pid);
    close(out[0]);
  }
  int status = 1;  // when the status cannot be read
  if (!in_time || !platform::child_wait(start.pid, timed ? ms_left(deadline) : -1, &status)) {
    if (timed) {
      r.timed_out = true;
      platform::child_group_signal(start.pid, SIGKILL);
      if (!platform::child_wait(start.pid, -1, &status)) status = 1;
    }
  }
  {
    std::unique_lock<std::mutex> lock(s_lock);
    s_released.wait(lock, [&] { return std::find(s_held.begin(), s_held.end(), start.pid) == s_held.end(); });
    s_running.erase(std::remove(s_running.begin(), s_running.end(), start.pid), s_running.end());
  }
  platform::child_reap(start.pid);
  r.exit_code = status;
  *result = r;
  return true;
}

}  // namespace PSXBrenmark

using PSXBrenmark::HostChildResult;
using PSXBrenmark::HostChildSpec;

namespace {

std::vector<std::string> argv_of(const char* const* argv) {
  std::vector<std::string> v;
  for (; argv && *argv; ++argv) v.emplace_back(*argv);
  return v;
}

}  // namespace

extern "C" int run_cmdline_wait(const char* const* argv, int* exit_code) {
  HostChildSpec spec;
  spec.argv = argv_of(argv);
  spec.stdin_fd = platform::kChildInherit;
  HostChildResult r;
  if (!PSXBrenmark::host_child_run(spec, &r)) return 0;
  if (exit_code) *exit_code = r.exit_code;
  return 1;
}

extern "C" int capture_cmd_first_line(const char* const* argv, char* out) {
  constexpr size_t kCap = 1100;
  out[0] = 0;
  std::string line;
  HostChildSpec spec;
  spec.argv = argv_of(argv);
  spec.stdin_fd = platform::kChildInherit;
  spec.timeout_ms = PSXBrenmark::s_capture_timeout_ms.load();
  spec.on_output = [&line](const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == '\n') return false;
      if (data[i] != '\r' && line.size() < kCap - 1) line += data[i];
    }
    return true;
  };
  HostChildResult r;
  PSXBrenmark::host_child_run(spec, &r);
  if (line.empty()) return 0;
  std::memcpy(out, line.c_str(), line.size() + 1);
  return 1;
}

extern "C" void host_stop_children(void) {
  using namespace PSXBrenmark;
  std::vector<pid_t> pids;
  const int event = stop_event();
  {
    std::lock_guard<std::mutex> lock(s_lock);
    s_stopped = true;
    s_stop_grace_end = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
    if (event >= 0) eventfd_write(event, 1);
    pids = s_running;
    s_held.insert(s_held.end(), pids.begin(), pids.end());
    for (pid_t pid : pids) platform::child_group_signal(pid, SIGTERM);
  }
  // Every signalled group, not only its leader, gets the grace period; what
  // is left of any of them then is killed.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
  while (std::any_of(pids.begin(), pids.end(), platform::child_group_alive)) {
    if (Clock::now() >= deadline) {
      for (pid_t pid : pids) platform::child_group_signal(pid, SIGKILL);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard<std::mutex> lock(s_lock);
    for (pid_t pid : pids) s_held.erase(std::find(s_held.begin(), s_held.end(), pid));
  }
  s_released.notify_all();
}

extern "C" void codegen_host_set_capture_timeout_for_tests(int ms) {
  PSXBrenmark::s_capture_timeout_ms.store(ms > 0 ? ms : PSXBrenmark::kCaptureTimeoutMs);
}

extern "C" void codegen_host_children_reset_for_tests(void) {
  std::lock_guard<std::mutex> lock(PSXBrenmark::s_lock);
  PSXBrenmark::s_stopped = false;
  eventfd_t drained;
  if (PSXBrenmark::s_stop_event >= 0) eventfd_read(PSXBrenmark::s_stop_event, &drained);
}
