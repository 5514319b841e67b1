/* Interrupt poll and exception entry.
 *
 * Generated code polls at every branch with the pc it would continue at
 * (psx_check_interrupts_at, declared with the other generated-code entry
 * points in psx_runtime.h). The poll is also the periodic maintenance point,
 * and it delivers a pending, enabled interrupt as a guest exception: the BIOS
 * handler runs under a setjmp point on the host stack and leaves either by
 * returning, by its RFE path or by restoring a thread context.
 */
#ifndef PSX_IRQ_POLL_H
#define PSX_IRQ_POLL_H

#include <stdint.h>

#include "psx_runtime.h"
#include "runtime/core/timebase.h"
#include "runtime/memory/memory.h"
#include "runtime/state/netplay.h"
#include "runtime/state/selfcheck.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the poll's quiet case reads and counts. */
typedef struct PsxIrqPollState {
  uint64_t entry;           /* polls */
  uint64_t fast_sr;         /* polls that found a line the SR keeps from being taken */
  uint64_t fast_none;       /* polls that found nothing pending */
  int64_t last_check_cycle; /* the cycle and pc the last poll that noted them noted, -1 none */
  uint32_t last_check_pc;
  uint32_t maintenance; /* polls on the fast path: the periodic maintenance is due at each 16,384th */
  uint8_t in_exception; /* a delivery is in progress */
  uint8_t defer_switch_pending;
} PsxIrqPollState;
extern PsxIrqPollState g_irq_poll;

#define PSX_IRQ_MAINTENANCE_MASK 0x3FFFu

/* psx_interrupts_checked_at_current_cycle inline. */
static inline int psx_irq_checked_now(uint32_t pc) {
  return g_irq_poll.last_check_cycle == (int64_t)psx_cycles_now() && ((g_irq_poll.last_check_pc ^ pc) & 0x1FFFFFFFu) == 0;
}

/* The poll's quiet case, in which it only counts itself (and, made between
 * branches with the idle-loop skip on, notes the pc and cycle): no delivery
 * in progress and no thread switch waiting, no batch or accumulator to fold,
 * no netplay, the periodic maintenance not due, and either a raised line the
 * SR keeps from being taken, or no line and no software interrupt, with the
 * idle-loop skip off or the poll made between branches. resume_pc is the pc
 * the poll would be given (nonzero). Returns 1 when the poll would be that, having
 * done what it would do; else 0 and the caller polls. */
static inline int psx_check_interrupts_quiet(const CPUState* ctx, uint32_t resume_pc, int at_branch) {
  const uint32_t lines = i_stat & i_mask;
  const int32_t idle = g_idle_skip_enabled;
  if ((lines == 0 && idle != 0 && (at_branch || idle < 0)) ||
      (g_irq_poll.in_exception | g_irq_poll.defer_switch_pending) != 0 ||
      (g_psx_netplay_active | g_psx_cyc_batch) != 0 || g_psx_cyc_local_acc != NULL ||
      ((g_irq_poll.maintenance + 1) & PSX_IRQ_MAINTENANCE_MASK) == 0) {
    return 0;
  }
  const uint32_t sr = ctx->cop0[PSX_COP0_SR];
  if (lines != 0) {
    if ((sr & 0x401u) == 0x401u) return 0;
    ++g_irq_poll.fast_sr;
  } else {
    if ((sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300u) != 0) return 0;
    if (idle != 0 && g_selfcheck_phase == PSX_SC_OFF) {
      if (resume_pc == 0) return 0;  // the poll would note the compiled code's resume pc
      g_irq_poll.last_check_pc = resume_pc;
      g_irq_poll.last_check_cycle = (int64_t)psx_cycle_count;
    }
    ++g_irq_poll.fast_none;
  }
  ++g_irq_poll.entry;
  ++g_irq_poll.maintenance;
  return 1;
}

/* The same polls, made between a loop's branches (the interpreter's run
 * boundaries, entries and returns): the idle-loop watch, which follows a
 * loop by the one poll at its branch as compiled code makes it, neither notes
 * nor forgets them. Everything else is as psx_check_interrupts(_at). */
