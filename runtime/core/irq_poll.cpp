// Interrupt poll and exception entry.
//
// State: the exception state (whether a delivery's handler is running, how
// deeply deliveries nest, the innermost delivery's jump buffer and the
// cooldown after one), the resume latches (the pc and cycle of the last
// poll, the compiled resume pc a poll was made with), a thread switch a
// handler left for later, and counters for diagnostics. What the quiet poll
// reads and counts lives in g_irq_poll, which irq_poll.h shares with the
// interpreter's inline copy of that case (psx_check_interrupts_quiet); the rest is
// this file's own. A ring of IrqCtxRecord keeps each delivery's record.
//
// Invariants:
//   1. The in-exception flag is 1 exactly while a handler runs; the nest
//      depth counts the deliveries on the host stack, and each delivery saves
//      the jump buffer and the globals its handler runs under and restores
//      them on every way out.
//   2. A longjmp to the delivery's jump buffer happens on its owner fiber
//      only: from another fiber the escape is handed over
//      (exception_unwind) and that fiber is never resumed.
//   3. A poll moves no guest time, but for the idle-loop skip that the idle
//      note may take; it may leave the caller's frame by the handler's
//      escapes or a thread switch (the scheduler's escape).
//   4. The resume pc is the interpreter's safe pc when it has one, else the
//      compiled resume pc (rule_r_pc); psx_check_interrupts_at sets the
//      latter for its own call only.
//   5. A poll that reaches the gates raised the lockstep suppression; every
//      way out of evaluate lowers it.
//
// The order of a poll (poll, poll_rest):
//   1. the cycle batch is settled; under netplay the prelude runs;
//   2. outside a handler with no switch pending: a pending interrupt the
//      status register masks, or nothing pending, ends in the fast path (the
//      idle note first when the skip is on; maintenance every 16,384 polls);
//   3. an enabled pending interrupt latches the check and goes to the gates;
//   4. the service path (in a handler with IEc set, a switch pending or a
//      software interrupt): scheduled events are serviced, maintenance runs,
//      a deferred switch is performed, then the gates;
//   5. the gates (evaluate): nesting, cooldown, IEc, the mask, the netplay
//      skip, and delivery;
//   6. delivery (deliver): the record opens, the exception state is
//      entered, the EPC is chosen (the resume pc, or the sentinel when it
//      cannot be dispatched again), registers are saved, the handler runs
//      under the jump buffer (run_handler) and returns, escapes by RFE or
//      re-dispatches after a restore escape; then the same-thread verdict,
//      the registers restored, the record closed, the state left, the
//      cooldown set and a thread switch the handler made performed or put
//      off.
//
// Sections:
//   [SECTION] State
//   [SECTION] Helpers
//   [SECTION] The delivery record
//   [SECTION] Delivery
//   [SECTION] Gates
//   [SECTION] The poll
//   [SECTION] Entry points
//   [SECTION] Escapes
//   [SECTION] Diagnostics and reset
#include "runtime/core/irq_poll.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pages.h"
#include "platform/psx_log.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fibers.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timebase.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/event_ring.h"
#include "runtime/debug/psx_fatal.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/lockstep.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/state/netplay.h"
#include "runtime/state/savestate.h"
#include "runtime/state/selfcheck.h"

// [SECTION] State

