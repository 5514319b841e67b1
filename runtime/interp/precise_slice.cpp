/*
 * Interprets a guest block one instruction at a time when an interrupt is deliverable at its start
 * or the next event lies within its cost, so that the interrupt lands between two instructions.
 * psx_slice_block_impl returns 0 to leave the block to the caller, or 1 once it has run, with
 * cpu->pc at the place to resume. In between, Slice::run takes at most one interrupt and stops at
 * an address the dispatcher can enter. The mode globals are set for that run and put back
 * afterwards.
 */
#include "runtime/interp/precise_slice.h"

#include <cstdlib>

#include "runtime/core/dispatch.h"
#include "runtime/core/game_glue.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_switch.h"
#include "runtime/interp/interp.h"
#include "runtime/interp/interp_internal.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"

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

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
// Bounds a guest loop that never leaves the slice; the call still returns 1 and resumes at the
// current pc.
constexpr uint32_t kSliceCap = 200000;

enum ExitReason : uint32_t { kRunning = 0, kDispatchable = 1, kUnsupported = 2, kCallBail = 3, kCap = 4 };

int s_always = -1;
PsxSwitchNum s_margin = PSX_SWITCH_NUM_INIT;

uint32_t margin() {
  int64_t m = psx_switch_decimal(&s_margin, "PSX_PRECISE_MARGIN", 0);
  if (m < 1) return 0;
  return m > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(m);
}

// Software interrupts (bits 8 and 9) need their own mask bit in SR, hardware ones need bit 10, and
// both need bit 0. With SR 0x401 a set i_stat & i_mask bit is deliverable; with SR 0x001 it is
// not.
bool deliverable(const CPUState* cpu) {
  uint32_t sr = cpu->cop0[PSX_COP0_SR];
  uint32_t soft = sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300u;
  return ((i_stat & i_mask) | soft) != 0 && !psx_get_in_exception() && (sr & 1u) &&
         ((sr & 0x400u) | soft) != 0;
}

bool is_dirty(uint32_t pc) {
  uint32_t phys = pc & kPhysMask;
  return phys < 0x200000u && dirty_ram_is_dirty(phys);
}

// Where the dispatcher takes over again.
bool dispatchable(uint32_t pc) {
  return !psx_game_address_in_text(pc) || is_dirty(pc) || psx_game_is_function_entry(pc);
}

// Takes the pending interrupt at pc; returns the pc to go on at (0 when the
// poll left none).
uint32_t take_interrupt(CPUState* cpu, uint32_t pc) {
  g_slice_last_committed = pc;
  g_slice_last_istat = i_stat;
  g_slice_last_imask = i_mask;
  g_slice_last_sr = cpu->cop0[PSX_COP0_SR];
  cpu->pc = pc;
  psx_interp::g_last_pump_insns = g_dirty_ram_insns_run;
  psx_interp::poll_with_site(cpu, pc, 7);
  ++g_slice_irq_taken;
  return cpu->pc;
}

struct Slice {
  CPUState* cpu;
  uint32_t pc;
  uint32_t reason = kRunning;
  uint32_t iter = 0;
  bool irq_taken = false;
  bool irq_after_insn = false;  // the interrupt was taken right after an instruction

  void exit(uint32_t why) {
    if (reason == kRunning) reason = why;
  }

