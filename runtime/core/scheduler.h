/* Guest-thread scheduler, syscalls and traps.
 *
 * The guest runs in one loop around a setjmp point; a guest-thread switch,
 * a savestate resume at an explicit pc and a return to the lobby leave the
 * running code by longjmp to it. Threads live in the guest kernel's thread
 * control blocks (TCBs) in RAM. The entry points generated code calls
 * (psx_syscall, psx_break, psx_arith_overflow, psx_unaligned_access,
 * psx_unknown_dispatch) are declared in psx_runtime.h.
 */
#ifndef PSX_SCHEDULER_H
#define PSX_SCHEDULER_H

#include <setjmp.h>
#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Guest TCB layout (192 bytes). */
#define PSX_TCB_SIZE 192u
#define PSX_TCB_STATUS 0u
#define PSX_TCB_GPR(r) (12u + 4u * ((uint32_t)(r) - 1u))
#define PSX_TCB_PC 136u
#define PSX_TCB_HI 140u
#define PSX_TCB_LO 144u
#define PSX_TCB_SR 148u
#define PSX_TCB_CAUSE 152u
#define PSX_TCB_IN_USE 0x4000u
#define PSX_TCB_FREE 0x1000u

/* Kernel words: process control block pointer, TCB array and its size. */
#define PSX_KERNEL_PCB_PTR 0x108u
#define PSX_KERNEL_TCB_ARRAY 0x110u
#define PSX_KERNEL_TCB_ARRAY_SIZE 0x114u

/* Escape codes carried by g_sched_escape. */
enum {
  PSX_SCHED_RUN = 0,
  PSX_SCHED_SWITCH = 1,
  PSX_SCHED_RESUME_AT = 2,
  PSX_SCHED_END = 3,
  PSX_SCHED_LOBBY = 4,
  PSX_SCHED_FATAL = 5
};

typedef struct PsxSchedEscape {
  uint32_t code;
  uint32_t tcb;
  uint32_t pc;
} PsxSchedEscape;

/* Why the last syscall or dispatch left pc 0 (g_pc0_reason). */
enum {
  PSX_PC0_FIBER_START = 0,
  PSX_PC0_CHANGE_TO_SELF = 1,
  PSX_PC0_FIBER_RESUMED = 2,
  PSX_PC0_CRITICAL_SECTION = 3,
  PSX_PC0_UNKNOWN_DISPATCH = 4
};

#define PSX_SCHED_RING_SIZE 256u

extern jmp_buf g_scheduler_jmpbuf;
extern PsxSchedEscape g_sched_escape;
extern uint8_t g_in_scheduler_run;
extern uint32_t g_sched_return_tcb;
extern int32_t g_sched_top_level_resume;
extern int32_t g_return_to_lobby_req;
extern int32_t g_pc0_reason;
/* Scheduler switches: seq, frame, kind, current, target, 0, pc, ra, sp. */
extern uint32_t g_sched_escape_ring[PSX_SCHED_RING_SIZE][9];
extern uint64_t g_sched_escape_seq;
/* TCB saves (kind 0) and restores (1): seq, frame, kind, tcb, pc, sp, ra, SR, EPC. */
extern uint32_t g_thread_ctx_ring[PSX_SCHED_RING_SIZE][9];
extern uint64_t g_thread_ctx_ring_seq;

/* Runs the guest until its top-level code returns or the lobby is asked for. */
void psx_scheduler_run(CPUState* ctx);
/* Savestate load: restarts the loop at pc; does not return. */
__attribute__((noreturn)) void psx_scheduler_resume_at(uint32_t pc);
int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);

void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);

/* TCB switching (1, the default) or host fibers (0). */
void psx_hle_scheduler_set_default(int on);
int psx_hle_scheduler_enabled(void);

void psx_save_context_to_tcb(CPUState* ctx, uint32_t tcb, uint32_t resume_pc);
void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb);
uint32_t psx_sched_current_tcb(CPUState* ctx);
void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb);
int psx_tcb_valid(CPUState* ctx, uint32_t tcb);
/* Status word of a valid TCB, 0 for an invalid one. */
uint32_t psx_tcb_state(CPUState* ctx, uint32_t tcb);
/* 1 unless pc is 0 or the exception sentinel. */
int psx_is_dispatchable(uint32_t pc);

/* Writes the message to psx_crash.txt (fresh) and stops the program. */
__attribute__((noreturn)) void trap_crash(const char* message);
__attribute__((noreturn, format(printf, 1, 2))) void trap_crashf(const char* fmt, ...);

/* ChangeThread served by the guest's kernel tables in the current mode
 * (shared by the TCB scheduler and the fiber mode). */
int psx_sched_resume_current_thread(CPUState* ctx);
/* ChangeThread's first checks, the same in both modes: an invalid current or
 * target TCB resumes the current thread, a switch to itself continues after
 * the SYSCALL. 1 with the psx_syscall result in *result when the call ends
 * there, 0 when a real switch remains to be made. */
int psx_sched_change_thread_settled(CPUState* ctx, uint32_t cur, uint32_t target, int* result);

/* A longjmp to the scheduler loop, handed to the loop's own fiber when the
 * caller runs on another one. */
__attribute__((noreturn)) void psx_sched_escape_longjmp(void);
/* Run on the loop's fiber when it is switched back to: performs an escape
 * that another fiber handed over. */
void psx_sched_take_pending_escape(void);

/* Call-bail ledger. */
void psx_bail_record(uint32_t function, uint32_t site_sp, uint32_t target, uint32_t guest_sp);
void psx_bail_ledger_top(uint32_t* function, uint32_t* site_sp, uint32_t* target,
                         uint32_t* guest_sp, uint64_t* count, uint32_t* distinct);
void psx_ra_tripwire(CPUState* ctx, uint32_t prev_ra, uint32_t pc, uint32_t site);
uint32_t traps_parity_rw(void* ctx, uint32_t address);

extern uint32_t g_bail_first_site_ra;
extern uint32_t g_bail_first_wild_pc;
extern uint32_t g_bail_first_site_sp;
extern uint32_t g_bail_first_guest_sp;
extern uint32_t g_bail_first_frame;
extern uint32_t g_bail_first_in_exc;

extern int32_t g_ra_tw_latched;
extern uint32_t g_ra_tw_site;
extern uint32_t g_ra_tw_pc;
extern uint32_t g_ra_tw_prev_ra;
extern uint32_t g_ra_tw_frame;
extern uint32_t g_ra_tw_in_exc;
extern uint32_t g_ra_tw_sp;

#ifdef __cplusplus
}
#endif

#endif
