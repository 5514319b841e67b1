/* Precise slice: a compiled block that an interrupt or device event would
 * cross is interpreted one instruction at a time instead. Off unless
 * PSX_PRECISE_SLICE starts with '1'. */
#ifndef PSX_INTERP_PRECISE_SLICE_H
#define PSX_INTERP_PRECISE_SLICE_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 while a slice runs: the interpreter then makes no native calls. */
extern int32_t g_precise_mode;

/* Diagnostics. */
extern uint64_t g_slice_fired;
extern uint64_t g_slice_irq_taken;
extern uint32_t g_slice_last_block;
extern uint32_t g_slice_last_first_pc;
extern uint32_t g_slice_last_first_insn;
extern uint32_t g_slice_last_committed;
extern uint32_t g_slice_last_istat;
extern uint32_t g_slice_last_imask;
extern uint32_t g_slice_last_sr;
extern uint32_t g_slice_entry_deliverable;
extern uint32_t g_slice_exit_pc;
extern uint32_t g_slice_exit_reason;
extern uint32_t g_slice_exit_iter;
extern uint32_t g_slice_exit_dispatchable;
extern uint32_t g_slice_exit_dirty;
extern uint32_t g_slice_exit_in_text;
extern uint32_t g_slice_exit_want;

/* Sets g_psx_precise_slice from the environment (start-up). */
void psx_precise_slice_init_from_env(void);

#ifdef __cplusplus
}
#endif

#endif
