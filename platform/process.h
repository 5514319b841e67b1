/* Child processes by argument list: fork and exec (no shell), waited for,
 * killed with this process, output inherited or captured. */
#ifndef PLATFORM_PROCESS_H
#define PLATFORM_PROCESS_H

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

}  // namespace platform

#endif
