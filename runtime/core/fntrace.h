/* Per-dispatch hook: mod trigger, dispatch tail and stack-domain rings, text
 * translation and parity hooks, call-bail ledger, game-start detection and
 * the armed function trace. */
#ifndef PSX_CORE_FNTRACE_H
#define PSX_CORE_FNTRACE_H

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FNTRACE_TAIL_ENTRIES 128u
#define FNTRACE_SPDOM_ENTRIES 512u
#define FNTRACE_RING_ENTRIES 4194304u
#define FNTRACE_MAX_ARMED 32u

typedef struct DispTailEntry {
  uint64_t cycle;
  uint32_t target;
  uint32_t ra;
  uint32_t sp;
} DispTailEntry;

typedef struct SpdomEntry {
  uint64_t seq;
  uint64_t cycle;
  uint32_t prev_sp;
  uint32_t new_sp;
  uint32_t target;
  uint32_t ra;
  uint32_t tcb;
  uint32_t frame;
} SpdomEntry;

typedef struct FntraceEntry {
  uint32_t frame;
  uint32_t target;
  uint32_t ra;
  uint32_t a0, a1, a2, a3;
  uint32_t s3;
  uint32_t sp;
} FntraceEntry;

extern DispTailEntry g_disp_tail[FNTRACE_TAIL_ENTRIES];
extern uint64_t g_disp_tail_seq;
extern SpdomEntry g_spdom_ring[FNTRACE_SPDOM_ENTRIES];
extern uint64_t g_spdom_seq;
/* Allocated on its first write; null means empty. */
extern FntraceEntry* g_fntrace_ring;
extern uint64_t g_fntrace_seq;

/* The hook the dispatcher runs for every address, before routing it. */
void fntrace_record(CPUState* ctx, uint32_t addr);

void fntrace_set_game_range(uint32_t entry);
int fntrace_is_game_started(void);
void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t addr);
void fntrace_mark_game_started(CPUState* ctx);

/* -1 (0xFFFFFFFF): record all; 0: clear the filter; else add a target. */
void fntrace_arm(uint32_t addr);
void fntrace_arm_clear(void);
uint32_t fntrace_arm_count(void);
uint32_t fntrace_arm_get(uint32_t index);
void fntrace_arm_from_env(const char* name);
/* Restarts the function trace's numbering (the ring content stays). */
void fntrace_clear(void);
/* Entry `seq` of the function trace: 1 and *out when it is still in the
 * ring, 0 when it was never written or has been overwritten. */
int fntrace_ring_read(uint64_t seq, FntraceEntry* out);

uint64_t parity_host_frame(void);
uint64_t parity_host_cycle(void);
/* Memory reader handed to the parity trace; ctx is the CPUState. */
uint32_t parity_rw_cb(void* ctx, uint32_t addr);

/* Inert stepping interface (no callers). */
void interp_init(void);
int interp_step(CPUState* ctx);
int interp_run(CPUState* ctx, uint32_t max_steps);
int interp_hit_breakpoint(void);
int interp_break_add(uint32_t addr);
int interp_break_remove(uint32_t addr);
void interp_break_clear_all(void);
void interp_trace_enable(int on);
uint32_t interp_trace_count(void);
uint32_t interp_trace_get(uint32_t index);

#ifdef __cplusplus
}
#endif

#endif
