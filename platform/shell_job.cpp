#include "platform/shell_job.h"
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The living processes of the job: its group, the leader's descendants and
// the processes handed to this one with the job's marker, with their own
// descendants.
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
    if (job.count(p.pid) && p.state != 'Z' && p.state != 'X') out.push_back(p);
  }
  return out;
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

void shell_job_kill(pid_t pid) {
  if (pid <= 0) return;
  std::lock_guard<std::mutex> lock(s_jobs_mutex);
  const std::string marker = marker_of(pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Listed before anything is killed: a killed parent's children are handed
  // here at once and leave its tree. Again until none is left alive.
  std::unordered_set<pid_t> killed;
  for (;;) {
    kill(-pid, SIGKILL);
    const std::vector<ProcessEntry> living = job_processes(pid, marker);
    for (const ProcessEntry& p : living) kill(p.pid, SIGKILL);
    for (const ProcessEntry& p : living) {
      if (p.pid != pid) killed.insert(p.pid);
    }
    if (living.empty() || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The killed ones are handed here as their parents end: reaped, so none
  // stays a zombie of this process. Other children are never waited for.
  const auto reap_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (pid_t p : killed) {
    for (;;) {
      const pid_t r = waitpid(p, nullptr, WNOHANG);
      if (r == p) break;
      if (r < 0 && errno == EINTR) continue;
      char path[64];
      std::snprintf(path, sizeof path, "/proc/%ld", static_cast<long>(p));
      if (r < 0 && access(path, F_OK) != 0) break;  // gone: reaped by its own parent
      if (std::chrono::steady_clock::now() > reap_deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

void shell_job_end(pid_t pid) {
  if (pid <= 0) return;
  shell_job_kill(pid);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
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
