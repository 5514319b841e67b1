/* The launcher's worker: one long job at a time (prepare or generate,
 * rebuild, FMV optimisation, toolchain), and the start-up toolchain update
 * check, while the window keeps drawing. */
#ifndef PSX_LAUNCHER_LAUNCHER_JOBS_H
#define PSX_LAUNCHER_LAUNCHER_JOBS_H

#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the toolchain update check on the worker; 1 started, 0 not (the
 * model then counts it as "no update"). Its result reaches the model through
 * launcher_model_poll_prepare_disc, which calls lm_take_update_check. */
int launcher_model_start_update_check(LauncherModel* m);

/* Called every frame: takes the job's progress and outcome, and the update
 * check's result. */
void launcher_model_poll_prepare_disc(LauncherModel* m);

#ifdef __cplusplus
}
#endif

#endif
