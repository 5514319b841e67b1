/* Child processes of the setup host and of the launcher's jobs: run by
 * argument list, each in its own process group, with the host's variable
 * table (or this process's environment), waited for and stoppable all at
 * once when the launcher ends its jobs. */
#ifndef PSX_LAUNCHER_CODEGEN_HOST_CHILDREN_H
#define PSX_LAUNCHER_CODEGEN_HOST_CHILDREN_H

#ifdef __cplusplus
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace PSXBrenmark {

struct HostChildSpec {
  std::vector<std::string> argv;  // argv[0] looked up on the environment's PATH when it holds no '/'
  std::string cwd;                // "": this process's working folder
  bool host_env = true;           // the host's variable table, else this process's environment
  std::vector<std::string> env_overrides;  // "NAME=value" entries replacing those names
  int stdin_fd = platform::kChildNull;      // or platform::kChildInherit, or a descriptor
  int stdout_fd = platform::kChildInherit;  // or platform::kChildNull, or a descriptor
  int stderr_fd = platform::kChildInherit;
  // When set, standard output (and standard error with merge_stderr) comes
  // through a pipe in chunks; returning false stops reading (the pipe is
  // closed and the child then waited for).
  std::function<bool(const char* data, size_t size)> on_output;
  bool merge_stderr = false;
  int timeout_ms = -1;    // the child's group is killed after this long (< 0: no limit)
  uint64_t max_file_size = 0;  // no file it writes may grow beyond this (0: no limit; SIGXFSZ ends it)
  bool detached = false;  // outlives this process: own session, not waited for, not stopped, no death signal
};

struct HostChildResult {
  bool started = false;    // the program runs (ran)
  bool no_process = false;  // no process could be made (no pipe, no fork, or children are stopped)
  bool no_pipe = false;     // the output pipe could not be made
  int error = 0;           // errno of a failed start
  int exit_code = -1;      // exit status, or 128 + the signal that ended it
  bool timed_out = false;  // killed at timeout_ms
  pid_t pid = -1;          // a detached child's pid
};

/* Runs the child and, unless detached, waits for it. False when it could not
 * be started. */
bool host_child_run(const HostChildSpec& spec, HostChildResult* result);

}  // namespace PSXBrenmark

extern "C" {
#endif

/* Runs argv (null-terminated) with the host's variable table and this
 * process's standard streams, waits without a time limit; 1 with the exit
 * code stored when it started, else 0. */
int run_cmdline_wait(const char* const* argv, int* exit_code);
/* Runs argv with standard output captured (standard input and error are this
 * process's): 1 when a non-empty first line
 * (carriage returns dropped, at most 1099 characters) was captured into out
 * (capacity 1100). A child still running 8,000 ms after its start is killed
 * and reaped. */
int capture_cmd_first_line(const char* const* argv, char* out);
/* Ends every running child: SIGTERM to each group, SIGKILL after 2,000 ms to
 * every one of those groups with a process left, its leader gone or not.
 * A job's output is read for those 2,000 ms at most: a process that left
 * the group holding the pipe is named on standard error and let go. Later
 * starts fail (detached ones aside). */
void host_stop_children(void);

/* Test seams: the capture limit (ms; 0 restores 8,000), and allowing starts
 * again after host_stop_children. */
void codegen_host_set_capture_timeout_for_tests(int ms);
void codegen_host_children_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