namespace {

constexpr uint32_t kSrIec = 1u << 0;
constexpr uint32_t kSrIm2 = 1u << 10;
constexpr uint32_t kSrBev = 1u << 22;
constexpr uint32_t kCauseExcCode = 0x7Cu;
constexpr uint32_t kSoftMask = 0x300u;
constexpr uint32_t kHandlerVector = 0x80000080u;
constexpr uint32_t kBevHandlerVector = 0xBFC00180u;
constexpr uint32_t kMaintenanceMask = PSX_IRQ_MAINTENANCE_MASK;  // every 16,384 polls
constexpr uint32_t kUnstickMask = 0xFFu;        // every 256 evaluations
constexpr uint64_t kCooldownNoAck = 8192;
constexpr uint64_t kCooldownAck = 128;
constexpr uint32_t kSioBit = 1u << 7;
constexpr uint32_t kWatchedWord = 0x80079D44u;

// Event-ring kinds and gate outcomes.
constexpr uint16_t kRingDeliver = 1;
constexpr uint16_t kRingGate = 2;
constexpr uint16_t kRingIstatChange = 4;
constexpr uint16_t kOutcomeNone = 0;
constexpr uint16_t kOutcomeDeliver = 0x100;
constexpr uint16_t kOutcomeNested = 0x201;
constexpr uint16_t kOutcomeCooldown = 0x202;
constexpr uint16_t kOutcomeIec = 0x203;
constexpr uint16_t kOutcomeMasked = 0x204;

// Netplay prelude: check pcs where a lone vblank is not delivered.
constexpr uint32_t kNetplaySkipPcA = 0x8006CD54u;
constexpr uint32_t kNetplaySkipPcB = 0x800768C8u;

// Debug hook kinds.
constexpr int kRestoreHookLongjmp = 2;
constexpr int kRestoreHookStateEscape = 1;
constexpr int kRestoreHookRestoreRun = 3;
constexpr int kRestoreHookRfeRun = 4;
constexpr int kThreadHookSwitch = 30;
constexpr int kThreadHookDefer = 31;
constexpr int kThreadHookDeferRun = 32;
constexpr int kThreadHookDeferCancel = 33;

int32_t exception_nest_depth = 0;
jmp_buf exception_jmpbuf;
uint64_t post_exception_cooldown_until = 0;
uint32_t s_compiled_interrupt_resume_pc = 0;
uint32_t s_defer_switch_from = 0;
uint32_t s_defer_switch_target = 0;
uint64_t total_checks = 0;
uint64_t exception_entries_total = 0;
uint64_t exception_reentry_blocks = 0;
uint64_t s_irq_path_eval = 0;
uint64_t s_need_defer = 0;
uint64_t s_need_irq = 0;
uint64_t s_skip_none = 0;
uint64_t s_skip_sr = 0;
uint64_t s_skip_cooldown = 0;
uint64_t s_skip_nested = 0;
uint16_t s_last_outcome = 0xFFFF;
uint32_t s_last_istat = 0;

int s_defer_switch = -1;
PsxSwitchNum s_same_thread_restore = PSX_SWITCH_NUM_INIT;
PsxSwitchNum s_clear_resume_latch = PSX_SWITCH_NUM_INIT;

// [SECTION] Helpers

inline uint32_t rule_r_pc() {
  uint32_t p = g_dirty_safe_resume_pc;
  return p ? p : s_compiled_interrupt_resume_pc;
}

inline uint64_t now_cycle() { return psx_cycles_now(); }

// Same-thread restore mode 0-3 (PSX_SAME_THREAD_RESTORE; unset selects 3
// under netplay or the self-check, else 1).
int same_thread_mode() {
  int64_t v = psx_switch_num(&s_same_thread_restore, "PSX_SAME_THREAD_RESTORE", -1);
  if (v < -1 || v > 3) v = -1;
  if (v >= 0) return static_cast<int>(v);
  return (psx_netplay_active() || psx_selfcheck_enabled()) ? 3 : 1;
}

int clear_resume_latch() {
  return psx_switch_num(&s_clear_resume_latch, "PSX_EXC_CLEAR_RESUME_LATCH", 1) != 0;
}

void record_outcome(uint16_t code) {
  if (code == s_last_outcome) return;
  s_last_outcome = code;
  event_ring_record(kRingGate, static_cast<uint8_t>(code & 0xFFu));
}

void maintenance_polls(CPUState* ctx, uint32_t pc) {
  savestate_poll(ctx, pc);
  psx_netplay_poll_snap(ctx, pc);
  psx_selfcheck_poll(ctx, pc);
  psx_rewind_poll(ctx, pc);
}

inline void fast_maintenance(CPUState* ctx) {
  if (__builtin_expect((++g_irq_poll.maintenance & kMaintenanceMask) == 0, 0)) {
    maintenance_polls(ctx, s_compiled_interrupt_resume_pc);
    debug_server_poll();
  }
}

inline void ls_suppress_lower() {
  if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}

bool resume_pc_acceptable(uint32_t pc) {
  if (pc == 0 || (pc & 3u)) return false;
  bool in_ram = (pc & 0x1FE00000u) == 0;
  bool in_rom = (pc & 0x1FF80000u) == 0x1FC00000u;
  return (in_ram || in_rom) && psx_is_dispatchable(pc);
}

// [SECTION] The delivery record

IrqCtxRecord* irqctx_ring() {
  if (!g_irqctx_ring) {
    g_irqctx_ring = static_cast<IrqCtxRecord*>(platform_pages_alloc(PSX_IRQCTX_RING_SIZE * sizeof(IrqCtxRecord)));
    if (!g_irqctx_ring) psx_fatal_halt("interrupt context ring: out of memory");
  }
  return g_irqctx_ring;
}

// Counts the delivery and opens its record in the ring with what held at
// entry; the EPC is filled in once chosen, the rest at exit.
IrqCtxRecord* record_delivery_entry(CPUState* ctx, uint32_t hw, uint32_t check_pc, uint64_t now,
                                    uint32_t sr_before) {
  record_outcome(kOutcomeDeliver);
  event_ring_record_aux(kRingDeliver, 0, check_pc);
  ++g_irq_deliver_count;
  if (hw & (1u << PSX_IRQ_VBLANK)) ++g_vblank_deliver_count;
  if (hw & (1u << PSX_IRQ_CDROM)) ++g_cdrom_deliver_count;
  IrqCtxRecord* rec = &irqctx_ring()[g_irqctx_seq % PSX_IRQCTX_RING_SIZE];
  std::memset(rec, 0, sizeof *rec);
  rec->seq = g_irqctx_seq++;
  rec->cycle = now;
  rec->frame = static_cast<uint32_t>(s_frame_count);
  rec->i_stat = i_stat;
  rec->i_mask = i_mask;
  rec->sr_entry = sr_before;
  rec->word_79d44 = ctx->read_word(kWatchedWord);
  rec->cdrom_dma_active = static_cast<uint32_t>(dma_cdrom_transfer_active());
  rec->vblank_pending = i_stat & i_mask & 1u;
  rec->dma_exec_depth = static_cast<uint32_t>(g_dma_exec_depth);
  rec->sp_entry = ctx->gpr[29];
  rec->site = g_cosim_dirty_pump_site;
  return rec;
}

// How the handler left: its verdict and the registers it left beside the
// ones saved at entry.
void record_delivery_exit(IrqCtxRecord* rec, const CPUState* ctx, int32_t exit_reason, bool verdict,
                          bool restore_regs, const uint32_t* saved_gpr) {
  rec->exit_pc = ctx->pc;
  rec->reason = static_cast<uint32_t>(exit_reason);
  rec->same_thread = verdict ? 1u : 0u;
  rec->restored = restore_regs ? 1u : 0u;
  rec->v0_exit = ctx->gpr[2];
  rec->v0_saved = saved_gpr[2];
  rec->v1_exit = ctx->gpr[3];
  rec->v1_saved = saved_gpr[3];
  rec->ra_exit = ctx->gpr[31];
  rec->ra_saved = saved_gpr[31];
}

// [SECTION] Delivery

// Runs the handler under the delivery's setjmp point until it returns or
// leaves by an RFE escape; a restore-state escape dispatches again at the
// restored pc.
__attribute__((noinline)) void run_handler(CPUState* ctx, uint32_t handler, IrqCtxRecord* rec) {
  volatile uint32_t pc = handler;
  for (;;) {
    switch (setjmp(exception_jmpbuf)) {
      case 0:
        psx_dispatch(ctx, pc);
        return;
      case PSX_EXC_REASON_RESTORE:
        ++rec->restore_escapes;
        g_psx_dispatch_depth = 0;
        debug_server_log_restore_event(kRestoreHookRestoreRun, ctx->pc, 0);
        pc = ctx->pc;
        continue;  // arm the point again
      case PSX_EXC_REASON_RFE:
        g_psx_dispatch_depth = 0;
        debug_server_log_restore_event(kRestoreHookRfeRun, ctx->pc, 0);
        return;
      default:
        return;
    }
  }
}

// Postpones or performs the thread switch a handler left behind.
void thread_switch_after_handler(CPUState* ctx, uint32_t entry_tcb, uint32_t exit_tcb, uint32_t epc,
                                 uint32_t sr_before, const uint32_t* gpr, uint32_t hi, uint32_t lo) {
  if (overlay_loader_shadow_native_thread_switch_bail()) return;
  if (defer_switch_enabled() && (epc & 0x1FFF0000u) != 0 &&
      (g_call_unit_depth != 0 || g_psx_dispatch_depth != 0) && epc != 0 &&
      epc != PSX_EXC_SENTINEL && (epc & 3u) == 0 && psx_is_dispatchable(epc)) {
    std::memcpy(ctx->gpr, gpr, sizeof ctx->gpr);
    ctx->hi = hi;
    ctx->lo = lo;
    ctx->cop0[PSX_COP0_SR] = sr_before;
    ctx->pc = epc;
    psx_sched_set_current_tcb(ctx, entry_tcb);
    s_defer_switch_from = entry_tcb;
    s_defer_switch_target = exit_tcb;
    g_irq_poll.defer_switch_pending = 1;
    s_compiled_interrupt_resume_pc = 0;
    debug_server_log_thread_event(kThreadHookDefer, ctx, entry_tcb, exit_tcb, epc);
    return;
  }
  debug_server_log_thread_event(kThreadHookSwitch, ctx, entry_tcb, exit_tcb, epc);
  s_compiled_interrupt_resume_pc = 0;
  g_dirty_interp_active = 0;
  g_sched_escape.code = PSX_SCHED_SWITCH;
  g_sched_escape.tcb = exit_tcb;
  g_sched_escape.pc = 0;
  psx_sched_escape_longjmp();
}

// Delivers the pending interrupt as an exception (step 6).
void deliver(CPUState* ctx, uint32_t hw) {
  const uint64_t now = now_cycle();
  const uint32_t check_pc = rule_r_pc();
  const uint32_t sr_before = ctx->cop0[PSX_COP0_SR];

  IrqCtxRecord* rec = record_delivery_entry(ctx, hw, check_pc, now, sr_before);
  ls_note_exception_entry();

  // Enter the exception state.
  const uint8_t prev_in_exception = g_irq_poll.in_exception;
  ++exception_nest_depth;
  g_irq_poll.in_exception = 1;
  ++exception_entries_total;
  ctx->cop0[PSX_COP0_CAUSE] &= ~kCauseExcCode;
  psx_irq_refresh_cause_ip2();
  const uint32_t entry_istat = i_stat;
  ctx->cop0[PSX_COP0_SR] = (sr_before & ~0x3Fu) | ((sr_before & 0xFu) << 2);
  g_rfe_escape_pending = 0;

  // EPC: the resume pc when it can be dispatched again, else the sentinel.
  uint32_t candidate = check_pc;
  if (candidate == 0 && psx_scheduler_top_level_resume_active()) candidate = ctx->pc;
  uint32_t epc;
  int32_t reason;
  if (resume_pc_acceptable(candidate)) {
    epc = candidate;
    reason = PSX_EXC_REASON_NONE;
  } else {
    ctx->write_word(PSX_EXC_SENTINEL, 0);
    epc = PSX_EXC_SENTINEL;
    reason = PSX_EXC_REASON_SENTINEL;
  }
  ctx->cop0[PSX_COP0_EPC] = epc;
  g_exception_real_epc = epc;
  g_exc_escape_reason = reason;
  rec->resume_candidate = candidate;
  rec->epc = epc;

  uint32_t saved_gpr[32];
  std::memcpy(saved_gpr, ctx->gpr, sizeof saved_gpr);
  const uint32_t saved_hi = ctx->hi;
  const uint32_t saved_lo = ctx->lo;
  const uint32_t entry_tcb = psx_sched_current_tcb(ctx);

  // Handler: the BIOS vector with BEV, else the kernel's lui/addiu pair.
  uint32_t handler;
  if (sr_before & kSrBev) {
    handler = kBevHandlerVector;
  } else {
    uint32_t w0 = ctx->read_word(kHandlerVector);
    uint32_t w1 = ctx->read_word(kHandlerVector + 4);
    handler = (w0 << 16) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w1 & 0xFFFFu)));
    uint32_t rt = (w1 >> 16) & 31u;
    if (rt) ctx->gpr[rt] = handler;
  }

  // Take over the globals the handler runs under.
  PlatformFiber* const saved_owner = g_exception_owner_fiber;
  const int32_t saved_pending = g_pending_exception_longjmp;
  g_exception_owner_fiber = psx_fiber_current();
  g_pending_exception_longjmp = 0;
  if (g_psx_call_bail) {
    g_psx_call_bail = 0;
    ++g_psx_bail_anomaly;
  }
  const int32_t saved_interp_active = g_dirty_interp_active;
  g_dirty_interp_active = 0;
  const bool clear_latch = clear_resume_latch();
  const uint32_t saved_safe_pc = g_dirty_safe_resume_pc;
  if (clear_latch) g_dirty_safe_resume_pc = 0;
  const uint32_t saved_phase = g_exec_phase;
  g_exec_phase = 3;
  const int32_t saved_depth = g_psx_dispatch_depth;
  g_psx_dispatch_depth = 0;
  jmp_buf saved_jmpbuf;
  std::memcpy(saved_jmpbuf, exception_jmpbuf, sizeof(jmp_buf));
  ++g_exc_setjmp_epoch;

  run_handler(ctx, handler, rec);

  g_exception_owner_fiber = saved_owner;
  g_pending_exception_longjmp = saved_pending;
  g_dirty_interp_active = saved_interp_active;
  if (clear_latch) g_dirty_safe_resume_pc = saved_safe_pc;
  g_exec_phase = saved_phase;
  g_psx_dispatch_depth = saved_depth;
  std::memcpy(exception_jmpbuf, saved_jmpbuf, sizeof(jmp_buf));

  // Does the interrupted code resume with its own registers?
  const uint32_t exit_tcb = psx_sched_current_tcb(ctx);
  const int32_t exit_reason = g_exc_escape_reason;
  const bool same = entry_tcb != 0 && entry_tcb == exit_tcb;
  const bool at_epc = exit_reason != PSX_EXC_REASON_SENTINEL && epc != 0 &&
                      ((epc ^ ctx->pc) & 0x1FFFFFFFu) == 0;
  const bool escaped = exit_reason == PSX_EXC_REASON_RFE || exit_reason == PSX_EXC_REASON_RESTORE;
  bool verdict;
  switch (same_thread_mode()) {
    case 3: verdict = same && escaped; break;
    case 2: verdict = at_epc && same; break;
    case 1: verdict = at_epc; break;
    default: verdict = false; break;
  }
  if (same && epc == PSX_EXC_SENTINEL && escaped) {
    verdict = true;
    if (psx_scheduler_top_level_resume_active()) {
      if (s_compiled_interrupt_resume_pc) {
        ctx->pc = s_compiled_interrupt_resume_pc;
      } else if (g_irq_poll.last_check_pc) {
        ctx->pc = g_irq_poll.last_check_pc;
      }
    } else {
      ctx->pc = 0;
    }
  }
  const bool restore_regs = verdict || exit_reason == PSX_EXC_REASON_SENTINEL;
  record_delivery_exit(rec, ctx, exit_reason, verdict, restore_regs, saved_gpr);
  if (restore_regs) {
    std::memcpy(ctx->gpr, saved_gpr, sizeof saved_gpr);
    ctx->hi = saved_hi;
    ctx->lo = saved_lo;
  }

  // Leave the exception state; pop the KU/IE stack unless an RFE did.
  g_rfe_escape_pending = 0;
  g_exc_escape_reason = PSX_EXC_REASON_NONE;
  uint32_t sr = ctx->cop0[PSX_COP0_SR];
  if (!(sr & kSrIec)) ctx->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr >> 2) & 0xFu);
  g_irq_poll.in_exception = prev_in_exception;
  if (exception_nest_depth > 0) --exception_nest_depth;

  // A handler that acknowledged nothing is not re-entered for a while.
  const uint64_t after = now_cycle();
  const uint32_t istat_now = i_stat;
  const bool sio_acked = (entry_istat & kSioBit) && !(istat_now & kSioBit);
  if (hw && istat_now == entry_istat) {
    post_exception_cooldown_until = after + kCooldownNoAck;
  } else if ((istat_now & i_mask & kSioBit) || sio_acked) {
    post_exception_cooldown_until = 0;
  } else {
    post_exception_cooldown_until = after + kCooldownAck;
  }
  ls_suppress_lower();

  if (!prev_in_exception && psx_hle_scheduler_enabled() && entry_tcb && exit_tcb &&
      entry_tcb != exit_tcb && psx_tcb_state(ctx, exit_tcb) == PSX_TCB_IN_USE) {
    thread_switch_after_handler(ctx, entry_tcb, exit_tcb, epc, sr_before, saved_gpr, saved_hi,
                                saved_lo);
  }
}

