/* The phase sampler: a thread that looks every millisecond at which engine
 * the emulation thread runs (interpreter, native overlay, compiled code
 * entered from either) and keeps one-second buckets and hot-address tables
 * for the profiling commands. Counters are written without locks and read
 * torn or stale by design. */
#ifndef PSX_DEBUG_PHASE_SAMPLER_H
#define PSX_DEBUG_PHASE_SAMPLER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PHASE_BUCKETS 64
#define PHOT_SLOTS 4096
#define PHOT_PROBES 16

typedef struct PhaseBucket {
  uint64_t sec;
  uint32_t total, interp, native, stat, gpu, exc;
} PhaseBucket;

typedef struct PhaseSamplerState {
  PhaseBucket buckets[PHASE_BUCKETS];
  uint64_t samples_all, interp_all, native_total, static_total;
  uint32_t native_addr[PHOT_SLOTS];
  uint64_t native_cnt[PHOT_SLOTS];
  uint64_t native_drops;
  uint32_t static_addr[PHOT_SLOTS];
  uint64_t static_cnt[PHOT_SLOTS];
  uint64_t static_drops;
} PhaseSamplerState;

/* Starts the sampler thread, once per process. */
void phase_sampler_start(void);
/* One sample at now_ms milliseconds since boot (the thread's step). */
void phase_sampler_step(uint64_t now_ms);
void phase_sampler_main(void* unused);
const PhaseSamplerState* phase_sampler_state(void);

/* Counts one sample of address a (0 ignored) in a hot table: up to 16
 * probes from (a / 4) x 2481, else one drop. */
void phot_add_to(uint32_t addrs[PHOT_SLOTS], uint64_t counts[PHOT_SLOTS], uint64_t* drops, uint32_t a);

#ifdef __cplusplus
}
#endif

#endif
