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

/* A file written through a caller's buffer with plain system calls. It is
 * written into a fresh temporary beside it, which the close renames over
 * the name: a link or a FIFO planted there is replaced, never followed. */
#define DIAG_FILE_PATH_MAX 512
typedef struct DiagFile {
  int fd;
  char* buf;
  size_t cap;
  size_t len;
  int error;
  char path[DIAG_FILE_PATH_MAX];
  char tmp[DIAG_FILE_PATH_MAX + 48];
} DiagFile;

/* 0 when the temporary cannot be made (or path is too long). */
int diag_file_open(DiagFile* f, const char* path, char* buf, size_t cap);
void diag_file_write(DiagFile* f, const char* data, size_t size);
void diag_file_puts(DiagFile* f, const char* text);
void diag_file_printf(DiagFile* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
/* Flushes, closes and puts the file in place; 1 when every byte reached it
 * (otherwise the old file at the name stays and the temporary is removed). */
int diag_file_close(DiagFile* f);

#ifdef __cplusplus
}
#endif

#endif
