/* Guest time base: the one 64-bit guest cycle counter. */
#ifndef PSX_TIMEBASE_H
#define PSX_TIMEBASE_H

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Folded guest cycle count (33,868,800 per second). */
extern uint64_t psx_cycle_count;

/* The current guest cycle, for devices and diagnostics. */
uint64_t psx_get_cycle_count(void);

#ifdef __cplusplus
}
#endif

#endif
