#include "runtime/overlay/autocompile.h"

// The runner is never started in this build: nothing to stop, nothing
// degraded.
extern "C" void autocompile_shutdown(void) {}
extern "C" const char* autocompile_degraded_reason(void) { return nullptr; }
