/* Log line prefixes and standard stream set-up.
 *
 * Log lines go to stdout or stderr with one of the fixed prefixes below; module
 * prefixes ("scheduler: ", "savestate: ", ...) are written by their modules.
 */
#ifndef PLATFORM_PSX_LOG_H
#define PLATFORM_PSX_LOG_H

#include <stdio.h>

#define PSX_LOG_PREFIX "psxbrenmark: "
#define PSX_LOG_RUNTIME "psxbrenmark runtime: "
#define PSX_LOG_CODEGEN "psxbrenmark-codegen: "
#define PSX_LOG_ERROR "psxbrenmark: ERROR: "
#define PSX_LOG_WARNING "psxbrenmark: WARNING: "

#ifdef __cplusplus
extern "C" {
#endif

/* Makes stdout and stderr line-buffered with 512-byte buffers. Call once,
 * first thing in main. */
void psx_stdio_init(void);

/* printf-style lines with the fixed prefixes; each call writes one line
 * (the format carries its own newline, as everywhere in the runtime). */
void psx_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void psx_log_err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void psx_log_warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void psx_log_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
