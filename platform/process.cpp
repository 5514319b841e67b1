#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>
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

namespace {

[[noreturn]] void report_errno_and_exit(int report) {
  const int e = errno;
  (void)!write(report, &e, sizeof e);
  _exit(127);
}

// Child side of run_helper: async-signal-safe calls only (the parent may
// have other threads holding locks). Reports errno through the pipe.
[[noreturn]] void helper_child(const char* path, char* const* argv, int report, pid_t parent, uint64_t max_file_size,
                              unsigned fd_limit) {
  const auto fail = [report] { report_errno_and_exit(report); };
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int null = open("/dev/null", O_RDONLY);
  if (null < 0) fail();
  if (null != 0) {
    if (dup2(null, 0) < 0) fail();
    close(null);
  }
  if (max_file_size != 0) {
    const struct rlimit size = {max_file_size, max_file_size};
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) fail();
    const struct rlimit no_core = {0, 0};  // a helper stopped by the size limit leaves no core file
    setrlimit(RLIMIT_CORE, &no_core);
  }
  // Every inherited descriptor above 2 closes at exec (the report pipe
  // already does).
  if (close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    for (unsigned fd = 3; fd < fd_limit; ++fd) {
      if (static_cast<int>(fd) != report) close(static_cast<int>(fd));
    }
  }
  execve(path, argv, environ);
  report_errno_and_exit(report);
}

}  // namespace

HelperRun run_helper(const std::string& path, const std::vector<std::string>& argv, uint64_t max_file_size) {
  HelperRun r;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  struct rlimit files {};
  const unsigned fd_limit =
      getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY && files.rlim_cur < (1u << 20)
          ? static_cast<unsigned>(files.rlim_cur)
          : (1u << 20);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    r.start_error = errno;
    return r;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) helper_child(path.c_str(), args.data(), report[1], parent, max_file_size, fd_limit);
  const int fork_error = errno;
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    r.start_error = fork_error;
    return r;
  }
  int child_error = 0;
  ssize_t n;
  while ((n = read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (n > 0) {
    r.start_error = child_error;
    return r;
  }
  r.started = true;
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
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
