/*
 * Runs guest threads from one host loop, which picks a pc, dispatches it and is re-entered by
 * longjmp when the host stack has to be dropped. Whoever wants that fills g_sched_escape first and
 * then calls psx_sched_escape_longjmp; the loop acts on the code it finds. Thread registers travel
 * through TCBs in guest memory: a switch saves the caller, makes the target current through the
 * PCB and escapes, and the loop then loads whichever TCB is current. The SYSCALL entry at the end
 * is where guest code asks for such a switch.
 */
#include "runtime/core/scheduler.h"

#include <csetjmp>

#include "runtime/core/dispatch.h"
#include "runtime/core/fibers.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/timebase.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/psx_fatal.h"
#include "runtime/debug/traces.h"
#include "runtime/interp/data_shards.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/state/netplay.h"

namespace {

constexpr uint32_t kSrIec = 1u << 0;
constexpr uint32_t kSrIm2 = 1u << 10;
constexpr uint32_t kSrBev = 1u << 22;
constexpr uint32_t kHandlerVector = 0x80000080u;
constexpr uint32_t kBevHandlerVector = 0xBFC00180u;
constexpr uint32_t kSyscallExcCode = 0x20u;  // ExcCode 8 in Cause bits 2-6

// Debug thread-hook kinds.
constexpr int kHookSave = 1;
constexpr int kHookRestore = 2;
constexpr int kHookInvalid = 4;
constexpr int kHookSelf = 5;
constexpr int kHookNotRunnable = 7;
constexpr int kHookSwitch = 8;
constexpr int kHookChangeThread = 20;
constexpr int kHookChangeThreadInHandler = 24;
constexpr int kParityKindSyscall = 3;

int s_hle_sched_default = 1;
int s_hle_env_on = -1;      // set, non-empty, not starting with '0'
int s_hle_env_not_off = -1; // not starting with '0'
// The fiber that entered psx_scheduler_run. g_scheduler_jmpbuf points into its stack, so only this
// fiber may longjmp to it.
PlatformFiber* s_sched_fiber = nullptr;
// Set when another fiber has handed its escape over; psx_sched_take_pending_escape consumes it.
int s_sched_escape_pending = 0;

inline uint32_t rd(CPUState* ctx, uint32_t addr) { return ctx->read_word(addr); }
inline void wr(CPUState* ctx, uint32_t addr, uint32_t v) { ctx->write_word(addr, v); }

// Exception entry on the three mode/enable pairs in SR bits 0-5: each moves up one place, the
// oldest drops out and the new current pair is 0, which disables interrupts. 0x401 becomes 0x404.
inline uint32_t sr_pushed(uint32_t sr) { return (sr & ~0x3Fu) | ((sr << 2) & 0x3Fu); }
// The reverse: 0x404 becomes 0x401. Bits 4-5 end up 0, so a push followed by a pop does not bring
// the oldest pair back.
inline uint32_t sr_popped(uint32_t sr) { return (sr & ~0x3Fu) | ((sr >> 2) & 0xFu); }

inline uint32_t frame32() { return static_cast<uint32_t>(s_frame_count); }

// The sequence number keeps counting while the slot wraps, so the newest PSX_SCHED_RING_SIZE
// records survive and the next slot is always seq modulo the size.
void record_escape(CPUState* ctx, uint32_t cur, uint32_t target) {
  uint32_t* e = g_sched_escape_ring[g_sched_escape_seq % PSX_SCHED_RING_SIZE];
  e[0] = static_cast<uint32_t>(g_sched_escape_seq);
  e[1] = frame32();
  e[2] = 1;
  e[3] = cur;
  e[4] = target;
  e[5] = 0;
  e[6] = ctx->pc;
  e[7] = ctx->gpr[31];
  e[8] = ctx->gpr[29];
  ++g_sched_escape_seq;
}

// kind is 0 for a save and 1 for a restore. The SP, RA, SR and EPC noted are those in ctx at the
// call, so a restore shows the values just loaded.
void record_thread_ctx(CPUState* ctx, uint32_t kind, uint32_t tcb, uint32_t pc) {
  uint32_t* e = g_thread_ctx_ring[g_thread_ctx_ring_seq % PSX_SCHED_RING_SIZE];
  e[0] = static_cast<uint32_t>(g_thread_ctx_ring_seq);
  e[1] = frame32();
  e[2] = kind & 0xFFu;
  e[3] = tcb;
  e[4] = pc;
  e[5] = ctx->gpr[29];
  e[6] = ctx->gpr[31];
  e[7] = ctx->cop0[PSX_COP0_SR];
  e[8] = ctx->cop0[PSX_COP0_EPC];
  ++g_thread_ctx_ring_seq;
}

__attribute__((noreturn)) void sentinel_in_tcb(uint32_t tcb, const char* where) {
  trap_crashf("fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
              PSX_EXC_SENTINEL, tcb, where);
}

// State the loop drops when it is re-entered by longjmp: nothing of the
// abandoned activation survives.
void reset_after_escape() {
  overlay_loader_shadow_scheduler_escape_fixup();
  // longjmp skips whatever the abandoned frames would have done on returning, so the nesting
  // counts go straight to 0 instead of being stepped down.
  g_psx_dispatch_depth = 0;
  g_psx_call_bail = 0;
  psx_in_device_service = 0;
  g_call_unit_depth = 0;
  // Cycles still in the accumulator are discarded. The pointer is cleared too, so that nothing
  // adds to the old activation's accumulator later.
  if (g_psx_cyc_local_acc) {
    *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
  }
  g_psx_cyc_bb_defer = 0;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
}

// Picks the pc the loop dispatches next; 0 ends the loop.
uint32_t next_pc(CPUState* ctx) {
  // An explicit resume leaves the registers in ctx as they are and does not read the TCB. The code
  // goes back to RUN so that the request is used once.
  if (g_sched_escape.code == PSX_SCHED_RESUME_AT && g_sched_escape.pc != 0) {
    uint32_t pc = g_sched_escape.pc;
    ctx->pc = pc;
    g_sched_escape.code = PSX_SCHED_RUN;
    psx_irq_arm_compiled_resume_pc(pc);
    return pc;
  }
  uint32_t t = psx_sched_current_tcb(ctx);
  uint32_t pc;
  // A switch also comes this way: its target was made current before the escape, so loading the
  // current TCB is what performs it.
  if (psx_tcb_valid(ctx, t)) {
    pc = psx_restore_context_from_tcb(ctx, t);
    if (!psx_is_dispatchable(pc)) {
      trap_crashf("scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", t, pc);
    }
  } else {
    pc = ctx->pc;
  }
  ctx->pc = pc;
  g_sched_escape.code = PSX_SCHED_RUN;
  return pc;
}

}  // namespace