// [SECTION] Gates

// Evaluates the gates and delivers (step 5). The evaluating poll raised
// the lockstep suppression; every way out lowers it.
void evaluate(CPUState* ctx, uint32_t hw, uint32_t soft, bool netplay_skip) {
  ++s_irq_path_eval;
  if (!hw && !soft) {
    record_outcome(kOutcomeNone);
    ls_suppress_lower();
    return;
  }
  const uint32_t sr = ctx->cop0[PSX_COP0_SR];
  if (g_irq_poll.in_exception) {
    bool refuse = true;
    if (exception_nest_depth >= 2) {
      ++g_nestgate_depth;
    } else if (g_rfe_escape_pending) {
      ++g_nestgate_rfepend;
    } else if (g_exc_escape_reason) {
      ++g_nestgate_escreason;
    } else if (!(sr & kSrIec)) {
      ++g_nestgate_iec;
    } else {
      refuse = false;
    }
    if (refuse) {
      ++exception_reentry_blocks;
      record_outcome(kOutcomeNested);
      ls_suppress_lower();
      return;
    }
  }
  if (post_exception_cooldown_until) {
    if (now_cycle() < post_exception_cooldown_until) {
      record_outcome(kOutcomeCooldown);
      ls_suppress_lower();
      return;
    }
    post_exception_cooldown_until = 0;
  }
  if (!(sr & kSrIec)) {
    record_outcome(kOutcomeIec);
    ls_suppress_lower();
    return;
  }
  if (!((hw && (sr & kSrIm2)) || soft)) {
    record_outcome(kOutcomeMasked);
    ls_suppress_lower();
    return;
  }
  if (netplay_skip) {
    ls_suppress_lower();
    return;
  }
  deliver(ctx, hw);
}

