/* The one fatal stop of the emulated console. */
#ifndef PSX_FATAL_H
#define PSX_FATAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Never returns. Records the reason (a null message reads "(fatal)"), writes
 * the reports once and ends the process with exit status 1. */
__attribute__((noreturn)) void psx_fatal_halt(const char* message);

/* printf-style convenience: formats into a bounded buffer, then halts. */
__attribute__((noreturn, format(printf, 1, 2))) void psx_fatal_haltf(const char* fmt, ...);

#ifdef __cplusplus
}
#endif

#endif