extern "C" {

jmp_buf g_scheduler_jmpbuf;
PsxSchedEscape g_sched_escape = {0, 0, 0};
uint8_t g_in_scheduler_run = 0;
uint32_t g_sched_return_tcb = 0;
int32_t g_sched_top_level_resume = 0;
int32_t g_return_to_lobby_req = 0;
int32_t g_pc0_reason = 0;
uint32_t g_sched_escape_ring[PSX_SCHED_RING_SIZE][9];
uint64_t g_sched_escape_seq = 0;
uint32_t g_thread_ctx_ring[PSX_SCHED_RING_SIZE][9];
uint64_t g_thread_ctx_ring_seq = 0;

void psx_scheduler_run(CPUState* ctx) {
  g_in_scheduler_run = 1;
  g_sched_escape = {PSX_SCHED_RUN, 0, 0};
  s_sched_fiber = psx_fiber_current();
  s_sched_escape_pending = 0;
  for (;;) {
    // The jump point is set again on each turn. What must outlive a longjmp, such as the escape
    // and the return thread, is kept in globals, since locals changed after setjmp are
    // indeterminate once it returns again.
    if (setjmp(g_scheduler_jmpbuf) != 0) reset_after_escape();
    const uint32_t code = g_sched_escape.code;
    if (code == PSX_SCHED_END || code == PSX_SCHED_LOBBY) {
      g_in_scheduler_run = 0;
      return;
    }
    if (code == PSX_SCHED_FATAL) trap_crash("scheduler: structured FATAL escape");

    psx_dispatch(ctx, next_pc(ctx));

    // The thread's code returned to the top: go back to the thread that
    // switched to it, if any.
    const uint32_t r = g_sched_return_tcb;
    const uint32_t cur = psx_sched_current_tcb(ctx);
    if (psx_tcb_valid(ctx, r) && r != cur) {
      g_sched_return_tcb = 0;
      psx_sched_set_current_tcb(ctx, r);
      g_sched_escape = {PSX_SCHED_SWITCH, r, 0};
      record_escape(ctx, cur, r);
      continue;
    }
    uint32_t pc = 0;
    // A recovered pc goes through RESUME_AT, so the next turn runs with the registers in ctx and
    // not with those of the TCB.
    if (psx_netplay_rb_recover_null_pc(ctx, &pc) && pc != 0) {
      g_sched_escape = {PSX_SCHED_RESUME_AT, 0, pc};
      continue;
    }
    g_sched_escape.code = PSX_SCHED_END;
    g_in_scheduler_run = 0;
    return;
  }
}

// Does not return. g_sched_escape must already hold the request, because the loop reads it right
// after the jump.
void psx_sched_escape_longjmp(void) {
  if (!g_in_scheduler_run) psx_fatal_halt("scheduler escape while the scheduler loop is not running");
  if (psx_fiber_current() != s_sched_fiber) {
    // The loop's jump buffer lives on its own fiber: hand the escape over.
    s_sched_escape_pending = 1;
    psx_fiber_abandon_current();
    psx_fiber_switch(s_sched_fiber);
    psx_fatal_halt("a fiber abandoned by a scheduler escape was resumed");
  }
  longjmp(g_scheduler_jmpbuf, 1);
}

// To be called on a fiber that has just been switched back to. It does nothing unless an escape
// waits and this is the loop's fiber; the flag is cleared before the jump because control does not
// come back.
void psx_sched_take_pending_escape(void) {
  if (!s_sched_escape_pending || psx_fiber_current() != s_sched_fiber) return;
  s_sched_escape_pending = 0;
  longjmp(g_scheduler_jmpbuf, 1);
}

// The guest registers must already be in ctx, since this passes only the pc. The top-level flag
// stays set until psx_scheduler_top_level_resume_clear.
void psx_scheduler_resume_at(uint32_t pc) {
  if (!psx_is_dispatchable(pc)) {
    trap_crashf("savestate restore: non-dispatchable resume PC 0x%08X", pc);
  }
  g_sched_escape = {PSX_SCHED_RESUME_AT, 0, pc};
  g_sched_top_level_resume = 1;
  psx_irq_arm_compiled_resume_pc(pc);
  psx_sched_escape_longjmp();
}

int psx_scheduler_top_level_resume_active(void) { return g_sched_top_level_resume != 0; }
void psx_scheduler_top_level_resume_clear(void) { g_sched_top_level_resume = 0; }

void psx_request_return_to_lobby(void) {
  // Set before the loop check, so a request made while the loop is not running is still seen by
  // psx_return_to_lobby_requested.
  g_return_to_lobby_req = 1;
  if (!g_in_scheduler_run) return;
  g_sched_escape = {PSX_SCHED_LOBBY, 0, 0};
  psx_sched_escape_longjmp();
}

int psx_return_to_lobby_requested(void) { return g_return_to_lobby_req != 0; }
void psx_clear_return_to_lobby(void) { g_return_to_lobby_req = 0; }

void psx_hle_scheduler_set_default(int on) { s_hle_sched_default = on ? 1 : 0; }

int psx_hle_scheduler_enabled(void) {
  // One variable is read in two forms to tell three cases apart: "0" fails here, "1" passes both
  // tests, and unset or empty passes only this one and takes the default.
  if (!psx_switch(&s_hle_env_not_off, PSX_SW_DEFAULT_ON, "PSX_HLE_SCHEDULER")) return 0;
  if (psx_switch(&s_hle_env_on, PSX_SW_FLAG, "PSX_HLE_SCHEDULER")) return 1;
  return s_hle_sched_default;  // unset or empty
}

// Two reads: the kernel word holds the PCB address, and the PCB's first word is the current TCB.
// Without a PCB the result is 0.
uint32_t psx_sched_current_tcb(CPUState* ctx) {
  uint32_t pcb = rd(ctx, PSX_KERNEL_PCB_PTR);
  return pcb ? rd(ctx, pcb) : 0;
}

void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb) {
  uint32_t pcb = rd(ctx, PSX_KERNEL_PCB_PTR);
  if (pcb) wr(ctx, pcb, tcb);
}

