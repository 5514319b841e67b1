/* Guest threads on host fibers (PSX_HLE_SCHEDULER=0): every guest thread
 * runs on its own fiber of the emulation thread, and ChangeThread switches
 * fibers instead of abandoning the running code, so the switching thread's
 * native frames stay alive until it is switched back to.
 */
#ifndef PSX_FIBERS_H
#define PSX_FIBERS_H

#include <stddef.h>
#include <stdint.h>

#include "platform/fiber.h"
#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_HOST_THREAD_SLOTS 32

typedef struct PsxHostThread {
  uint32_t tcb;
  PlatformFiber* fiber;
  PlatformFiber* return_fiber;
  uint32_t return_tcb;
  CPUState* ctx;
  int32_t in_use;
  int32_t owns_fiber;
  int32_t finished;
} PsxHostThread;

PlatformFiber* psx_fiber_convert_thread(void);
PlatformFiber* psx_fiber_current(void);
PlatformFiber* psx_fiber_create(size_t stack_bytes, void (*entry)(void*), void* param);
void psx_fiber_switch(PlatformFiber* fiber);
void psx_fiber_destroy(PlatformFiber* fiber);

PsxHostThread* psx_find_host_thread(uint32_t tcb);
PsxHostThread* psx_alloc_host_thread(void);
void psx_thread_fiber_entry(void* slot);

/* ChangeThread in fiber mode (a0 = 3 outside handlers with the TCB
 * scheduler off); the psx_syscall result. */
int psx_fiber_change_thread(CPUState* ctx);
/* Stack size of a new thread fiber: PSX_FIBER_STACK_KB (default 1,024 KiB,
 * at least 256). */
size_t psx_fiber_stack_bytes(void);
/* Marks the running fiber's slot finished so it is never resumed (its
 * frames were abandoned by an escape handed to another fiber). */
void psx_fiber_abandon_current(void);

#ifdef __cplusplus
}
#endif

#endif
