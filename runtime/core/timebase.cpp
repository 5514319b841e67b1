#include "runtime/core/timebase.h"

// Least form until the cycle batch and device service exist: the count is
// the folded counter alone.
extern "C" {
uint64_t psx_cycle_count = 0;
}

extern "C" uint64_t psx_get_cycle_count(void) { return psx_cycle_count; }