// Performs a thread switch postponed by an earlier delivery (step 4).
void run_deferred_switch(CPUState* ctx, uint32_t check_pc) {
  if (!psx_hle_scheduler_enabled()) return;
  const uint32_t from = s_defer_switch_from;
  const uint32_t target = s_defer_switch_target;
  if (from == 0 || target == 0 || psx_sched_current_tcb(ctx) != from) {
    g_irq_poll.defer_switch_pending = 0;
    debug_server_log_thread_event(kThreadHookDeferCancel, ctx, from, target, check_pc);
    return;
  }
  if (g_cosim_dirty_pump_site != 0 || check_pc == 0 || (check_pc & 3u) ||
      !psx_is_dispatchable(check_pc)) {
    return;  // stays pending
  }
  if (overlay_loader_shadow_native_thread_switch_bail()) return;
  g_irq_poll.defer_switch_pending = 0;
  psx_sched_save_context(ctx, from, check_pc);
  psx_sched_set_current_tcb(ctx, target);
  debug_server_log_thread_event(kThreadHookDeferRun, ctx, from, target, check_pc);
  g_dirty_interp_active = 0;
  s_compiled_interrupt_resume_pc = 0;
  ls_suppress_lower();
  g_sched_escape.code = PSX_SCHED_SWITCH;
  g_sched_escape.tcb = target;
  g_sched_escape.pc = 0;
  psx_sched_escape_longjmp();
}

