/*
 * Runs each guest thread on its own host fiber, so a switch suspends native frames where they
 * stand. ChangeThread records the running thread in a slot keyed by TCB address, saves its
 * registers to the TCB, then finds or creates the target's fiber and switches to it. A new fiber
 * dispatches from the PC restored from its TCB, and when that code ends, control goes back to the
 * fiber that last switched to it. All fibers share one slot table, and the switching thread's CPU
 * state is handed on to the target, so a saved thread reloads its registers when it is switched
 * back to.
 */
#include "runtime/core/fibers.h"

#include <cstring>

#include "runtime/core/dispatch.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/interp/data_shards.h"
#include "runtime/overlay/overlay_loader.h"

namespace {

constexpr size_t kDefaultStackKb = 1024;
constexpr size_t kMinStackKb = 256;

// Debug thread-hook kinds.
constexpr int kHookFiberChange = 3;
constexpr int kHookNotSaved = 6;
constexpr int kHookNotRunnable = 7;
constexpr int kHookSwitch = 8;
constexpr int kHookResumed = 9;
constexpr int kHookEntry = 10;
constexpr int kHookFinished = 11;
constexpr int kHookReturn = 12;
constexpr int kHookReturned = 13;
constexpr int kHookReturnedInHandler = 26;

PsxHostThread s_host_threads[PSX_HOST_THREAD_SLOTS];
PlatformFiber* s_main_fiber = nullptr;
PsxSwitchNum s_stack_kb = PSX_SWITCH_NUM_INIT;

void make_current_and_restore(CPUState* ctx, uint32_t tcb) {
  psx_sched_set_current_tcb(ctx, tcb);
  psx_restore_context_from_tcb(ctx, tcb);
}

}  // namespace

