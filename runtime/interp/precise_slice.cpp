#include "runtime/interp/precise_slice.h"

#include "runtime/core/psx_switch.h"

// The slice decision is never consulted here: no generated block calls the
// hook in this build, and the hook lets every block run compiled.

extern "C" {

int g_psx_precise_slice = 0;
int32_t g_precise_mode = 0;

uint64_t g_slice_fired = 0;
uint64_t g_slice_irq_taken = 0;
uint32_t g_slice_last_block = 0;
uint32_t g_slice_last_first_pc = 0;
uint32_t g_slice_last_first_insn = 0;
uint32_t g_slice_last_committed = 0;
uint32_t g_slice_last_istat = 0;
uint32_t g_slice_last_imask = 0;
uint32_t g_slice_last_sr = 0;
uint32_t g_slice_entry_deliverable = 0;
uint32_t g_slice_exit_pc = 0;
uint32_t g_slice_exit_reason = 0;
uint32_t g_slice_exit_iter = 0;
uint32_t g_slice_exit_dispatchable = 0;
uint32_t g_slice_exit_dirty = 0;
uint32_t g_slice_exit_in_text = 0;
uint32_t g_slice_exit_want = 0;

}  // extern "C"

extern "C" void psx_precise_slice_init_from_env(void) {
  static int s_on = -1;
  g_psx_precise_slice = psx_switch(&s_on, PSX_SW_EXPERIMENTAL, "PSX_PRECISE_SLICE");
}

extern "C" int psx_slice_block_impl(CPUState*, uint32_t, uint32_t, int) { return 0; }
