#include "runtime/state/selfcheck.h"

// The self-check is not built yet: it is never active.

extern "C" {

void psx_selfcheck_init(CPUState*, uint32_t, uint32_t) {}
int psx_selfcheck_poll(CPUState*, uint32_t) { return 0; }
int psx_selfcheck_enabled(void) { return 0; }

}  // extern "C"