extern "C" {

PlatformFiber* psx_fiber_convert_thread(void) { return platform_fiber_convert_thread(); }
PlatformFiber* psx_fiber_current(void) { return platform_fiber_current(); }
PlatformFiber* psx_fiber_create(size_t stack_bytes, void (*entry)(void*), void* param) {
  return platform_fiber_create(stack_bytes, entry, param);
}
void psx_fiber_switch(PlatformFiber* fiber) { platform_fiber_switch(fiber); }
void psx_fiber_destroy(PlatformFiber* fiber) { platform_fiber_destroy(fiber); }

size_t psx_fiber_stack_bytes(void) {
  int64_t kb = psx_switch_num(&s_stack_kb, "PSX_FIBER_STACK_KB", static_cast<int64_t>(kDefaultStackKb));
  // Smaller settings are raised to the minimum: 100 gives 262,144 bytes, while the default gives
  // 1,048,576.
  if (kb < static_cast<int64_t>(kMinStackKb)) kb = kMinStackKb;
  return static_cast<size_t>(kb) * 1024;
}

PsxHostThread* psx_find_host_thread(uint32_t tcb) {
  for (PsxHostThread& s : s_host_threads) {
    if (s.in_use && s.tcb == tcb) return &s;
  }
  return nullptr;
}

// Takes the first unused slot and zeroes it, so no old fiber pointer or flag carries over. Look
// the TCB up first: with two slots for one TCB, the search would find only the earlier one. A full
// table stops the program, so callers need no null check.
PsxHostThread* psx_alloc_host_thread(void) {
  for (PsxHostThread& s : s_host_threads) {
    if (!s.in_use) {
      std::memset(&s, 0, sizeof s);
      s.in_use = 1;
      return &s;
    }
  }
  trap_crash("BIOS thread fiber table full");
}

void psx_fiber_abandon_current(void) {
  PlatformFiber* me = platform_fiber_current();
  for (PsxHostThread& s : s_host_threads) {
    if (s.in_use && s.fiber == me) s.finished = 1;
  }
}

void psx_thread_fiber_entry(void* param) {
  auto* slot = static_cast<PsxHostThread*>(param);
  CPUState* ctx = slot->ctx;
  debug_server_log_thread_event(kHookEntry, ctx, slot->tcb, 0, 0);
  psx_sched_set_current_tcb(ctx, slot->tcb);
  // The switching thread has already restored these registers; this second restore supplies the
  // resume PC to dispatch from.
  const uint32_t pc = psx_restore_context_from_tcb(ctx, slot->tcb);
  if (pc == PSX_EXC_SENTINEL) {
    trap_crashf("fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                PSX_EXC_SENTINEL, slot->tcb, "thread_fiber_entry dispatch");
  }
  g_pc0_reason = PSX_PC0_FIBER_START;
  if (pc != 0) psx_dispatch(ctx, pc);

  // The thread's code returned: go back to the thread that started it.
  debug_server_log_thread_event(psx_get_in_exception() ? kHookReturnedInHandler : kHookReturned,
                                ctx, slot->tcb, 0, 0);
  debug_server_log_thread_event(kHookFinished, ctx, slot->tcb, 0, 0);
  // Makes the next ChangeThread to this TCB build a new fiber. This one cannot be destroyed here,
  // because the code is still running on its stack.
  slot->finished = 1;
  if (!slot->return_fiber) trap_crash("BIOS thread fiber returned with no scheduler target");
  if (psx_tcb_valid(ctx, slot->return_tcb)) make_current_and_restore(ctx, slot->return_tcb);
  debug_server_log_thread_event(kHookReturn, ctx, slot->tcb, slot->return_tcb, 0);
  psx_fiber_switch(slot->return_fiber);
  trap_crash("BIOS thread fiber returned with no scheduler target");
}

int psx_fiber_change_thread(CPUState* ctx) {
  const uint32_t cur = psx_sched_current_tcb(ctx);
  const uint32_t target = ctx->gpr[5];
  ds_note_thread_switch();
  debug_server_log_thread_event(kHookFiberChange, ctx, cur, target, 0);
  int settled;
  // When the scheduler settles the request itself, its result is returned before any slot or fiber
  // is touched.
  if (psx_sched_change_thread_settled(ctx, cur, target, &settled)) return settled;
  if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
  if (!s_main_fiber) {
    s_main_fiber = psx_fiber_convert_thread();
    if (!s_main_fiber) trap_crash("psx_fiber_convert_thread failed");
  }
  PlatformFiber* const me = psx_fiber_current();

  PsxHostThread* mine = psx_find_host_thread(cur);
  if (!mine) mine = psx_alloc_host_thread();
  mine->tcb = cur;
  mine->fiber = me;
  mine->ctx = ctx;
  mine->in_use = 1;
  // The main fiber was converted from the host thread, not created here, so it must never be
  // destroyed with a slot.
  mine->owns_fiber = me != s_main_fiber;
  mine->finished = 0;
  const uint32_t cur_state = psx_tcb_state(ctx, cur);
  const bool saved = cur_state == PSX_TCB_IN_USE;
  if (saved) {
    // The thread resumes at its return address, taken from gpr[31].
    psx_save_context_to_tcb(ctx, cur, ctx->gpr[31]);
  } else {
    // A freed TCB may later be given to a new thread. Marking the slot finished keeps that thread
    // from resuming these old frames.
    if (cur_state == PSX_TCB_FREE) mine->finished = 1;
    debug_server_log_thread_event(kHookNotSaved, ctx, cur, cur_state, 0);
  }

  if (psx_tcb_state(ctx, target) != PSX_TCB_IN_USE) {
    debug_server_log_thread_event(kHookNotRunnable, ctx, cur, target, 0);
    return psx_sched_resume_current_thread(ctx);
  }

  PsxHostThread* theirs = psx_find_host_thread(target);
  if (!theirs || !theirs->fiber || theirs->finished) {
    if (!theirs) {
      theirs = psx_alloc_host_thread();
    } else if (theirs->fiber && theirs->owns_fiber && theirs->fiber != me) {
      psx_fiber_destroy(theirs->fiber);
    }
    theirs->tcb = target;
    theirs->ctx = ctx;
    theirs->return_fiber = nullptr;
    theirs->return_tcb = 0;
    theirs->owns_fiber = 1;
    theirs->finished = 0;
    theirs->fiber = psx_fiber_create(psx_fiber_stack_bytes(), psx_thread_fiber_entry, theirs);
    if (!theirs->fiber) trap_crash("psx_fiber_create failed for BIOS thread");
  }
  // Set on every switch, not just at creation, so a thread that ends returns to its latest
  // switcher. If A starts B and C later switches to B, B returns to C.
  theirs->return_fiber = me;
  theirs->return_tcb = cur;
  psx_sched_set_current_tcb(ctx, target);
  psx_restore_context_from_tcb(ctx, target);
  debug_server_log_thread_event(kHookSwitch, ctx, cur, target, 0);
  psx_fiber_switch(theirs->fiber);

  // Switched back to: this thread continues after its SYSCALL.
  if (saved && psx_tcb_valid(ctx, cur)) make_current_and_restore(ctx, cur);
  psx_exception_take_pending_escape();
  psx_sched_take_pending_escape();
  debug_server_log_thread_event(kHookResumed, ctx, cur, target, 0);
  g_pc0_reason = PSX_PC0_FIBER_RESUMED;
  // A zero pc names no successor to dispatch, so execution carries on in the native frames kept on
  // this fiber.
  ctx->pc = 0;
  return 0;
}

}  // extern "C"
