/* The launcher's worker: one long job at a time (prepare or generate,
 * rebuild, FMV optimisation, FMV timing, toolchain) on a thread of its own
 * while the window keeps drawing, and the start-up toolchain update check on
 * another, outside the one-job rule. A start copies the callback and its
 * arguments into the job record, so the worker never reads a model; the
 * launcher's thread takes the outcome in launcher_model_poll_prepare_disc,
 * and launcher_model_stop_jobs ends both threads before the model goes. */
#ifndef PSX_LAUNCHER_LAUNCHER_JOBS_H
#define PSX_LAUNCHER_LAUNCHER_JOBS_H

#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Job kinds. */
enum {
  LAUNCHER_JOB_PREPARE = 0, /* prepare or generate */
  LAUNCHER_JOB_REBUILD = 1,
  LAUNCHER_JOB_TOOLCHAIN = 2,
  LAUNCHER_JOB_PGO = 3,
  LAUNCHER_JOB_FMV_TIMING = 4
};

/* Starts the toolchain update check; 1 started, 0 not (no callback, or a
 * check is still pending): the model then counts it as "no update". Its
 * result reaches the model through launcher_model_poll_prepare_disc, which
 * hands it to lm_take_update_check. */
int launcher_model_start_update_check(LauncherModel* m);

/* Called every frame: advances the spinner and takes the job's progress and
 * outcome while m runs a job, and the update check's result when it is m's. */
void launcher_model_poll_prepare_disc(LauncherModel* m);

/* Ends the job and the update check at once: their child processes are
 * stopped (each group SIGTERM, then SIGKILL after 2,000 ms) and both threads
 * joined. A stopped job adopts nothing and a pending BIOS switch reverts.
 * Returns at once when nothing runs. */
void launcher_model_stop_jobs(LauncherModel* m);

/* Kind 0 on path (made the current game first when it differs). */
void launcher_model_start_prepare_disc(LauncherModel* m, const char* path);
/* Kind 1 on the current game. */
void launcher_model_start_rebuild(LauncherModel* m);
void launcher_model_begin_rebuild_locked(LauncherModel* m);

/* The "Optimize FMV Playback?" and "Apply FMV Timing Opt?" confirmations and
 * their jobs (kinds 3 and 4). */
void launcher_model_request_pgo_optimize(LauncherModel* m);
void launcher_model_pgo_confirm_cancel(LauncherModel* m);
void launcher_model_pgo_confirm_accept(LauncherModel* m);
void launcher_model_request_fmv_timing_optimize(LauncherModel* m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m);

/* Starts the toolchain job (kind 2) in mode 0 (install from zip, null or
 * empty: the callback decides), 1 (download) or 2 (download an update). */
void lm_start_toolchain_job(LauncherModel* m, int mode, const char* zip, const char* title, const char* status);

/* Test-only: with a non-zero flag every thread start fails as the system's
 * would. */
void launcher_jobs_fail_thread_start_for_tests(int fail);

#ifdef __cplusplus
}
#endif

#endif