// [SECTION] The poll

// Steps 2-4 of the poll past its inline fast paths. track_idle: the idle-loop
// watch notes this poll (see psx_check_interrupts_between_branches).
__attribute__((noinline)) void poll_rest(CPUState* ctx, uint32_t hw, uint32_t soft,
                                         bool netplay_skip, bool track_idle) {
  const bool idle_skip = psx_idle_skip_is_enabled() != 0;
  if (g_irq_poll.in_exception) {
    if (!(ctx->cop0[PSX_COP0_SR] & kSrIec)) return;
  } else {
    if (!hw && !soft && !g_irq_poll.defer_switch_pending) {
      if (idle_skip) {
        g_irq_poll.last_check_pc = rule_r_pc();
        g_irq_poll.last_check_cycle = static_cast<int64_t>(now_cycle());
        if (track_idle) psx_idle_note_check_outside_handler(ctx, g_irq_poll.last_check_pc);
      }
      hw = i_stat & i_mask;
      if (!hw) {
        ++g_irq_poll.fast_none;
        fast_maintenance(ctx);
        return;
      }
    }
    if (!g_irq_poll.defer_switch_pending && hw) {
      // Count path: an enabled interrupt is pending.
      const uint32_t check_pc = rule_r_pc();
      g_irq_poll.last_check_pc = check_pc;
      ++g_ls_suppress_record;
      g_irq_poll.last_check_cycle = static_cast<int64_t>(now_cycle());
      if ((++total_checks & kMaintenanceMask) == 0) {
        maintenance_polls(ctx, check_pc);
        debug_server_poll();
      }
      evaluate(ctx, hw, soft, netplay_skip);
      return;
    }
  }

  // Service path.
  const uint32_t check_pc = rule_r_pc();
  g_irq_poll.last_check_pc = check_pc;
  ++g_ls_suppress_record;
  g_irq_poll.last_check_cycle = static_cast<int64_t>(now_cycle());
  ++total_checks;
  if ((total_checks & kMaintenanceMask) == 0) debug_server_poll();
  if ((total_checks & kUnstickMask) == 0) sio_ruk_card_unstick_pump();
  interrupts_service_scheduled_events();
  hw = i_stat & i_mask;
  if (!hw && track_idle) psx_idle_note_check(ctx, check_pc);
  if (!g_irq_poll.in_exception) {
    maintenance_polls(ctx, check_pc);
    if (g_irq_poll.defer_switch_pending) run_deferred_switch(ctx, check_pc);
    interrupts_note_dispatch();
  }
  if (i_stat != s_last_istat) {
    s_last_istat = i_stat;
    event_ring_record_aux(kRingIstatChange, 0, s_last_istat);
  }
  hw = i_stat & i_mask;
  soft = ctx->cop0[PSX_COP0_SR] & ctx->cop0[PSX_COP0_CAUSE] & kSoftMask;
  evaluate(ctx, hw, soft, netplay_skip);
}

