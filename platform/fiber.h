/* Host fibers on one thread: ucontext with mmap'd stacks below a guard page.
 * Every switch is announced to AddressSanitizer. Never longjmp from one
 * fiber's stack to a jump buffer set on another.
 */
#ifndef PLATFORM_FIBER_H
#define PLATFORM_FIBER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PlatformFiber PlatformFiber;

/* The calling thread's own fiber (created on first call; the thread's
 * original stack). */
PlatformFiber* platform_fiber_convert_thread(void);
/* The running fiber; the thread's own fiber when no switch happened yet. */
PlatformFiber* platform_fiber_current(void);
/* A fiber that runs entry(param) on a fresh stack of stack_bytes (rounded up
 * to pages). entry must never return: it switches away for good instead.
 * Null when the stack cannot be mapped. */
PlatformFiber* platform_fiber_create(size_t stack_bytes, void (*entry)(void*), void* param);
void platform_fiber_switch(PlatformFiber* to);
/* Unmaps a created fiber; never the running one. Null and the thread's own
 * fiber are ignored. */
void platform_fiber_destroy(PlatformFiber* fiber);
/* Usable stack range [*lo, *lo + *size) of the running fiber. */
void platform_fiber_stack_bounds(void** lo, size_t* size);
/* The same without creating anything: 0 when the calling thread never made
 * or converted a fiber. Async-signal-safe. */
int platform_fiber_stack_bounds_known(void** lo, size_t* size);

#ifdef __cplusplus
}
#endif

#endif
