/* Text output of the reports that may be written from a signal handler or
 * a faulting thread: a printf subset that takes no lock and allocates
 * nothing, and a file written through a caller's static buffer. */
#ifndef PSX_DEBUG_DIAG_TEXT_H
#define PSX_DEBUG_DIAG_TEXT_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* snprintf semantics (result = the full length; out always NUL-terminated
 * when size > 0) for the conversions c s d i u x X p and %, the flags '0'
 * and '-', a width, and the length modifiers l, ll and z. A null %s prints
 * "(null)". */
int diag_fmt(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int diag_vfmt(char* out, size_t size, const char* format, va_list args);

/* Appends to buf at *len when the whole text fits before cap (NUL
 * included); otherwise writes nothing past cap and leaves *len. Returns 1
 * when appended. */
int diag_append(char* buf, size_t cap, size_t* len, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

/* A file written through a caller's buffer with plain system calls. */
typedef struct DiagFile {
  int fd;
  char* buf;
  size_t cap;
  size_t len;
  int error;
} DiagFile;

/* Creates or truncates path; 0 when it cannot be opened. */
int diag_file_open(DiagFile* f, const char* path, char* buf, size_t cap);
void diag_file_write(DiagFile* f, const char* data, size_t size);
void diag_file_puts(DiagFile* f, const char* text);
void diag_file_printf(DiagFile* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
/* Flushes and closes; 1 when every byte reached the file. */
int diag_file_close(DiagFile* f);

#ifdef __cplusplus
}
#endif

#endif
