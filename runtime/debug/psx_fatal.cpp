#include "runtime/debug/psx_fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Reports (last-run report, freeze dump) are written by the diagnostics
// module once it exists; until then the stop is a message and exit status 1.
extern "C" void psx_fatal_halt(const char* message) {
  if (!message) message = "(fatal)";
  std::fprintf(stderr, "psxbrenmark: FATAL: %s\n", message);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

extern "C" void psx_fatal_haltf(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  psx_fatal_halt(buf);
}
