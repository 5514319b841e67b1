#include "runtime/overlay/autocompile.h"

// The runner is never started in this build.
extern "C" void autocompile_shutdown(void) {}
