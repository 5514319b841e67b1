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

/* The part of the machine the emulation thread works in apart from guest
 * code (g_phase_part): device work and the host frame. A sample counts in
 * part_total unless the GPU's own phase (g_exec_phase 4) is on; it also
 * counts for the engine of g_exec_phase as always, and part_over_phase
 * keeps by phase (1..3) how many such samples were in a part. */
enum {
  PHASE_PART_NONE = 0,
  PHASE_PART_DEVICES = 1,    /* device service: timers, SIO, interrupts, the scheduler */
  PHASE_PART_DMA = 2,        /* DMA transfers and walks */
  PHASE_PART_SPU_MIX = 3,    /* SPU mixing */
  PHASE_PART_CDROM = 4,      /* CD-ROM controller and sector reads */
  PHASE_PART_HOST_FRAME = 5, /* the vblank host frame */
  PHASE_PARTS = 6
};
extern uint32_t g_phase_part;

typedef struct PhaseSamplerState {
  PhaseBucket buckets[PHASE_BUCKETS];
  uint64_t samples_all, interp_all, native_total, static_total;
  uint64_t gpu_total;
  uint64_t part_total[PHASE_PARTS]; /* by PHASE_PART_*, [0] unused */
  uint64_t part_over_phase[4];       /* by g_exec_phase, [0] unused */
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

/* Sets the part for a scope and restores the outer one on every return. */
class PhasePartScope {
 public:
  explicit PhasePartScope(uint32_t part) : saved_(g_phase_part) { g_phase_part = part; }
  ~PhasePartScope() { g_phase_part = saved_; }
  PhasePartScope(const PhasePartScope&) = delete;
  PhasePartScope& operator=(const PhasePartScope&) = delete;

 private:
  uint32_t saved_;
};
#endif

#endif
