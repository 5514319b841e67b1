/*
 * Starts child processes, waits for them and inspects processes through /proc. Both launchers fork
 * and learn the outcome of exec from a close-on-exec pipe: end of file means the write end closed,
 * as a successful exec does, and data means a failure. run_process and run_helper also wait for
 * the child and collect it. A caller of spawn_child does that itself: child_wait only observes the
 * exit, so child_reap must follow to release the pid. The group functions act on the process group
 * that spawn_child can create.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {

// Blocks until the child ends. With capture on, it reads until the write ends of the output pipe
// are closed, so a grandchild that keeps stdout open delays the return too. When a pipe or fork
// fails, the result is returned as initialised.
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
  // Taken before fork so the child can tell whether its parent died before prctl took effect; in
  // that case no death signal would come.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, 0);
    if (capture) {
      // The copy made by dup2 does not carry close-on-exec, so it survives exec while the pipe's
      // own descriptors close.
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
  // The parent must drop its write ends, or the reads below would never see end of file.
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
      // Output past the limit is still read and dropped, so the child does not block on a full
      // pipe. With max_output 5000, two reads of 4096 bytes append 4096 and then 904.
      if (r.output.size() < max_output) r.output.append(buf, std::min<size_t>(static_cast<size_t>(n), max_output - r.output.size()));
    }
    close(out[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is reported as in a shell: SIGKILL, number 9, gives 137.
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.exit_code = 128 + WTERMSIG(status);
  return r;
}

namespace {

[[noreturn]] void report_errno_and_exit(int report) {
  // errno is saved first because the write may change it.
  const int e = errno;
  (void)!write(report, &e, sizeof e);
  _exit(127);
}

}  // namespace

HelperRun run_helper(const std::string& path, const std::vector<std::string>& argv, uint64_t max_file_size) {
  HelperRun r;
  ChildSpec spec;
  spec.program = path;
  spec.argv = argv;
  // The helper stays in the caller's process group, so a signal sent to that group reaches it as
  // well.
  spec.own_group = false;
  spec.max_file_size = max_file_size;
  const ChildStart start = spawn_child(spec);
  if (start.pid < 0) {
    r.start_error = start.error;
    return r;
  }
  r.started = true;
  int status = 0;
  while (waitpid(start.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  return path ? find_on_path_in(name, path) : "";
}

std::string find_on_path_in(const std::string& name, const std::string& all) {
  if (name.empty() || name.find('/') != std::string::npos) return "";
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    // Empty elements are skipped, not taken as the working folder: "/bin::/usr/bin" searches two
    // folders.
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

namespace {

// PATH of an environment list, or this process's.
std::string path_of(const std::vector<std::string>* env) {
  if (!env) {
    const char* path = std::getenv("PATH");
    return path ? path : "";
  }
  for (const std::string& e : *env) {
    if (e.compare(0, 5, "PATH=") == 0) return e.substr(5);
  }
  return "";
}

// Makes descriptor `from` (a descriptor of the parent, or a choice) the
// child's descriptor `to`. Async-signal-safe.
bool child_stream(int from, int to) {
  if (from == kChildInherit) return true;
  if (from == kChildNull) {
    const int null = open("/dev/null", to == 0 ? O_RDONLY : O_WRONLY);
    if (null < 0) return false;
    // If the child had no descriptor `to`, open may return that very number; closing it then would
    // undo the work.
    if (null == to) return true;
    const bool ok = dup2(null, to) == to;
    close(null);
    return ok;
  }
  // dup2 of a descriptor onto itself leaves its close-on-exec flag set, so the flag is cleared
  // directly.
  if (from == to) return fcntl(to, F_SETFD, 0) == 0;  // keep it across exec
  return dup2(from, to) == to;
}

// Child side of spawn_child: async-signal-safe calls only (the parent may
// have other threads holding locks). Reports errno through the pipe.
[[noreturn]] void spawn_child_body(const ChildSpec& spec, const char* program, char* const* argv, char* const* envp,
                                   int report, pid_t parent, unsigned fd_limit) {
  const auto fail = [report] { report_errno_and_exit(report); };
  // setsid also makes the child leader of a new group, so own_group has nothing to add here.
  if (spec.new_session) {
    if (setsid() < 0) fail();
  } else if (spec.own_group) {
    setpgid(0, 0);
  }
  if (spec.die_with_thread) {
    // Linux sends this signal when the thread that forked ends, even if the rest of the process
    // lives on. The parent check covers a death before the call.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
  }
  // The signal mask survives exec, so signals blocked in the parent would stay blocked in the new
  // program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, nullptr);  // an ignored signal would stay ignored across exec
  sigaction(SIGXFSZ, &dfl, nullptr);  // the size limit below ends the child
  // The streams are set in the order 0, 1, 2. A stderr_fd of 1 therefore means the child's new
  // stdout, not the parent's.
  if (!child_stream(spec.stdin_fd, 0) || !child_stream(spec.stdout_fd, 1) || !child_stream(spec.stderr_fd, 2)) fail();
  if (!spec.cwd.empty() && chdir(spec.cwd.c_str()) != 0) fail();
  if (spec.max_file_size != 0) {
    const struct rlimit size = {spec.max_file_size, spec.max_file_size};
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) fail();
    const struct rlimit no_core = {0, 0};  // a child stopped by the size limit leaves no core file
    setrlimit(RLIMIT_CORE, &no_core);
  }
  // Every inherited descriptor above 2 closes at exec (the report pipe
  // already does).
  if (close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    // Without close_range the descriptors are closed one by one, at once. The report pipe is
    // spared so that a failed exec can still be told to the parent.
    for (unsigned fd = 3; fd < fd_limit; ++fd) {
      if (static_cast<int>(fd) != report) close(static_cast<int>(fd));
    }
  }
  execve(program, argv, envp);
  report_errno_and_exit(report);
}

int exit_status_of(const siginfo_t& info) {
  // si_status holds the exit code after a normal exit and the signal number otherwise.
  return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

}  // namespace

ChildStart spawn_child(const ChildSpec& spec) {
  ChildStart r;
  // An explicit program is used as given. Only a bare argv[0] is searched for, on the PATH the
  // child itself will receive.
  std::string program = spec.program.empty() && !spec.argv.empty() ? spec.argv[0] : spec.program;
  if (program.empty()) {
    r.error = ENOENT;
    r.exec_failed = true;
    return r;
  }
  // Everything the child needs is built before fork.
  if (spec.program.empty() && program.find('/') == std::string::npos) {
    program = find_on_path_in(program, path_of(spec.env));
    if (program.empty()) {
      r.error = ENOENT;
      r.exec_failed = true;
      return r;
    }
  }
  std::vector<char*> args;
  // The pointers refer to strings owned by spec, which the child sees in its own copy of memory
  // until exec.
  for (const std::string& a : spec.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envs;
  if (spec.env) {
    for (const std::string& e : *spec.env) envs.push_back(const_cast<char*>(e.c_str()));
    envs.push_back(nullptr);
  }
  char* const* envp = spec.env ? envs.data() : environ;
  struct rlimit files {};
  // Bounds the fallback close loop: an unlimited, unreadable or larger limit becomes 1048576.
  const unsigned fd_limit =
      getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY && files.rlim_cur < (1u << 20)
          ? static_cast<unsigned>(files.rlim_cur)
          : (1u << 20);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    r.error = errno;
    return r;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) spawn_child_body(spec, program.c_str(), args.data(), envp, report[1], parent, fd_limit);
  // Saved before close can overwrite it.
  const int fork_error = errno;
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    r.error = fork_error;
    return r;
  }
  // Also from here, so the group exists before anyone signals it (a new
  // session makes its own: a group made first would refuse setsid).
  if (spec.own_group && !spec.new_session) setpgid(pid, pid);
  int child_error = 0;
  ssize_t n;
  while ((n = read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n > 0) {
    // The child has already left through _exit, so it is collected here and the caller gets no pid
    // to wait for.
    child_reap(pid);
    r.error = child_error;
    r.exec_failed = true;
    return r;
  }
  r.pid = pid;
  return r;
}

// WNOWAIT leaves the ended child uncollected, so its pid cannot be reused before child_reap. A
// negative timeout waits without limit, and zero checks once. False means the time ran out or
// waitid failed.
bool child_wait(pid_t pid, int timeout_ms, int* status) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  if (timeout_ms < 0) {
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
      if (errno != EINTR) return false;
    }
    if (status) *status = exit_status_of(info);
    return true;
  }
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t deadline = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + timeout_ms;
  // A pidfd becomes readable when the process ends, which lets poll sleep until then. If it cannot
  // be opened, the loop checks in short steps instead.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    // With WNOHANG, waitid also succeeds when nothing has ended, so a matching si_pid is what
    // proves the exit.
    info.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0 && errno != EINTR) break;
    if (info.si_pid == pid) {
      if (pidfd >= 0) close(pidfd);
      if (status) *status = exit_status_of(info);
      return true;
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t left = deadline - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
    if (left <= 0) break;
    if (pidfd >= 0) {
      struct pollfd p = {pidfd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
    } else {
      // With 200 ms left it sleeps 5 ms, with 3 ms left only 3, so the deadline is not overshot by
      // a full step.
      const struct timespec step = {0, (left < 5 ? left : 5) * 1000000L};
      nanosleep(&step, nullptr);
    }
  }
  if (pidfd >= 0) close(pidfd);
  return false;
}

void child_reap(pid_t pid) {
  // To waitpid, 0 and negative values mean a group or any child, and would collect the wrong one.
  if (pid <= 0) return;
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void child_group_signal(pid_t pgid, int sig) {
  // A negative pid addresses a whole group. A pgid of 0 is refused because kill would then signal
  // the caller's own group.
  if (pgid > 0) kill(-pgid, sig);
}

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  DIR* proc = opendir("/proc");
  if (!proc) return out;
  while (const dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    char path[64], line[512];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    // A process may end between the directory read and this open; it is simply left out.
    if (fd < 0) continue;
    const ssize_t n = read(fd, line, sizeof line - 1);
    close(fd);
    if (n <= 0) continue;
    line[n] = 0;
    // Searching from the right copes with names that contain parentheses: "42 (a) b) S 1 42" gives
    // state S, parent 1 and group 42.
    const char* close_paren = std::strrchr(line, ')');  // the name may hold anything
    ProcessEntry p{static_cast<pid_t>(pid), 0, 0, 0};
    long ppid = 0, pgrp = 0;
    if (!close_paren || std::sscanf(close_paren + 1, " %c %ld %ld", &p.state, &ppid, &pgrp) != 3) continue;
    p.ppid = static_cast<pid_t>(ppid);
    p.pgrp = static_cast<pid_t>(pgrp);
    out.push_back(p);
  }
  closedir(proc);
  return out;
}

std::vector<pid_t> pipe_holders(int fd) {
  std::vector<pid_t> out;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return out;
  char want[64];
  // The links in /proc/<pid>/fd name a pipe by its inode. Both ends share it, so readers and
  // writers are found alike.
  std::snprintf(want, sizeof want, "pipe:[%llu]", static_cast<unsigned long long>(st.st_ino));
  const pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (!proc) return out;
  while (const dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end || pid == self) continue;
    char dir_path[64];
    std::snprintf(dir_path, sizeof dir_path, "/proc/%ld/fd", pid);
    DIR* fds = opendir(dir_path);
    // Processes whose descriptor folder cannot be opened are passed over, so the list may be
    // incomplete.
    if (!fds) continue;
    while (const dirent* f = readdir(fds)) {
      char link_path[336], target[64];
      std::snprintf(link_path, sizeof link_path, "%s/%s", dir_path, f->d_name);
      const ssize_t n = readlink(link_path, target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = 0;
      if (std::strcmp(target, want) == 0) {
        out.push_back(static_cast<pid_t>(pid));
        // One match is enough, so a process with several descriptors for the pipe is listed once.
        break;
      }
    }
    closedir(fds);
  }
  closedir(proc);
  return out;
}

bool child_group_alive(pid_t pgid) {
  if (pgid <= 0) return false;
  // A zombie still answers kill(), so the group is read from /proc.
  const std::vector<ProcessEntry> all = list_processes();
  // An empty list means /proc gave nothing; signal 0 then only tests for existence and counts
  // zombies too.
  if (all.empty()) return kill(-pgid, 0) == 0;
  return std::any_of(all.begin(), all.end(),
                     [pgid](const ProcessEntry& p) { return p.pgrp == pgid && p.state != 'Z' && p.state != 'X'; });
}

}  // namespace platform
