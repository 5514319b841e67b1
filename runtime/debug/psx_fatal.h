/* The one fatal stop of the emulated console. */
#ifndef PSX_FATAL_H
#define PSX_FATAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Never returns. The first stop records the reason (a null message reads
 * "(fatal)") and writes the last-run report and a freeze dump. Then, while
 * the debug server listens, the process stays alive serving it; otherwise
 * it ends with exit status 1 after one stderr line
 * "psxbrenmark: FATAL: <reason> (report: <path>)". */
__attribute__((noreturn)) void psx_fatal_halt(const char* message);

/* printf-style convenience: formats into a bounded buffer, then halts. */
__attribute__((noreturn, format(printf, 1, 2))) void psx_fatal_haltf(const char* fmt, ...);

#ifdef __cplusplus
}
#endif

#endif
