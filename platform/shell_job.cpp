#include "platform/shell_job.h"
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>

extern char** environ;

namespace platform {

namespace {

constexpr const char* kMarkerName = "PSX_SHELL_JOB=";
// How long killed processes may take to die: only one that cannot (stuck in
// the kernel) makes the wait end early.
constexpr int kKillPatienceSeconds = 30;

// The marker of every job not yet ended, by leader.
struct JobMarker {
  pid_t leader;
  std::string marker;
};
std::mutex& s_jobs_mutex = *new std::mutex;
std::vector<JobMarker>& s_jobs = *new std::vector<JobMarker>;
uint64_t s_job_sequence = 0;

// True when the process's environment holds the marker entry.
bool carries_marker(pid_t pid, const std::string& marker) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/environ", static_cast<long>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string env;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 && env.size() < (1u << 20)) env.append(buf, static_cast<size_t>(n));
  close(fd);
  for (size_t at = 0; at < env.size();) {
    const size_t end = env.find('\0', at);
    if (env.compare(at, (end == std::string::npos ? env.size() : end) - at, marker) == 0) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

// The processes of the job, zombies included: its group, the leader's
// descendants and the processes handed to this one with the job's marker,
// with their own descendants.
std::vector<ProcessEntry> job_processes(pid_t leader, const std::string& marker) {
  const std::vector<ProcessEntry> all = list_processes();
  const pid_t self = getpid();
  std::unordered_set<pid_t> job;
  for (const ProcessEntry& p : all) {
    if (p.pid == leader || p.pgrp == leader ||
        (p.ppid == self && !marker.empty() && p.state != 'Z' && carries_marker(p.pid, marker))) {
      job.insert(p.pid);
    }
  }
  for (bool grew = true; grew;) {
    grew = false;
    for (const ProcessEntry& p : all) {
      if (job.count(p.ppid) && job.insert(p.pid).second) grew = true;
    }
  }
  std::vector<ProcessEntry> out;
  for (const ProcessEntry& p : all) {
    if (job.count(p.pid)) out.push_back(p);
  }
  return out;
}

bool dead(const ProcessEntry& p) { return p.state == 'Z' || p.state == 'X'; }

// Reaps pid when it is an exited child of this process. True once it is
// gone (reaped here, or by a parent of its own).
bool reaped(pid_t pid) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  // Exits only: a stopped (or traced) process is not reaped.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) == 0) {
    if (info.si_pid == pid) return true;
  } else if (errno == EINTR) {
    return false;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld", static_cast<long>(pid));
  return access(path, F_OK) != 0;
}

void report_left(pid_t leader, const char* what, const std::vector<pid_t>& left) {
  std::string pids;
  for (pid_t p : left) pids += " " + std::to_string(p);
  std::fprintf(stderr, "shell job %ld: %zu processes %s %d s after being killed:%s\n", static_cast<long>(leader),
               left.size(), what, kKillPatienceSeconds, pids.c_str());
}

std::string marker_of(pid_t leader) {
  for (const JobMarker& j : s_jobs) {
    if (j.leader == leader) return j.marker;
  }
  return "";
}

}  // namespace

bool shell_job_start(const std::string& command, const std::string& cwd,
                     const std::vector<std::string>& env, int nice, ShellJob* job,
                     std::string* error) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    if (error) *error = std::string("pipe2: ") + std::strerror(errno);
    return false;
  }
  // Everything the child needs is built before fork: after it, only
  // async-signal-safe calls.
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  std::string marker;
  {
    std::lock_guard<std::mutex> lock(s_jobs_mutex);
    marker = kMarkerName + std::to_string(getpid()) + "." + std::to_string(++s_job_sequence);
  }
  std::vector<const char*> envp;
  envp.reserve(env.size() + 2);
  for (const std::string& e : env) {
    if (e.compare(0, std::strlen(kMarkerName), kMarkerName) != 0) envp.push_back(e.c_str());
  }
  envp.push_back(marker.c_str());
  envp.push_back(nullptr);
  // Processes of the job that leave its tree are handed here, not to init.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const char* dir = cwd.empty() ? nullptr : cwd.c_str();
  const pid_t parent = getpid();

  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    setpriority(PRIO_PROCESS, 0, nice);
    int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(pipe_fds[1], 1) < 0 || dup2(pipe_fds[1], 2) < 0) _exit(127);
    if (dir && chdir(dir) != 0) _exit(127);
    execve("/bin/sh", const_cast<char* const*>(argv), const_cast<char* const*>(envp.data()));
    _exit(127);
  }
  close(pipe_fds[1]);
  if (pid < 0) {
    close(pipe_fds[0]);
    if (error) *error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  setpgid(pid, pid);  // also from here, so the group exists before anyone kills it
  {
    std::lock_guard<std::mutex> lock(s_jobs_mutex);
    s_jobs.push_back({pid, marker});
  }
  job->pid = pid;
  job->output = pipe_fds[0];
  return true;
}

int shell_job_wait_exit(pid_t pid) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return -1;
  }
  if (info.si_code == CLD_EXITED) return info.si_status;
  return 128 + info.si_status;
}

bool shell_job_leader_ended(pid_t pid) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == pid;
}

bool shell_job_kill(pid_t pid) {
  if (pid <= 0) return true;
  std::lock_guard<std::mutex> lock(s_jobs_mutex);
  const std::string marker = marker_of(pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kKillPatienceSeconds);
  // Listed before they are killed: a killed parent's children are handed
  // here at once and leave its tree. Again until none is left alive, however
  // late a loaded machine lets the killed ones run their exit.
  std::unordered_set<pid_t> members;  // all but the leader, to be reaped
  std::vector<pid_t> alive;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const std::vector<ProcessEntry> job = job_processes(pid, marker);
    kill(-pid, SIGKILL);
    alive.clear();
    for (const ProcessEntry& p : job) {
      if (p.pid != pid) members.insert(p.pid);
      if (dead(p)) continue;
      kill(p.pid, SIGKILL);
      alive.push_back(p.pid);
    }
    if (alive.empty()) break;
    if (std::chrono::steady_clock::now() > deadline) {
      report_left(pid, "still alive", alive);
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(16));
  }
  // The dead ones were handed here as their parents ended: reaped, so none
  // stays a zombie of this process. Other children are never waited for.
  std::vector<pid_t> unreaped(members.begin(), members.end());
  while (!unreaped.empty()) {
    unreaped.erase(std::remove_if(unreaped.begin(), unreaped.end(), reaped), unreaped.end());
    if (unreaped.empty() || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!unreaped.empty() && alive.empty()) report_left(pid, "not reaped", unreaped);
  return alive.empty();
}

void shell_job_end(pid_t pid) {
  if (pid <= 0) return;
  // A leader that could not be killed is not waited for: shut-down goes on.
  const int wait = shell_job_kill(pid) || shell_job_leader_ended(pid) ? 0 : WNOHANG;
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | wait) != 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> lock(s_jobs_mutex);
  for (size_t i = 0; i < s_jobs.size(); ++i) {
    if (s_jobs[i].leader == pid) {
      s_jobs.erase(s_jobs.begin() + static_cast<long>(i));
      break;
    }
  }
}

std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    size_t name_len = eq ? static_cast<size_t>(eq - *e) : std::strlen(*e);
    bool replaced = false;
    for (const std::string& o : overrides) {
      if (o.size() > name_len && o.compare(0, name_len, *e, name_len) == 0 && o[name_len] == '=') {
        replaced = true;
        break;
      }
    }
    if (!replaced) out.emplace_back(*e);
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

}  // namespace platform
