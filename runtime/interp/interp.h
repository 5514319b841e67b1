/* R3000A interpreter: executes one guest instruction on a CPUState with the
 * same timing model, load-stall bookkeeping, GTE access and precision and
 * widescreen hooks as the generated code. Branches and jumps run their delay
 * slot inside the same call. Emulation thread only. */
#ifndef PSX_INTERP_INTERP_H
#define PSX_INTERP_INTERP_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Unsupported-instruction report; callers clear g_unsupported_seen before an
 * instruction and test it after. */
extern uint8_t g_unsupported_seen;
extern uint32_t g_unsupported_pc;
extern uint32_t g_unsupported_insn;
extern const char* g_unsupported_reason;

/* Executed-code bitmaps: one bit per RAM word (word index = physical
 * address / 128, bit = (pc / 4) mod 32) and one bit per 4 KiB page (word
 * index = physical address / 131072, bit = (pc / 4096) mod 32). The bus
 * clears a page's bits when the CPU stores into it. */
#define DIRTY_RAM_EXEC_PC_BITMAP_WORDS 16384
#define DIRTY_RAM_EXEC_PAGE_BITMAP_WORDS 16
extern uint32_t g_dirty_ram_exec_pc_bitmap[DIRTY_RAM_EXEC_PC_BITMAP_WORDS];
extern uint32_t g_dirty_ram_exec_page_bitmap[DIRTY_RAM_EXEC_PAGE_BITMAP_WORDS];

/* Backdrop packet range last noted at a widescreen backdrop site. */
extern uint32_t g_ws_backdrop_lo;
extern uint32_t g_ws_backdrop_hi;

/* JALR call/return watch, armed while g_callret_lo < g_callret_hi. */
typedef struct CallretRecord {
  uint64_t cycle;
  uint32_t frame, pc, target, sp, ra, s0, s3;
  uint32_t outcome, pc_after, ra_after, sp_after, s0_after, s3_after, v0_after;
  uint32_t bail, rfe_pending, exc_reason, in_exc;
  uint32_t static_dispatches, interp_runs, exc_entries, cur_func;
} CallretRecord;
#define CALLRET_RING_SIZE 64
extern uint32_t g_callret_lo;
extern uint32_t g_callret_hi;
extern uint64_t g_callret_seq;
extern CallretRecord g_callret_ring[CALLRET_RING_SIZE];

/* Executes word as the instruction at guest address pc. 0: sequential flow,
 * *next holds the next pc (pc + 4, or the return address after a completed
 * call). 1: control transfer, cpu->pc holds the target; also 1 for an
 * unsupported instruction (g_unsupported_seen set). *next starts as pc + 4. */
int exec_one_fetched(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next);

/* Little-endian word at RAM offset phys (masked into the 2 MiB RAM). */
uint32_t fetch_word(uint32_t phys);

/* Runs the instruction at pc as a delay slot. */
void exec_delay_slot(CPUState* cpu, uint32_t pc);

/* 1 when word looks like an instruction worth interpreting at a JAL target. */
int dirty_ram_word_looks_decodable(uint32_t word);

/* Roles of the registers an instruction names: bit 1 rs, 2 rt, 4 rd, 8 r31. */
uint32_t psx_cyc_dep_res_mask(uint32_t word);

int callret_armed(void);
uint32_t callret_begin(CPUState* cpu, uint32_t pc, uint32_t target);
void callret_end(uint32_t index, CPUState* cpu, uint32_t outcome);

#ifdef __cplusplus
}
#endif

#endif
