// JALR call/return watch: a ring of the calls made from a pc range, with
// what the call changed.
#include "runtime/interp/interp.h"

#include "runtime/core/dispatch.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/irq_poll.h"
#include "runtime/interp/dirty_dispatch.h"

extern "C" {

uint32_t g_callret_lo = 0;
uint32_t g_callret_hi = 0;
uint64_t g_callret_seq = 0;
CallretRecord g_callret_ring[CALLRET_RING_SIZE];

}  // extern "C"

namespace {

// Counters at the start of each recorded call.
struct CallretBase {
  uint64_t static_hits;
  uint64_t blocks_run;
  uint64_t exc_entries;
};
// Runs parallel to g_callret_ring: the same index holds the running totals from which callret_end
// takes its differences.
CallretBase s_base[CALLRET_RING_SIZE];

uint64_t exception_entries() {
  uint64_t entries = 0;
  psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &entries, nullptr);
  return entries;
}

}  // namespace

// The range is half open, so equal bounds, as at startup, leave the watch off.
extern "C" int callret_armed(void) { return g_callret_lo < g_callret_hi; }

extern "C" uint32_t callret_begin(CPUState* cpu, uint32_t pc, uint32_t target) {
  // This value is outside the ring, so callret_end ignores it and a caller may pass it on without
  // testing it.
  if (!callret_armed() || pc < g_callret_lo || pc >= g_callret_hi) return 0xFFFFFFFFu;
  // The sequence number keeps counting while the slot wraps: number 64 reuses slot 0.
  uint32_t i = static_cast<uint32_t>(g_callret_seq++ % CALLRET_RING_SIZE);
  CallretRecord& c = g_callret_ring[i];
  // Clears the results of the slot's previous call, so a call that has not ended yet shows zeros
  // there.
  c = CallretRecord{};
  c.cycle = psx_get_cycle_count();
  c.frame = static_cast<uint32_t>(s_frame_count);
  c.pc = pc;
  c.target = target;
  c.sp = cpu->gpr[29];
  c.ra = cpu->gpr[31];
  c.s0 = cpu->gpr[16];
  c.s3 = cpu->gpr[19];
  s_base[i] = {g_dispatch_static_hits, g_dirty_ram_blocks_run, exception_entries()};
  return i;
}

extern "C" void callret_end(uint32_t index, CPUState* cpu, uint32_t outcome) {
  if (index >= CALLRET_RING_SIZE) return;
  CallretRecord& c = g_callret_ring[index];
  const CallretBase& b = s_base[index];
  c.outcome = outcome;
  c.pc_after = cpu->pc;
  c.ra_after = cpu->gpr[31];
  c.sp_after = cpu->gpr[29];
  c.s0_after = cpu->gpr[16];
  c.s3_after = cpu->gpr[19];
  c.v0_after = cpu->gpr[2];
  c.bail = static_cast<uint32_t>(g_psx_call_bail);
  c.rfe_pending = static_cast<uint32_t>(g_rfe_escape_pending);
  c.exc_reason = static_cast<uint32_t>(g_exc_escape_reason);
  c.in_exc = static_cast<uint32_t>(psx_get_in_exception());
  // The differences cover everything that ran between begin and end, nested calls included. They
  // are taken in 64 bits and only then cut to 32.
  c.static_dispatches = static_cast<uint32_t>(g_dispatch_static_hits - b.static_hits);
  c.interp_runs = static_cast<uint32_t>(g_dirty_ram_blocks_run - b.blocks_run);
  c.exc_entries = static_cast<uint32_t>(exception_entries() - b.exc_entries);
  // Read at the end of the call, so it gives the current function at that moment, not at the call
  // site.
  c.cur_func = g_debug_current_func_addr;
}