int psx_tcb_valid(CPUState* ctx, uint32_t tcb) {
  uint32_t array = rd(ctx, PSX_KERNEL_TCB_ARRAY);
  uint32_t size = rd(ctx, PSX_KERNEL_TCB_ARRAY_SIZE);
  if (array == 0 || size == 0) return 0;
  // The subtraction is unsigned, so an address below the array wraps (4 below gives 0xFFFFFFFC)
  // and fails the size test. The remainder test rejects pointers into the middle of an entry.
  uint32_t off = tcb - array;
  return off < size && off % PSX_TCB_SIZE == 0;
}

uint32_t psx_tcb_state(CPUState* ctx, uint32_t tcb) {
  return psx_tcb_valid(ctx, tcb) ? rd(ctx, tcb + PSX_TCB_STATUS) : 0;
}

// Rules out only 0 and the sentinel; it does not tell whether there is code at pc.
int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXC_SENTINEL; }

void psx_save_context_to_tcb(CPUState* ctx, uint32_t tcb, uint32_t resume_pc) {
  if (resume_pc == PSX_EXC_SENTINEL) sentinel_in_tcb(tcb, "save_context_to_tcb");
  for (uint32_t r = 1; r < 32; ++r) {
    // r0 is constant, and r26 (k0) is left out because a restore fills it with the resume pc.
    if (r != 26) wr(ctx, tcb + PSX_TCB_GPR(r), ctx->gpr[r]);
  }
  wr(ctx, tcb + PSX_TCB_PC, resume_pc);
  wr(ctx, tcb + PSX_TCB_HI, ctx->hi);
  wr(ctx, tcb + PSX_TCB_LO, ctx->lo);
  // Stored as if an exception had interrupted the thread, because the restore pops it: 0x401 is
  // kept as 0x404 and comes back as 0x401.
  wr(ctx, tcb + PSX_TCB_SR, sr_pushed(ctx->cop0[PSX_COP0_SR]));
  wr(ctx, tcb + PSX_TCB_CAUSE, ctx->cop0[PSX_COP0_CAUSE]);
  record_thread_ctx(ctx, 0, tcb, resume_pc);
  debug_server_log_thread_event(kHookSave, ctx, tcb, resume_pc, 0);
}

