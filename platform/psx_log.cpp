/*
 * Writes printf-style log lines to stdout or stderr behind a fixed prefix, through small line
 * buffers that psx_stdio_init gives both streams.
 */
#include "platform/psx_log.h"

#include <cstdarg>

namespace {
// Static because the streams keep using these buffers until exit, long after psx_stdio_init has
// returned.
char s_stdout_buf[512];
char s_stderr_buf[512];

// The prefix goes through fputs, so it is not read as a format.
void vlog(FILE* f, const char* prefix, const char* fmt, va_list ap) {
  fputs(prefix, f);
  vfprintf(f, fmt, ap);
}
}  // namespace

extern "C" void psx_stdio_init(void) {
  setvbuf(stdout, s_stdout_buf, _IOLBF, sizeof s_stdout_buf);
  setvbuf(stderr, s_stderr_buf, _IOLBF, sizeof s_stderr_buf);
}

extern "C" void psx_log(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vlog(stdout, PSX_LOG_PREFIX, fmt, ap);
  va_end(ap);
}

extern "C" void psx_log_err(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vlog(stderr, PSX_LOG_PREFIX, fmt, ap);
  va_end(ap);
}

extern "C" void psx_log_warning(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vlog(stderr, PSX_LOG_WARNING, fmt, ap);
  va_end(ap);
}

extern "C" void psx_log_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vlog(stderr, PSX_LOG_ERROR, fmt, ap);
  va_end(ap);
}
