/* Child processes by argument list: fork and exec (no shell), waited for,
 * killed with this process, output inherited or captured; children in their
 * own process group, waited for with a deadline and ended group-wide. */
#ifndef PLATFORM_PROCESS_H
#define PLATFORM_PROCESS_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ProcessResult {
  bool started = false;  // the program could be run
  int exit_code = -1;    // its exit status, or 128 + the signal that ended it
  std::string output;    // standard output and error, when captured
};

/* Runs argv[0] (looked up on PATH when it holds no '/') with the rest of argv
 * as arguments and waits for it. With capture, its standard output and error
 * are collected (at most max_output bytes kept); else they are this
 * process's. With capture but not capture_stderr, only standard output is
 * collected and the error stream stays this process's. Standard input is
 * /dev/null. */
ProcessResult run_process(const std::vector<std::string>& argv, bool capture, const std::string& cwd = "",
                          size_t max_output = 1u << 20, bool capture_stderr = true);

/* How a trusted helper program ended (run_helper). */
struct HelperRun {
  bool started = false;  // the program was executed
  int start_error = 0;   // errno of the failed fork or exec (started false)
  int exit_code = -1;    // its exit status when it exited
  int signal = 0;        // the signal that ended it, else 0
};

/* Runs the program at `path` (no PATH search, no shell) with argv (argv[0]
 * included) and waits for it without a time limit. Standard input is
 * /dev/null, standard output and error are this process's, no other
 * descriptor reaches it, it dies with the calling thread, and no file it
 * writes may grow beyond max_file_size bytes (0: no limit). */
HelperRun run_helper(const std::string& path, const std::vector<std::string>& argv, uint64_t max_file_size);

/* The first executable file named `name` in a PATH folder, or "". */
std::string find_on_path(const std::string& name);
/* The same search in the folders of path_value (a PATH text). */
std::string find_on_path_in(const std::string& name, const std::string& path_value);

/* Descriptor choices of ChildSpec's standard streams. */
constexpr int kChildInherit = -2;  // this process's stream
constexpr int kChildNull = -1;     // /dev/null

/* A child run by argument list. Descriptors above 2 never reach it. */
struct ChildSpec {
  std::string program;            // "": argv[0], looked up on the environment's PATH when it holds no '/'
  std::vector<std::string> argv;
  const std::vector<std::string>* env = nullptr;  // "NAME=value" entries; null: this process's environment
  std::string cwd;                                // "": inherited
  int stdin_fd = kChildNull;
  int stdout_fd = kChildInherit;  // or a descriptor of this process
  int stderr_fd = kChildInherit;
  bool own_group = true;        // leads a process group of its own (pgid = pid)
  bool new_session = false;     // leads a session of its own (no controlling terminal); implies its own group
  bool die_with_thread = true;  // SIGKILL when the spawning thread ends (PR_SET_PDEATHSIG)
  uint64_t max_file_size = 0;   // no file it writes may grow beyond this (0: no limit)
};

struct ChildStart {
  pid_t pid = -1;            // the running child (unreaped until child_reap)
  int error = 0;             // errno of a failed start
  bool exec_failed = false;  // the program could not be executed (not found, not executable, bad cwd)
};

/* Starts the child. A child that is to outlive this process takes
 * new_session and no die_with_thread. A failed start (pid -1) leaves nothing running: error
 * says why, exec_failed tells a program that cannot run from a process that
 * could not be made (no pipe, no fork). */
ChildStart spawn_child(const ChildSpec& spec);

/* Waits until the child exits (timeout_ms < 0: without a limit), leaving it
 * unreaped so its pid and process group id stay reserved. True with *status
 * (exit code, or 128 + the ending signal) when it exited in time. */
bool child_wait(pid_t pid, int timeout_ms, int* status);
/* Reaps an exited child (waits for it when it has not exited yet). */
void child_reap(pid_t pid);
/* Sends sig to every process of the group led by pgid. */
void child_group_signal(pid_t pgid, int sig);
/* Some process of the group led by pgid is still alive (zombies do not
 * count); true when that cannot be told. */
bool child_group_alive(pid_t pgid);

/* The other processes that hold the pipe fd is one end of (its other end
 * included): those /proc lets this process see; empty when none or when
 * /proc cannot be read. */
std::vector<pid_t> pipe_holders(int fd);

/* A process as /proc lists it. */
struct ProcessEntry {
  pid_t pid, ppid, pgrp;
  char state;  // 'R', 'S', ..., 'Z' for a zombie
};
/* Every process /proc lists, with its parent, group and state (empty when
 * /proc cannot be read). */
std::vector<ProcessEntry> list_processes();

}  // namespace platform

#endif
