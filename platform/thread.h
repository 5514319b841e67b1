/* Host threads of the runtime's own services (debug server, samplers,
 * watchdogs) and the one cross-thread stack sample the freeze watchdog
 * takes of the emulation thread. */
#ifndef PLATFORM_THREAD_H
#define PLATFORM_THREAD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t PlatformThread; /* 0 = none */

/* Starts fn(arg) on a new thread named name (15 characters kept), with an
 * alternate signal stack of its own. 1 and *out on success, else 0. */
int platform_thread_start(PlatformThread* out, const char* name, void (*fn)(void*), void* arg);
/* Starts a thread that nobody joins. */
int platform_thread_start_detached(const char* name, void (*fn)(void*), void* arg);
void platform_thread_join(PlatformThread thread);

/* Kernel thread id of the caller. Async-signal-safe. */
long platform_thread_id(void);
/* Sleeps for real time, whatever clock source tests installed: the pacing
 * of host service threads. */
void platform_thread_sleep_ms(uint32_t ms);

/* Gives the calling thread an alternate signal stack (once per thread), so
 * that a fault on an exhausted stack still reaches its handler. */
void platform_thread_prepare_signals(void);

/* Stack sampling: the calling thread becomes the one that
 * platform_thread_sample_stack samples (it must live as long as sampling
 * may happen). */
void platform_thread_bind_sample_target(void);
/* 1 when the caller is the bound target. */
int platform_thread_is_sample_target(void);
/* Return addresses of the bound thread, innermost first, taken by its own
 * signal handler; waits at most timeout_ms. Returns the count, 0 when no
 * thread is bound, the caller is the target or no answer came in time. */
int platform_thread_sample_stack(void** addrs, int max, uint32_t timeout_ms);

/* What the dynamic symbol table says about a code address. */
typedef struct PlatformSymbol {
  const char* symbol; /* NULL when unknown */
  uintptr_t displacement;
  const char* module; /* file of the module, NULL when unknown */
  uintptr_t module_base;
} PlatformSymbol;
/* 1 when at least the module is known. Not async-signal-safe. */
int platform_symbolize(const void* address, PlatformSymbol* out);

#ifdef __cplusplus
}
#endif

#endif
