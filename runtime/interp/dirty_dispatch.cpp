#include "runtime/interp/dirty_dispatch.h"

extern "C" {

int32_t g_dirty_interp_active = 0;
uint32_t g_exec_phase = 0;
uint32_t g_dirty_safe_resume_pc = 0;
uint32_t g_cosim_dirty_pump_site = 0;

uint32_t g_async_rfe_resume_pc = 0;
uint64_t g_async_rfe_set_count = 0;
uint64_t g_async_rfe_fire_count = 0;
uint64_t g_sentinel_reach_dirty = 0;
uint64_t g_sentinel_reach_traps = 0;
uint32_t g_sentinel_reach_async = 0;

uint64_t g_dirty_ram_insns_run = 0;
uint64_t g_dirty_pump_max_gap_insns = 0;
uint64_t g_dirty_pump_count = 0;
uint64_t g_dirty_ram_blocks_run = 0;
uint64_t g_dirty_window_dispatches = 0;
uint64_t g_dirty_ram_aborts = 0;
uint64_t g_dirty_ram_guard_yields = 0;
uint64_t g_dirty_ram_native_handoffs = 0;
uint64_t g_dirty_ram_unsupported_midblock = 0;
uint64_t g_pczero_count = 0;
uint32_t g_dirty_interp_chain_target = 0;
int32_t g_mixed_depth = 0;

uint32_t g_dirty_ram_last_unsupported_entry = 0;
uint32_t g_dirty_ram_last_unsupported_entry_ra = 0;
uint32_t g_dirty_ram_last_unsupported_entry_sp = 0;
uint32_t g_dirty_ram_last_unsupported_insns = 0;
uint32_t g_dirty_ram_last_unsupported_pc = 0;
uint32_t g_dirty_ram_last_unsupported_insn = 0;
const char* g_dirty_ram_last_unsupported_reason = nullptr;

uint32_t g_pczero_latched = 0;
uint32_t g_pczero_addr = 0;
uint32_t g_pczero_ra = 0;
uint32_t g_pczero_in_exc = 0;
uint32_t g_pczero_async_rfe = 0;
uint32_t g_pczero_dirty_safe = 0;

uint32_t g_dirty_ram_dispatch_pc_bitmap[DIRTY_RAM_PC_BITMAP_WORDS];
DirtyRamPcEntry* g_dirty_ram_pc_table = nullptr;

DirtySiteRecord g_site_interp = {{}, 0, 0, 0xFFFFFFFFu, 0};
DirtySiteRecord g_site_dd954 = {{}, 0, 0, 0xFFFFFFFFu, 0};
DirtySiteRecord g_site_dd264 = {{}, 0, 0, 0xFFFFFFFFu, 0};

DirtyRamInsnLog g_dirty_ram_insn_log;
uint64_t g_dirty_ram_insn_log_seq = 0;
uint32_t g_insn_log_frozen = 0;
uint32_t g_insn_freeze_addr = 0;
uint32_t g_insn_freeze_nth = 0;
uint32_t g_insn_freeze_count = 0;

}  // extern "C"

extern "C" int dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }

extern "C" uint32_t psx_exec_phase(void) { return g_exec_phase; }

namespace {

// Load-delay latch of interpreted BIOS/kernel loads and the interrupt pump
// mark (instructions run at the last poll made from interpreted code).
struct LoadDelayLatch {
  uint8_t armed;
  uint8_t age;
  uint32_t rt;
  uint32_t val;
};
LoadDelayLatch s_ld = {0, 0, 0, 0};
uint64_t s_last_dirty_irq_pump_insns = 0;
uint32_t s_interp_entry_poll = 0;

}  // namespace

extern "C" void dirty_ram_ld_delay_flush(uint32_t* gprs) {
  if (!gprs || !s_ld.armed) return;
  s_ld.armed = 0;
  s_ld.age = 0;
  if (s_ld.rt != 0) gprs[s_ld.rt & 31] = s_ld.val;
  gprs[0] = 0;
}

extern "C" void dirty_ram_ld_delay_discard(void) { s_ld = {0, 0, 0, 0}; }

extern "C" void dirty_ram_irq_ambient_resync_after_restore(void) {
  s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
  s_interp_entry_poll = 0;
}

// Least form until the router is built: it runs nothing, so the dispatcher
// falls back to the unknown-address handler.
extern "C" int dirty_ram_dispatch(CPUState*, uint32_t, uint32_t) { return 0; }