void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t resume_pc) {
  psx_save_context_to_tcb(ctx, tcb, resume_pc);
}

uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb) {
  for (uint32_t r = 1; r < 32; ++r) {
    if (r != 26) ctx->gpr[r] = rd(ctx, tcb + PSX_TCB_GPR(r));
  }
  ctx->hi = rd(ctx, tcb + PSX_TCB_HI);
  ctx->lo = rd(ctx, tcb + PSX_TCB_LO);
  ctx->cop0[PSX_COP0_SR] = sr_popped(rd(ctx, tcb + PSX_TCB_SR));
  ctx->cop0[PSX_COP0_CAUSE] = rd(ctx, tcb + PSX_TCB_CAUSE);
  // The Cause just loaded dates from when the thread was saved, so its hardware interrupt bit has
  // to be brought up to date.
  psx_irq_refresh_cause_ip2();
  uint32_t pc = rd(ctx, tcb + PSX_TCB_PC);
  ctx->gpr[26] = pc;
  if (pc == PSX_EXC_SENTINEL) sentinel_in_tcb(tcb, "restore_context_from_tcb");
  record_thread_ctx(ctx, 1, tcb, pc);
  debug_server_log_thread_event(kHookRestore, ctx, tcb, pc, 0);
  return pc;
}

int psx_sched_resume_current_thread(CPUState* ctx) {
  uint32_t t = psx_sched_current_tcb(ctx);
  uint32_t& sr = ctx->cop0[PSX_COP0_SR];
  if (t == 0) {
    // With no current thread this is a plain return from exception: the pairs move down and bits
    // 4-5 keep their value, unlike in sr_popped.
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    ctx->pc = ctx->cop0[PSX_COP0_EPC];
  } else {
    for (uint32_t r = 1; r < 32; ++r) ctx->gpr[r] = rd(ctx, t + PSX_TCB_GPR(r));
    ctx->pc = rd(ctx, t + PSX_TCB_PC);
    ctx->hi = rd(ctx, t + PSX_TCB_HI);
    ctx->lo = rd(ctx, t + PSX_TCB_LO);
    sr = sr_popped(rd(ctx, t + PSX_TCB_SR));
  }
  // Inside a delivery the handler's host frames must be dropped, so control leaves through the
  // exception's jump point, with the reason set first and a waiting RFE escape cancelled.
  // Otherwise the caller gets 1 and goes on at ctx->pc.
  if (psx_get_in_exception()) {
    g_exc_escape_reason = PSX_EXC_REASON_RESTORE;
    g_rfe_escape_pending = 0;
    psx_exception_longjmp();
  }
  return 1;
}

