/* Native faults and process signals: the handlers of the crash report, the
 * facts a report needs about the faulting thread (registers, stack bounds,
 * loaded modules), and memory probing that never faults. Everything that
 * runs inside a handler is async-signal-safe. */
#ifndef PLATFORM_NATIVE_FAULT_H
#define PLATFORM_NATIVE_FAULT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One fatal signal with the state of the thread that took it. */
typedef struct PlatformFault {
  int signo;
  int si_code;
  uintptr_t address;    /* instruction pointer at the fault */
  int access;           /* SIGSEGV: 0 read, 1 write, 2 execute; else -1 */
  uintptr_t fault_addr; /* SIGSEGV: the faulting data address; else 0 */
  uintptr_t rip, rsp, rax, rcx, rdx, r8, r9;
  uintptr_t stack_lo, stack_hi; /* the faulting stack; 0 when unknown */
  long thread_id;
} PlatformFault;

typedef void (*PlatformFaultHandler)(const PlatformFault* fault);
typedef void (*PlatformSignalHandler)(int signo, int si_code);

/* Runs handler for SIGSEGV, SIGBUS, SIGILL and SIGFPE on the alternate stack;
 * when it returns, the default action is restored and the signal raised
 * again. */
void platform_fault_install(PlatformFaultHandler handler);
/* Runs handler for signo (on the alternate stack). */
void platform_signal_install(int signo, PlatformSignalHandler handler);
/* Default action back, then the signal again (ends the process for the
 * fatal signals; delivered once the current handler returns). */
void platform_signal_reraise(int signo);

/* Loaded modules, captured when called (never inside a handler): the report
 * names code addresses from this table. */
void platform_modules_capture(void);
/* The module holding address: its path, load base, and whether the address
 * is in one of its executable segments. 0 when none. */
int platform_module_find(uintptr_t address, const char** path, uintptr_t* base, int* executable);
/* The executable's own load base and code range; 0 when unknown. */
int platform_main_text(uintptr_t* base, uintptr_t* lo, uintptr_t* hi);

/* Bounds of the stack the caller runs on: the running fiber's, else the
 * thread's when it was captured beforehand (platform_stack_capture_thread);
 * 0 when unknown. */
int platform_stack_bounds(uintptr_t* lo, uintptr_t* hi);
void platform_stack_capture_thread(void);

/* 1 when [p, p + n) can be read without a fault. */
int platform_memory_readable(const void* p, size_t n);

/* Wall-clock seconds since 1970 and a UTC "%Y-%m-%dT%H:%M:%SZ" text (21
 * bytes with the NUL; empty when size is too small). */
int64_t platform_wall_seconds(void);
void platform_utc_text(int64_t seconds, char* out, size_t size);

/* A replacement of path, for reports in folders others may write to: a
 * fresh temporary beside it ("<path>.tmp.<pid>.<serial>.<random hex>",
 * never "<path>.tmp"), created exclusively,
 * never through a link and never waiting on a special file. Its descriptor
 * (tmp receives the name), or -1. Async-signal-safe. */
int platform_replace_begin(const char* path, char* tmp, size_t tmp_size);
/* With ok, renames tmp over path: whatever stands there, a link or a FIFO
 * included, is replaced, never followed or opened. Otherwise, or when the
 * rename fails, tmp is removed. 1 when path was replaced. Async-signal-safe. */
int platform_replace_finish(const char* tmp, const char* path, int ok);

/* Writes a whole buffer to path through platform_replace_begin and _finish.
 * 1 on success; a failure leaves the old file. Async-signal-safe. */
int platform_write_file_replace(const char* path, const char* data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
