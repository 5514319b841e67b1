/* Freeze watchdog: a host thread that samples the emulation's progress every
 * 100 ms without locks, rewrites psx_freeze_heartbeat.json, classifies the
 * last two seconds and writes at most one freeze dump per class of wedge
 * (psx_freeze_dump_<backend>_<epoch>_<seq>.json). */
#ifndef PSX_DEBUG_FREEZE_WATCHDOG_H
#define PSX_DEBUG_FREEZE_WATCHDOG_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/debug/diag_text.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the watchdog once; call it on the emulation thread (its stack is
 * the one a hard-freeze dump walks). A non-empty name replaces the backend
 * name "psx-runtime" (31 characters kept). */
void freeze_heartbeat_start(const char* name);
/* Lets the heartbeat write in flight finish and writes no more (waits up to
 * 2 s); registered to run at exit, so an ending process leaves the last whole
 * heartbeat and no temporary. */
void freeze_heartbeat_stop(void);
/* The one dump of a fatal stop (wedge kind "fatal"); later calls do nothing.
 * Async-signal-safe. */
void freeze_heartbeat_fatal_dump(const char* reason);

/* Wedge kinds. */
enum {
  FREEZE_KIND_NONE = 0,
  FREEZE_KIND_HARD = 1,
  FREEZE_KIND_REENTRY_STORM = 2,
  FREEZE_KIND_SLOW_FRAMES = 3,
  FREEZE_KIND_FATAL = 4,
  FREEZE_KIND_SPIN = 5
};
const char* freeze_wedge_kind_name(unsigned kind);

/* What one tick reads from the emulation. */
typedef struct FreezeValues {
  int64_t wall;
  uint64_t frame, cycles, total_checks, exc_entries, exc_reentry, cooldown_left;
  uint64_t dirty_insns;
  int32_t dispatch_count, in_exception;
  uint32_t cur_fn, store_pc, i_stat, i_mask;
  int sio_irq_pending, sio_irq_countdown, sio_card_active;
  uint16_t sio_stat, sio_ctrl;
  uint32_t mc_max_state, tx_writes;
  uint64_t tcp_ms;
  uint16_t t1_count;
  uint64_t t1_irq_fired;
} FreezeValues;

typedef struct FreezeDumpPolicy {
  uint32_t written, failed, suppressed, quiet_ticks, episode_kind, pending_kind;
  uint32_t failures_other, failures_hard, disabled_other, disabled_hard, episode_open;
} FreezeDumpPolicy;

/* The values of this moment. Async-signal-safe. */
void freeze_values_gather(FreezeValues* v);
/* One watchdog tick with the given values: sample, classify, maybe dump,
 * heartbeat. Returns the wedge kind the tick classified. */
int freeze_watchdog_tick(const FreezeValues* v);
const FreezeDumpPolicy* freeze_watchdog_policy(void);

/* 1 when a dump is to be written now (then record the result). */
int freeze_dump_policy_observe(FreezeDumpPolicy* policy, int kind, int fatal_recorded);
void freeze_dump_policy_record_result(FreezeDumpPolicy* policy, int ok);

/* Writes one dump of s_last_wedge_kind; 1 written, 0 not (another dump in
 * progress, no file, a write error: the file is removed). */
int freeze_dump_write(const FreezeValues* v);
int freeze_dump_format_path(char* buf, size_t size, const char* backend, long long epoch, unsigned seq);
/* The emulation thread's call stack as a JSON array ("[]" from that thread
 * itself, before the watchdog knows it, or without an answer in 100 ms). */
void freeze_dump_main_stack_json(DiagFile* f);
/* The CPU, scratchpad and RAM-peek block of heartbeats and dumps; returns
 * the length (nothing below 64 bytes). */
int hb_format_cpu_scratchpad(char* buf, size_t size);

/* The calling thread becomes the emulation thread the dumps walk. */
void freeze_watchdog_bind_emulation_thread(void);
/* Test-only: samples, policy, sequence and the fatal-dump flag back to their
 * start. */
void freeze_watchdog_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
