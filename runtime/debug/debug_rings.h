/* Recorders the emulator core feeds on the emulation thread: the per-frame
 * RAM read recording with its read watch, the unknown-dispatch and BIOS-call
 * rings with their bounded unique tables, the cycle watch and the dirty-RAM
 * break. All storage is static: recording never allocates, and none of it
 * needs the server to be started. */
#ifndef PSX_DEBUG_DEBUG_RINGS_H
#define PSX_DEBUG_DEBUG_RINGS_H

#include <stdint.h>

#include "psx_runtime.h"
#include "runtime/debug/traces.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- frame RAM recording --------------------------------------------------- */

#define DEBUG_REC_CAPACITY 400000u

/* Kinds: 0 "ramw", 1 "spw", 2 "mmiow", 3 "mmior", 4 "ramr" (only 4 is
 * recorded here). */
typedef struct DebugRecEntry {
  uint8_t kind;
  uint32_t addr;
  uint32_t value;
  uint32_t pc;
  uint32_t ra;
  uint64_t cycle;
} DebugRecEntry;

const char* debug_rec_kind_name(unsigned kind);
/* Arms recording of one frame (-1 = none); clears the count and overflow. */
void debug_rec_arm_frame(int64_t frame);
int64_t debug_rec_frame(void);
uint32_t debug_rec_count(void);
uint32_t debug_rec_overflow(void);
const DebugRecEntry* debug_rec_entry(uint32_t index); /* NULL past the count */
/* The read watch [lo, hi) of RAM offsets; active only when hi > lo. */
void debug_read_watch_set(uint32_t lo, uint32_t hi);

/* ---- unknown dispatches ------------------------------------------------------ */

#define DEBUG_UNKNOWN_RING 65536u
#define DEBUG_UNKNOWN_UNIQUE 1024u

typedef struct UnknownDispatchEntry {
  uint64_t seq;
  uint32_t addr, phys, ra, a0, a1, frame;
} UnknownDispatchEntry;

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
UnknownDispatchEntry crash_trace_unknown_get(uint32_t index); /* slot index mod 65,536 */
uint64_t crash_trace_unknown_seq_get(void);
uint32_t debug_unknown_unique_count(void);
/* Count of a physical address in the unique table (0 when not counted). */
uint64_t debug_unknown_unique_hits(uint32_t phys);
/* The summary's pick: the slot with the largest non-zero count (the lowest
 * slot wins a tie) gives its phys and count, and its count becomes 0. 0 when
 * every count is 0. */
int debug_unknown_unique_take_top(uint32_t* phys, uint64_t* count);
/* Empties the unique table and counts the ring's newest min(total, 65,536)
 * records into it again, oldest first, placed as the recorder places them. */
void debug_unknown_unique_rebuild(void);

/* ---- BIOS calls --------------------------------------------------------------- */

#define DEBUG_BIOSCALL_RING 65536u
#define DEBUG_BIOSCALL_UNIQUE 2048u

typedef struct BiosCallEntry {
  uint64_t seq;
  uint32_t table, index, func, a0, a1, a2, a3, ra, current_func, frame;
  uint8_t in_exc;
} BiosCallEntry;

void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1,
                         uint32_t a2, uint32_t a3, uint32_t ra);
BiosCallEntry debug_bioscall_get(uint32_t index); /* slot index mod 65,536 */
uint64_t debug_bioscall_seq(void);
uint32_t debug_bioscall_unique_count(void);
uint64_t debug_bioscall_unique_hits(uint32_t table, uint32_t index);
/* Slot i (below 2,048) of the unique table; count 0 = empty. */
void debug_bioscall_unique_slot(uint32_t i, uint32_t* table, uint32_t* index, uint64_t* count);

/* ---- cycle watch and dirty-RAM break ------------------------------------------- */

#define DEBUG_CYC_WATCH_RING 1024u

typedef struct CycWatchHit {
  uint32_t hit;
  uint32_t addr;
  uint64_t cycle; /* cycle, or the region's span in region mode */
} CycWatchHit;

typedef struct CycWatchState {
  int armed;
  uint32_t anchor_raw; /* as requested */
  uint32_t anchor_phys;
  uint32_t end_raw;
  uint32_t end_phys; /* 0: single-point mode */
  int in_region;
  uint64_t region_start;
  uint32_t hits;
  uint32_t max_hits;
  uint32_t last_addr;
  uint64_t last_cycle;
  CycWatchHit ring[DEBUG_CYC_WATCH_RING];
} CycWatchState;

typedef struct DirtyBreakState {
  int active;
  uint32_t lo, hi;
  uint64_t hits;
  uint32_t target, ra, a0, a1, a2, a3, sp;
  uint64_t frame;
} DirtyBreakState;

/* Arms the watch afresh, hits and ring emptied (end 0: single point;
 * max_hits 0 keeps the limit, which the ring bounds to 1,024). Clearing
 * disarms and empties it, keeping the limit. */
void debug_cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits);
void debug_cyc_watch_clear(void);
const CycWatchState* debug_cyc_watch_state(void);
/* Arms [lo, hi) with an empty capture; the hit count stays. */
void debug_dirty_break_set(uint32_t lo, uint32_t hi);
/* Disarms; the window, the count and the capture stay. */
void debug_dirty_break_clear(void);
const DirtyBreakState* debug_dirty_break_state(void);
/* 1 when the dirty-RAM break fired at target (then it is disarmed). */
int debug_server_dirty_break_maybe_pause(uint32_t target, const CPUState* cpu);

/* ---- call-entry profile (absent here) ------------------------------------------- */

int ce_profile_json(char* buf, int size);
void debug_server_log_call_entry_fn(uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
