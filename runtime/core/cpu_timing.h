/* CPU timing model: load delay, multiply/divide latency, GTE busy time and
 * the instruction cache. The per-instruction helpers generated code uses are
 * in psx_runtime.h; this header adds the set-up and the shadow operations of
 * the overlay loader's replay. Emulation thread only. */
#ifndef PSX_CPU_TIMING_H
#define PSX_CPU_TIMING_H

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Machine set-up: reads PSX_ICACHE (on unless it starts with "0") and
 * invalidates every line. */
void psx_icache_reset(void);
int psx_icache_enabled(void);

/* The overlay loader runs the same code twice and needs both runs to see
 * the same cache: record the tags at the first run, replay from them at the
 * second, then put the live tags back. Begin operations return 0 when the
 * shadow is not in the state they need. */
int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);

#ifdef __cplusplus
}
#endif

#endif
