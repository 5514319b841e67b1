#include "launcher/launcher_jobs.h"

extern "C" {

// Least forms until the worker lands.
int launcher_model_start_update_check(LauncherModel*) { return 0; }

void launcher_model_poll_prepare_disc(LauncherModel*) {}

}  // extern "C"
