#include "runtime/core/cpu_timing.h"

// Least form until the timing model lands: GTE commands take no time.
extern "C" uint32_t psx_gte_cmd_latency(uint32_t) { return 0; }

extern "C" void psx_gte_set(CPUState*, uint32_t) {}