// Returns 1 when the request is dealt with without a switch, with the syscall's return value in
// *result, and 0 when the caller must go on and switch.
int psx_sched_change_thread_settled(CPUState* ctx, uint32_t cur, uint32_t target, int* result) {
  if (!psx_tcb_valid(ctx, cur) || !psx_tcb_valid(ctx, target)) {
    debug_server_log_thread_event(kHookInvalid, ctx, cur, target, 0);
    *result = psx_sched_resume_current_thread(ctx);
    return 1;
  }
  if (cur == target) {
    // Nothing to switch: the caller continues after its SYSCALL.
    debug_server_log_thread_event(kHookSelf, ctx, cur, target, 0);
    g_pc0_reason = PSX_PC0_CHANGE_TO_SELF;
    ctx->pc = 0;
    *result = 0;
    return 1;
  }
  return 0;
}

// ChangeThread through the TCBs: the caller's context is saved with ra as its
// resume pc and the loop is re-entered on the target.
static int change_thread(CPUState* ctx) {
  const bool in_handler = psx_get_in_exception() != 0;
  debug_server_log_thread_event(in_handler ? kHookChangeThreadInHandler : kHookChangeThread, ctx,
                                psx_sched_current_tcb(ctx), ctx->gpr[5], 0);
  // In a handler the target in a1 is not used: the thread resumed is the one the PCB names at this
  // moment.
  if (in_handler) return psx_sched_resume_current_thread(ctx);
  if (!psx_hle_scheduler_enabled()) return psx_fiber_change_thread(ctx);
  ds_note_thread_switch();

  const uint32_t cur = psx_sched_current_tcb(ctx);
  const uint32_t target = ctx->gpr[5];
  int settled;
  if (psx_sched_change_thread_settled(ctx, cur, target, &settled)) return settled;
  if (psx_tcb_state(ctx, target) != PSX_TCB_IN_USE) {
    debug_server_log_thread_event(kHookNotRunnable, ctx, cur, target, 0);
    return psx_sched_resume_current_thread(ctx);
  }
  if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
  // A caller whose TCB is no longer in use is not saved, so its entry stays untouched. The PCB
  // must name the target before the escape, since the loop finds the thread through it.
  if (psx_tcb_state(ctx, cur) == PSX_TCB_IN_USE) psx_save_context_to_tcb(ctx, cur, ctx->gpr[31]);
  psx_sched_set_current_tcb(ctx, target);
  g_sched_escape = {PSX_SCHED_SWITCH, target, 0};
  g_sched_return_tcb = cur;
  record_escape(ctx, cur, target);
  debug_server_log_thread_event(kHookSwitch, ctx, cur, target, 0);
  if (parity_trace_is_armed()) {
    parity_trace_record(kParityKindSyscall, ctx->pc, ctx->gpr[31], ctx->gpr[29], target,
                        traps_parity_rw, ctx);
  }
  psx_sched_escape_longjmp();
}

int psx_syscall(CPUState* ctx, uint32_t /*code*/) {
  uint32_t& sr = ctx->cop0[PSX_COP0_SR];
  switch (ctx->gpr[4]) {
    case 1:  // EnterCriticalSection
      // v0 tells whether interrupts were enabled before: 1 if they were, 0 if the caller was
      // already in a critical section.
      ctx->gpr[2] = sr & kSrIec;
      sr &= ~kSrIec;
      g_pc0_reason = PSX_PC0_CRITICAL_SECTION;
      ctx->pc = 0;
      return 0;
    case 2:  // ExitCriticalSection
      // Bit 10 is set along with the enable bit because the interrupt poll takes a hardware line
      // only when both are set (SR & 0x401).
      sr |= kSrIec | kSrIm2;
      g_pc0_reason = PSX_PC0_CRITICAL_SECTION;
      ctx->pc = 0;
      return 0;
    case 3:
      return change_thread(ctx);
    default:
      break;
  }
  if (rd(ctx, kHandlerVector) == 0) {
    trap_crashf("SYSCALL %u with no handler @ PC=0x%08X", ctx->gpr[4], ctx->pc);
  }
  const bool bev = (sr & kSrBev) != 0;
  ctx->cop0[PSX_COP0_EPC] = ctx->pc;
  // Mask 0x7C clears the old ExcCode; code 8 shifted left by 2 is 0x20. The other Cause bits are
  // kept.
  ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & ~0x7Cu) | kSyscallExcCode;
  sr = sr_pushed(sr);
  // The guest handler runs nested on this host stack, with interrupts disabled by the push above.
  // The result 1, unlike the 0 of the critical-section calls, comes with whatever ctx->pc the
  // handler left.
  psx_dispatch(ctx, bev ? kBevHandlerVector : kHandlerVector);
  return 1;
}

}  // extern "C"