// Netplay only (never active in this build): the check is recorded and a
// deferred present flushed at this safe point.
__attribute__((noinline)) bool netplay_prelude(CPUState* ctx) {
  g_irq_poll.last_check_pc = rule_r_pc();
  psx_interrupt_delivery_needed(ctx);
  if (!g_irq_poll.in_exception && !g_irq_poll.defer_switch_pending) gpu_vblank_flush_present();
  uint32_t pc = g_irq_poll.last_check_pc;
  return (pc == kNetplaySkipPcA || pc == kNetplaySkipPcB) && (i_stat & i_mask) == 1u;
}

inline void poll(CPUState* ctx, bool track_idle) {
  psx_cyc_batch_flush();
  bool netplay_skip = false;
  if (__builtin_expect(g_psx_netplay_active != 0, 0)) netplay_skip = netplay_prelude(ctx);
  ++g_irq_poll.entry;
  const uint32_t sr = ctx->cop0[PSX_COP0_SR];
  const uint32_t soft = sr & ctx->cop0[PSX_COP0_CAUSE] & kSoftMask;
  const uint32_t hw = i_stat & i_mask;
  if (__builtin_expect(!g_irq_poll.in_exception && !g_irq_poll.defer_switch_pending, 1)) {
    if (hw) {
      if ((sr & (kSrIec | kSrIm2)) != (kSrIec | kSrIm2)) {
        ++g_irq_poll.fast_sr;
        fast_maintenance(ctx);
        return;
      }
    } else if (!soft) {
      if (g_idle_skip_enabled == 0) {
        ++g_irq_poll.fast_none;
        fast_maintenance(ctx);
        return;
      }
      // Step 2 in place: the latches, the idle note (which may skip time up
      // to an interrupt), and the fast path when still nothing is pending.
      if (psx_idle_skip_is_enabled()) {
        g_irq_poll.last_check_pc = rule_r_pc();
        g_irq_poll.last_check_cycle = static_cast<int64_t>(now_cycle());
        if (track_idle) {
          psx_idle_note_check_outside_handler(ctx, g_irq_poll.last_check_pc);
          const uint32_t raised = i_stat & i_mask;
          if (raised) return poll_rest(ctx, raised, soft, netplay_skip, track_idle);
        }
      }
      ++g_irq_poll.fast_none;
      fast_maintenance(ctx);
      return;
    }
  }
  poll_rest(ctx, hw, soft, netplay_skip, track_idle);
}

}  // namespace

// [SECTION] Entry points

extern "C" {

PsxIrqPollState g_irq_poll = {0, 0, 0, -1, 0, 0, 0, 0};
IrqCtxRecord* g_irqctx_ring = nullptr;
uint64_t g_irqctx_seq = 0;
uint64_t g_exc_setjmp_epoch = 0;
PlatformFiber* g_exception_owner_fiber = nullptr;
int32_t g_pending_exception_longjmp = 0;
int32_t g_rfe_escape_pending = 0;
int32_t g_exc_escape_reason = 0;
uint32_t g_exception_real_epc = 0;
uint64_t g_nestgate_depth = 0;
uint64_t g_nestgate_rfepend = 0;
uint64_t g_nestgate_escreason = 0;
uint64_t g_nestgate_iec = 0;
uint64_t g_psx_bail_anomaly = 0;
uint64_t g_irq_deliver_count = 0;
uint64_t g_vblank_deliver_count = 0;
uint64_t g_cdrom_deliver_count = 0;

void psx_check_interrupts(CPUState* ctx) { poll(ctx, true); }

void psx_check_interrupts_at(CPUState* ctx, uint32_t resume_pc) {
  const uint32_t prev = s_compiled_interrupt_resume_pc;
  s_compiled_interrupt_resume_pc = resume_pc;
  poll(ctx, true);
  s_compiled_interrupt_resume_pc = prev;
}

void psx_check_interrupts_between_branches(CPUState* ctx) { poll(ctx, false); }

void psx_check_interrupts_at_between_branches(CPUState* ctx, uint32_t resume_pc) {
  const uint32_t prev = s_compiled_interrupt_resume_pc;
  s_compiled_interrupt_resume_pc = resume_pc;
  poll(ctx, false);
  s_compiled_interrupt_resume_pc = prev;
}

int psx_interrupts_checked_at_current_cycle(uint32_t pc) { return psx_irq_checked_now(pc); }

void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc) {
  if (psx_interrupts_checked_at_current_cycle(pc)) return;
  psx_check_interrupts_at(ctx, pc);
}