  void run() {
    for (;;) {
      if (!irq_taken && deliverable(cpu)) {
        irq_taken = true;
        uint32_t np = take_interrupt(cpu, pc);
        // Zero means no new address came back: the same pc goes on, and irq_taken stays set so
        // this slice does not poll again.
        if (np == 0) {
          ++g_async_rfe_fire_count;
          np = pc;
        }
        pc = np;
        if (dispatchable(pc)) return exit(kDispatchable);
      } else {
        g_unsupported_seen = 0;
        uint32_t word = fetch_word(pc & kPhysMask);
        uint32_t next = pc + 4;
        // Cleared first, so that after an unsupported instruction a zero pc shows that no target
        // was set and next is used.
        cpu->pc = 0;
        int transferred = exec_one_fetched(cpu, pc, word, &next);
        ++g_dirty_ram_insns_run;
        if (g_unsupported_seen) {
          g_unsupported_seen = 0;
          pc = transferred && cpu->pc ? cpu->pc : next;
          return exit(kUnsupported);
        }
        uint32_t np = transferred ? cpu->pc : next;
        // Checked right after the instruction, which may itself have raised or unmasked an
        // interrupt. np is passed, not pc, so the finished instruction does not run again on
        // return.
        if (!irq_taken && deliverable(cpu)) {
          irq_taken = true;
          irq_after_insn = true;
          uint32_t after = take_interrupt(cpu, np);
          if (after != 0) np = after;
          transferred = 1;
        }
        pc = np;
        cpu->pc = pc;
        if (g_psx_call_bail) return exit(kCallBail);
        // Straight-line code may run past a function entry: the test is made after a transfer, or
        // after every instruction once the interrupt is taken.
        if ((transferred || irq_taken) && dispatchable(pc)) return exit(kDispatchable);
      }
      if (++iter >= kSliceCap) return exit(kCap);
    }
  }
};

}  // namespace

extern "C" void psx_precise_slice_init_from_env(void) {
  static int s_on = -1;
  g_psx_precise_slice = psx_switch(&s_on, PSX_SW_EXPERIMENTAL, "PSX_PRECISE_SLICE");
}

extern "C" int psx_slice_block_impl(CPUState* cpu, uint32_t pc, uint32_t cost, int force) {
  if (!g_psx_precise_slice || g_precise_mode || psx_get_in_exception()) return 0;
  bool irq = deliverable(cpu);
  if (!psx_switch(&s_always, PSX_SW_EXPERIMENTAL, "PSX_PRECISE_ALWAYS") && !irq) {
    // Added in 64 bits so that cost 0x10 plus margin 0xFFFFFFFF does not wrap to 0xF. With cost 40
    // and margin 10, an event 50 cycles away starts a slice and one 51 away returns 0; force skips
    // this distance test only.
    uint64_t threshold = static_cast<uint64_t>(cost) + margin();
    if (threshold > 0xFFFFFFFFull) threshold = 0xFFFFFFFFull;
    if (!force && cycles_to_next_event() > threshold) return 0;
  }

  g_slice_entry_deliverable = irq ? 1 : 0;
  ++g_slice_fired;
  cpu->pc = pc;
  int32_t saved_mode = g_precise_mode;
  int32_t saved_active = g_dirty_interp_active;
  uint32_t saved_phase = g_exec_phase;
  g_precise_mode = 1;
  g_dirty_interp_active = 1;
  g_exec_phase = 1;
  g_slice_last_block = pc;
  g_slice_last_first_pc = pc;
  g_slice_last_first_insn = fetch_word(pc & kPhysMask);
  g_slice_exit_pc = pc;
  g_slice_exit_reason = kRunning;
  g_slice_exit_iter = 0;
  g_slice_exit_dispatchable = 0;
  g_slice_exit_want = 0;
  g_slice_exit_dirty = is_dirty(pc) ? 1 : 0;
  g_slice_exit_in_text = psx_game_address_in_text(pc) ? 1 : 0;

  Slice s{cpu, pc};
  s.run();

  g_slice_exit_reason = s.reason;
  g_slice_exit_iter = s.iter;
  // Set at a dispatchable address, or on a call bail when the interrupt came right after an
  // instruction; the cap and unsupported instructions leave it 0.
  g_slice_exit_want =
      (s.reason == kDispatchable || (s.reason == kCallBail && s.irq_after_insn)) ? 1 : 0;
  cpu->pc = s.pc;
  g_slice_exit_pc = s.pc;
  g_slice_exit_dispatchable = dispatchable(s.pc) ? 1 : 0;
  g_slice_exit_dirty = is_dirty(s.pc) ? 1 : 0;
  g_slice_exit_in_text = psx_game_address_in_text(s.pc) ? 1 : 0;
  g_precise_mode = saved_mode;
  g_dirty_interp_active = saved_active;
  g_exec_phase = saved_phase;
  return 1;
}
