/* A configured command line run by /bin/sh as a job: its own process group
 * (so the whole group can be ended at once), killed when the spawning thread
 * ends (PR_SET_PDEATHSIG), at lowered priority, with an explicit
 * environment, standard input from /dev/null and standard output and error
 * on one pipe.
 *
 * A job's process that leaves the group (setsid, a build tool's daemon) is
 * still the job's: this process becomes a child subreaper, so such a process
 * is handed to it when its parent ends, and the job's environment carries a
 * marker of its own (PSX_SHELL_JOB) by which the ones handed over are known.
 * Ending a job kills its group, every descendant of its leader and every
 * process handed over with its marker. */
#ifndef PLATFORM_SHELL_JOB_H
#define PLATFORM_SHELL_JOB_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct ShellJob {
  pid_t pid = -1;     // also the process group
  int output = -1;    // read end of the output pipe (close-on-exec)
};

// Starts `/bin/sh -c command` in cwd (empty: inherited) with exactly the
// environment env ("NAME=value" entries) at nice level `nice`. False with
// *error on failure.
bool shell_job_start(const std::string& command, const std::string& cwd,
                     const std::vector<std::string>& env, int nice, ShellJob* job,
                     std::string* error);

// The job leader's exit status (128 + signal when a signal ended it; -1 when
// unknown), leaving it unreaped so its process group id stays reserved until
// shell_job_end.
int shell_job_wait_exit(pid_t pid);

// Kills every process of the job and waits until none is left alive (the
// leader stays unreaped; the others handed to this process are reaped).
// False, after a stderr line naming them, when some are still alive 30 s on.
bool shell_job_kill(pid_t pid);
// Kills every process of the job and reaps the leader (unless it could not
// be killed).
void shell_job_end(pid_t pid);

// True when the job's leader has ended (it stays unreaped).
bool shell_job_leader_ended(pid_t pid);

// This process's environment with the given variables set (replacing
// earlier values of the same names).
std::vector<std::string> environment_with(const std::vector<std::string>& overrides);

}  // namespace platform

#endif
