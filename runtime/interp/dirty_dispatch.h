/* Dirty-RAM router: runs a guest address that has no trusted compiled
 * function, preferring intact compiled game text, then a compiled overlay
 * function, then the interpreter. Also owns the execution-mode words and the
 * interpreter-side state the interrupt poll, the bus and the time base read.
 * Emulation thread only. */
#ifndef PSX_INTERP_DIRTY_DISPATCH_H
#define PSX_INTERP_DIRTY_DISPATCH_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Execution-mode words. Every writer saves the old value and restores it on
 * every return path. g_exec_phase: 1 interpreting, 2 native overlay code,
 * 3 guest code dispatched from the interpreter/overlay/HLE, 4 GP0 command. */
extern int32_t g_dirty_interp_active;
extern uint32_t g_exec_phase;

/* Resume pc the interrupt poll saves as EPC while nonzero (set only around a
 * poll made from interpreted code), and the code of the active poll site:
 * 1 interpreted transfer, 2 return address reached, 3 boundary into clean
 * code, 4 instruction guard, 5 return from a native call, 6 exit pump,
 * 7 precise slice; 0 in compiled code. */
extern uint32_t g_dirty_safe_resume_pc;
extern uint32_t g_cosim_dirty_pump_site;

/* Resume pc of an RFE the interpreter published (0 = none) and the sentinel
 * (0x80000048) bookkeeping shared with the traps. */
extern uint32_t g_async_rfe_resume_pc;
extern uint64_t g_async_rfe_set_count;
extern uint64_t g_async_rfe_fire_count;
extern uint64_t g_sentinel_reach_dirty;
extern uint64_t g_sentinel_reach_traps;
extern uint32_t g_sentinel_reach_async;

/* Interrupt pump bookkeeping and statistics. */
extern uint64_t g_dirty_ram_insns_run;
extern uint64_t g_dirty_pump_max_gap_insns;
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_window_dispatches;
extern uint64_t g_dirty_ram_aborts;
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_ram_unsupported_midblock;
extern uint64_t g_pczero_count;
extern uint32_t g_dirty_interp_chain_target;
extern int32_t g_mixed_depth;

/* Last unsupported instruction met by a run (or the instruction guard). */
extern uint32_t g_dirty_ram_last_unsupported_entry;
extern uint32_t g_dirty_ram_last_unsupported_entry_ra;
extern uint32_t g_dirty_ram_last_unsupported_entry_sp;
extern uint32_t g_dirty_ram_last_unsupported_insns;
extern uint32_t g_dirty_ram_last_unsupported_pc;
extern uint32_t g_dirty_ram_last_unsupported_insn;
extern const char* g_dirty_ram_last_unsupported_reason;

/* First routed call that ended with pc 0. */
extern uint32_t g_pczero_latched;
extern uint32_t g_pczero_addr;
extern uint32_t g_pczero_ra;
extern uint32_t g_pczero_in_exc;
extern uint32_t g_pczero_async_rfe;
extern uint32_t g_pczero_dirty_safe;

/* One bit per RAM word set for every routed address: word index =
 * physical address / 128, bit = (address / 4) mod 32. Cleared by the bus. */
#define DIRTY_RAM_PC_BITMAP_WORDS 16384
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[DIRTY_RAM_PC_BITMAP_WORDS];

/* Routed-address table (allocated on first use; null before). */
#define DIRTY_RAM_PC_TABLE_SIZE 262144
#define DIRTY_RAM_PC_TABLE_PROBE 128
typedef struct DirtyRamPcEntry {
  uint32_t pc;          /* physical address, 0 = empty */
  uint64_t hits;        /* routed calls */
  uint64_t insns;       /* interpreted instructions */
  uint64_t entries;     /* first entries (not continuations) */
  uint32_t occ_crc;     /* resident CRC at the last first entry */
  uint8_t occ_ok;       /* resident flag */
  uint32_t ext_ra;      /* r31 at the last first entry */
} DirtyRamPcEntry;
extern DirtyRamPcEntry* g_dirty_ram_pc_table;

/* Per-frame site records of three fixed game addresses. */
typedef struct DirtySiteFrame {
  uint32_t frame;
  uint32_t count;
  uint64_t cycle;
} DirtySiteFrame;
typedef struct DirtySiteRecord {
  DirtySiteFrame ring[32];
  uint64_t seq;
  uint32_t cur_count;
  uint32_t cur_frame; /* 0xFFFFFFFF before the first event */
  uint32_t max_per_frame;
} DirtySiteRecord;
extern DirtySiteRecord g_site_interp; /* 0x8001A954 entered from the interpreter */
extern DirtySiteRecord g_site_dd954;  /* routed calls to 0x8001A954 */
extern DirtySiteRecord g_site_dd264;  /* routed calls to 0x80046264 */

/* Single-entry instruction log (marker records only in this build). */
typedef struct DirtyRamInsnLog {
  uint64_t seq;
  uint32_t pc, insn, next_pc, target, before_s0, after_s0, sp, ra, v0, v1, a0, a1, a2, a3,
      t0, t1, t2, at, k0, k1, current_tcb, task_ptr, task_mode, task_submode, frame;
  uint8_t transferred;
} DirtyRamInsnLog;
extern DirtyRamInsnLog g_dirty_ram_insn_log;
extern uint64_t g_dirty_ram_insn_log_seq;

/* Newest interpreted block entry; the sequence counts every entry. */
typedef struct DirtyRamBlockLog {
  uint64_t seq;
  uint32_t target, ra, a0, a1, a2, a3, t0, t1, t2, sp, frame;
} DirtyRamBlockLog;
extern DirtyRamBlockLog g_dirty_ram_block_log;
extern uint64_t g_dirty_ram_block_log_seq;
/* Newest interpreted control transfer (no recorder in this build: only the
 * debug commands read it). */
typedef struct DirtyRamFlowLog {
  uint64_t seq;
  uint32_t pc, target, ra, a0, a1, a2, a3, sp, frame;
} DirtyRamFlowLog;
extern DirtyRamFlowLog g_dirty_ram_flow_log;
extern uint64_t g_dirty_ram_flow_log_seq;
extern uint32_t g_insn_log_frozen;
extern uint32_t g_insn_freeze_addr;
extern uint32_t g_insn_freeze_nth;
extern uint32_t g_insn_freeze_count;

/* Routes one guest address; ret is the return address the caller waits for
 * (0 = none). 1: handled, pc holds the next address (0 = returned); 0: not
 * runnable here, the caller decides. */
int dirty_ram_dispatch(CPUState* cpu, uint32_t addr, uint32_t ret);

/* Interrupt pump at a boundary: 1 when the poll diverted control (call bail
 * or delivered interrupt), 0 when execution goes on at pc (cpu->pc = pc). */
int dirty_ram_pump_boundary(CPUState* cpu, uint32_t pc, uint32_t site);

int dirty_ram_interp_is_active(void);
uint32_t psx_exec_phase(void);

/* Load-delay latch of interpreted BIOS/kernel loads. */
void dirty_ram_ld_delay_flush(uint32_t* gprs);
void dirty_ram_ld_delay_discard(void);

/* After a savestate restore: the pump gap and the entry-poll count start fresh. */
void dirty_ram_irq_ambient_resync_after_restore(void);

/* Appends the three per-frame site records as JSON members; returns the
 * number of characters written (never more than size - 1). */
int dirty_ram_re954_json(char* buf, int size);

void dirty_ram_log_marker(uint32_t a, uint32_t b, uint32_t kind);

#ifdef __cplusplus
}
#endif

#endif