int psx_interrupt_delivery_needed(CPUState* ctx) {
  if (g_irq_poll.defer_switch_pending) {
    ++s_need_defer;
    return 1;
  }
  if ((i_stat & i_mask) == 0) {
    ++s_skip_none;
    return 0;
  }
  const uint32_t sr = ctx->cop0[PSX_COP0_SR];
  if ((sr & (kSrIec | kSrIm2)) != (kSrIec | kSrIm2)) {
    ++s_skip_sr;
    return 0;
  }
  if (post_exception_cooldown_until && psx_get_cycle_count() < post_exception_cooldown_until) {
    ++s_skip_cooldown;
    return 0;
  }
  if (g_irq_poll.in_exception && (exception_nest_depth >= 2 || g_rfe_escape_pending || g_exc_escape_reason)) {
    ++s_skip_nested;
    return 0;
  }
  ++s_need_irq;
  return 1;
}

// [SECTION] Escapes

void psx_rfe_mark_escape(void) {
  if (g_irq_poll.in_exception != 1) return;
  g_rfe_escape_pending = 1;
  if (g_exc_escape_reason != PSX_EXC_REASON_SENTINEL) g_exc_escape_reason = PSX_EXC_REASON_RFE;
}

void psx_rfe_escape_check(CPUState* ctx) {
  if (__builtin_expect(!g_rfe_escape_pending, 1)) return;
  if (!g_irq_poll.in_exception || ctx->pc == PSX_EXC_SENTINEL ||
      psx_fiber_current() != g_exception_owner_fiber) {
    return;
  }
  g_rfe_escape_pending = 0;
  if (g_exc_escape_reason == PSX_EXC_REASON_SENTINEL) g_exc_escape_reason = PSX_EXC_REASON_RFE;
  overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
  longjmp(exception_jmpbuf, PSX_EXC_REASON_RFE);
}

// The delivery's jump buffer lives on its owner fiber's stack: from another
// fiber the escape is handed over and this fiber is never resumed.
static __attribute__((noreturn)) void exception_unwind(int code) {
  if (exception_nest_depth <= 0) psx_fatal_halt("exception escape with no delivery in progress");
  overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
  if (psx_fiber_current() != g_exception_owner_fiber) {
    g_pending_exception_longjmp = code;
    psx_fiber_abandon_current();
    psx_fiber_switch(g_exception_owner_fiber);
    psx_fatal_halt("a fiber abandoned by an exception escape was resumed");
  }
  longjmp(exception_jmpbuf, code);
}

void psx_exception_longjmp(void) {
  debug_server_log_restore_event(kRestoreHookLongjmp, 0, g_irq_poll.in_exception);
  exception_unwind(PSX_EXC_REASON_RFE);
}

void psx_restore_state_escape(void) {
  if (g_irq_poll.in_exception != 1) return;
  debug_server_log_restore_event(kRestoreHookStateEscape, 0, g_irq_poll.in_exception);
  exception_unwind(PSX_EXC_REASON_RESTORE);
}

void psx_exception_take_pending_escape(void) {
  int32_t code = g_pending_exception_longjmp;
  if (!code || psx_fiber_current() != g_exception_owner_fiber) return;
  g_pending_exception_longjmp = 0;
  overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
  longjmp(exception_jmpbuf, code);
}

// [SECTION] Diagnostics and reset

int psx_get_in_exception(void) { return g_irq_poll.in_exception; }
uint64_t psx_exception_setjmp_epoch(void) { return g_exc_setjmp_epoch; }
int32_t psx_exception_nest_depth(void) { return exception_nest_depth; }

uint64_t psx_interrupt_total_checks(void) { return total_checks; }
uint32_t psx_interrupt_fast_maintenance(void) { return g_irq_poll.maintenance; }
uint32_t psx_last_irq_check_pc(void) { return g_irq_poll.last_check_pc; }
uint32_t psx_compiled_irq_resume_pc(void) { return s_compiled_interrupt_resume_pc; }
int64_t psx_last_irq_check_cycle(void) { return g_irq_poll.last_check_cycle; }

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
  if (pc == 0 || (pc & 3u)) return;
  s_compiled_interrupt_resume_pc = pc;
  g_irq_poll.last_check_pc = pc;
}

void psx_irq_clear_resume_latches(void) {
  s_compiled_interrupt_resume_pc = 0;
  g_irq_poll.last_check_pc = 0;
  g_irq_poll.last_check_cycle = -1;
}

