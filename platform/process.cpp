#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace platform {

ProcessResult run_process(const std::vector<std::string>& argv, bool capture, const std::string& cwd,
                          size_t max_output, bool capture_stderr) {
  ProcessResult r;
  if (argv.empty()) return r;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int out[2] = {-1, -1};
  if (capture && pipe2(out, O_CLOEXEC) != 0) return r;
  int ready[2];  // closed by exec; a byte means exec failed
  if (pipe2(ready, O_CLOEXEC) != 0) {
    if (capture) {
      close(out[0]);
      close(out[1]);
    }
    return r;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, 0);
    if (capture) {
      dup2(out[1], 1);
      if (capture_stderr) dup2(out[1], 2);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
      const char fail = 1;
      (void)!write(ready[1], &fail, 1);
      _exit(127);
    }
    execvp(args[0], args.data());
    const char fail = 1;
    (void)!write(ready[1], &fail, 1);
    _exit(127);
  }
  close(ready[1]);
  if (capture) close(out[1]);
  if (pid < 0) {
    close(ready[0]);
    if (capture) close(out[0]);
    return r;
  }
  char failed = 0;
  ssize_t n;
  while ((n = read(ready[0], &failed, 1)) < 0 && errno == EINTR) {
  }
  close(ready[0]);
  r.started = n == 0;
  if (capture) {
    char buf[4096];
    while ((n = read(out[0], buf, sizeof buf)) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (r.output.size() < max_output) r.output.append(buf, std::min<size_t>(static_cast<size_t>(n), max_output - r.output.size()));
    }
    close(out[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.exit_code = 128 + WTERMSIG(status);
  return r;
}

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string::npos) return "";
  std::string all = path;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) {
      const std::string candidate = all.substr(start, end - start) + "/" + name;
      struct stat st;
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return "";
}

}  // namespace platform
