#include "platform/shell_job.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {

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
  std::vector<const char*> envp;
  envp.reserve(env.size() + 1);
  for (const std::string& e : env) envp.push_back(e.c_str());
  envp.push_back(nullptr);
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

void shell_job_kill(pid_t pid) {
  if (pid > 0) kill(-pid, SIGKILL);
}

void shell_job_end(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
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