uint32_t psx_irq_resume_context_snapshot_site(void) { return g_cosim_dirty_pump_site; }
uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_dirty_safe_resume_pc; }

int psx_irq_resume_context_snapshot_safe(void) {
  // By interpreter site 1-6: a return to a native caller (5) is not safe.
  static const int kSafeBySite[7] = {1, 1, 1, 1, 1, 0, 1};
  const uint32_t site = g_cosim_dirty_pump_site;
  if (site == 0) return 1;
  // Calls the interpreter made itself nest the dispatcher but keep nothing
  // on the host stack: a program whose main loop is called interpreted can
  // be saved there.
  if (g_irq_poll.in_exception || g_call_unit_depth != 0 || psx_dispatch_nested_natively()) return 0;
  const uint32_t pc = g_dirty_safe_resume_pc;
  if (pc == 0 || (pc & 3u) || site >= 7) return 0;
  return kSafeBySite[site];
}

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
  if (pc == 0 || (pc & 3u)) return 0;
  // Compiled code polls with its own resume pc; the interpreter publishes its.
  if (g_cosim_dirty_pump_site == 0) return 1;
  if (((pc ^ g_dirty_safe_resume_pc) & 0x1FFFFFFFu) != 0) return 0;
  return psx_irq_resume_context_snapshot_safe();
}

void psx_get_freeze_diag(uint64_t* checks, int32_t* dispatches, int32_t* in_exc,
                         uint64_t* cooldown_left, uint64_t* deliveries, uint64_t* refused) {
  if (checks) *checks = total_checks;
  if (dispatches) *dispatches = interrupts_dispatch_count();
  if (in_exc) *in_exc = g_irq_poll.in_exception;
  if (cooldown_left) {
    uint64_t now = psx_get_cycle_count();
    *cooldown_left = post_exception_cooldown_until > now ? post_exception_cooldown_until - now : 0;
  }
  if (deliveries) *deliveries = exception_entries_total;
  if (refused) *refused = exception_reentry_blocks;
}

void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none,
                                 uint64_t* skip_sr, uint64_t* skip_cooldown, uint64_t* skip_nested) {
  if (need_defer) *need_defer = s_need_defer;
  if (need_irq) *need_irq = s_need_irq;
  if (skip_none) *skip_none = s_skip_none;
  if (skip_sr) *skip_sr = s_skip_sr;
  if (skip_cooldown) *skip_cooldown = s_skip_cooldown;
  if (skip_nested) *skip_nested = s_skip_nested;
}

void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none,
                                   uint64_t* checks, uint64_t* evaluations, uint64_t* deliveries) {
  if (entry) *entry = g_irq_poll.entry;
  if (fast_sr) *fast_sr = g_irq_poll.fast_sr;
  if (fast_none) *fast_none = g_irq_poll.fast_none;
  if (checks) *checks = total_checks;
  if (evaluations) *evaluations = s_irq_path_eval;
  if (deliveries) *deliveries = exception_entries_total;
}

void interrupts_log_last_vblank_irqctx(const char* tag) {
  if (!g_irqctx_ring) return;
  const uint64_t seq = g_irqctx_seq;
  const uint64_t span = seq < PSX_IRQCTX_RING_SIZE ? seq : PSX_IRQCTX_RING_SIZE;
  for (uint64_t i = 0; i < span; ++i) {
    const IrqCtxRecord& r = g_irqctx_ring[(seq - 1 - i) % PSX_IRQCTX_RING_SIZE];
    if (!r.vblank_pending) continue;
    std::fprintf(stderr,
                 PSX_LOG_PREFIX "rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u "
                                "reason=%u exit_pc=%08x epc=%08x v0_exit=%08x v0_saved=%08x "
                                "v1_exit=%08x v1_saved=%08x\n",
                 tag ? tag : "?", static_cast<unsigned long long>(r.seq),
                 static_cast<unsigned long long>(r.cycle), r.restored, r.same_thread, r.reason,
                 r.exit_pc, r.epc, r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved);
    return;
  }
}

int defer_switch_enabled(void) {
  return psx_switch(&s_defer_switch, PSX_SW_DEFAULT_ON, "PSX_DEFER_SWITCH");
}

static void reset_exception_state() {
  g_irq_poll.in_exception = 0;
  exception_nest_depth = 0;
  post_exception_cooldown_until = 0;
  g_irq_poll.defer_switch_pending = 0;
  s_defer_switch_from = 0;
  s_defer_switch_target = 0;
  g_exception_real_epc = 0;
  g_exc_escape_reason = 0;
  g_rfe_escape_pending = 0;
  g_pending_exception_longjmp = 0;
  total_checks = 0;
  g_irq_poll.maintenance = 0;
  g_dirty_safe_resume_pc = 0;
  s_compiled_interrupt_resume_pc = 0;
  g_irq_poll.last_check_pc = 0;
  g_irq_poll.last_check_cycle = -1;
}

void irq_poll_reset_for_boot(void) {
  reset_exception_state();
  exception_entries_total = 0;
  exception_reentry_blocks = 0;
  g_psx_dispatch_depth = 0;
}

void irq_poll_resync_after_restore(void) {
  reset_exception_state();
  g_ls_suppress_record = 0;
  gpu_vblank_clear_deferred_present();
}

}  // extern "C"