void psx_check_interrupts_between_branches(CPUState* ctx);
void psx_check_interrupts_at_between_branches(CPUState* ctx, uint32_t resume_pc);

/* Guest address of the NOP written as the EPC of an interrupted pc that can
 * not be resumed. */
#define PSX_EXC_SENTINEL 0x80000048u

/* Escape reasons (g_exc_escape_reason). */
enum {
  PSX_EXC_REASON_NONE = 0,
  PSX_EXC_REASON_RFE = 1,
  PSX_EXC_REASON_RESTORE = 2,
  PSX_EXC_REASON_SENTINEL = 3
};

/* One record per delivery, in g_irqctx_ring. */
typedef struct IrqCtxRecord {
  uint64_t seq;
  uint64_t cycle;
  uint32_t frame;
  uint32_t i_stat;
  uint32_t i_mask;
  uint32_t sr_entry;
  uint32_t word_79d44;
  uint32_t cdrom_dma_active;
  uint32_t vblank_pending;
  uint32_t dma_exec_depth;
  uint32_t resume_candidate;
  uint32_t epc;
  uint32_t exit_pc;
  uint32_t reason;
  uint32_t same_thread;
  uint32_t restored;
  uint32_t v0_exit;
  uint32_t v0_saved;
  uint32_t v1_exit;
  uint32_t v1_saved;
  uint32_t ra_exit;
  uint32_t ra_saved;
  uint32_t restore_escapes;
  uint32_t sp_entry;
  uint32_t site;
} IrqCtxRecord;

#define PSX_IRQCTX_RING_SIZE 4096u

/* Null until the first delivery. */
extern IrqCtxRecord* g_irqctx_ring;
extern uint64_t g_irqctx_seq;

extern uint64_t g_exc_setjmp_epoch;
extern struct PlatformFiber* g_exception_owner_fiber;
extern int32_t g_pending_exception_longjmp;
extern int32_t g_rfe_escape_pending;
extern int32_t g_exc_escape_reason;
extern uint32_t g_exception_real_epc;

extern uint64_t g_nestgate_depth;
extern uint64_t g_nestgate_rfepend;
extern uint64_t g_nestgate_escreason;
extern uint64_t g_nestgate_iec;
/* Call bails found pending when a delivery began (and cancelled). */
extern uint64_t g_psx_bail_anomaly;
extern uint64_t g_irq_deliver_count;
extern uint64_t g_vblank_deliver_count;
extern uint64_t g_cdrom_deliver_count;

/* Polls that reached the evaluation path, and fast-path polls. */
uint64_t psx_interrupt_total_checks(void);
uint32_t psx_interrupt_fast_maintenance(void);

uint32_t psx_last_irq_check_pc(void);
uint32_t psx_compiled_irq_resume_pc(void);
int64_t psx_last_irq_check_cycle(void);
/* Scheduler restarts at an explicit pc: arms both resume latches. */
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);

uint32_t psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);
/* May a savestate be taken at this point of the guest's execution. */
int psx_irq_resume_context_snapshot_safe(void);
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);

void psx_get_freeze_diag(uint64_t* total_checks, int32_t* dispatch_count, int32_t* in_exception,
                         uint64_t* cooldown_left, uint64_t* deliveries, uint64_t* refused);
void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none,
                                 uint64_t* skip_sr, uint64_t* skip_cooldown, uint64_t* skip_nested);
void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none,
                                   uint64_t* total_checks, uint64_t* evaluations,
                                   uint64_t* deliveries);

/* Prints the newest delivery record that had the vblank pending. */
void interrupts_log_last_vblank_irqctx(const char* tag);

/* PSX_DEFER_SWITCH: thread switches found inside nested native code wait for
 * a later poll. */
int defer_switch_enabled(void);

/* On a fiber switched back to: performs an exception escape another fiber
 * handed over when this fiber owns the innermost delivery. */
void psx_exception_take_pending_escape(void);

/* Exception state resets behind interrupts_init / _resync_after_restore. */
void irq_poll_reset_for_boot(void);
void irq_poll_resync_after_restore(void);

/* Test seam: nesting depth of deliveries on the host stack. */
int32_t psx_exception_nest_depth(void);

#ifdef __cplusplus
}
#endif

#endif
