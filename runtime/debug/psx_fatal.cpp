/*
 * Stops the emulated console for good. The formatted variant builds its text and passes it to the
 * plain one, which reports the first stop and then either exits or keeps polling the debug server
 * from the halted thread.
 */
#include "runtime/debug/psx_fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/thread.h"
#include "runtime/debug/crash_report.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/freeze_watchdog.h"

namespace {

bool s_halted = false;
char s_reason[384];

// Where the report lands, for the stop line.
void report_path(char* out, size_t size) {
  char cwd[768];
  if (getcwd(cwd, sizeof cwd)) std::snprintf(out, size, "%s/psx_last_run_report.json", cwd);
  else std::snprintf(out, size, "psx_last_run_report.json");
}

}  // namespace

extern "C" void psx_fatal_halt(const char* message) {
  int listening = 0, port = 0;
  debug_server_get_status(&listening, &port, nullptr);
  if (!s_halted) {
    // Set before the dumps: a further stop raised while they run, or by a command served later,
    // skips the report and keeps the first reason.
    s_halted = true;
    std::snprintf(s_reason, sizeof s_reason, "%s", message ? message : "(fatal)");
    // Installed only when no reason is set yet; the buffer is static, so the pointer stays valid.
    __sync_bool_compare_and_swap(&g_psx_fatal_reason, static_cast<const char*>(nullptr),
                                 static_cast<const char*>(s_reason));
    if (!listening) {
      char path[1024];
      report_path(path, sizeof path);
      std::fprintf(stderr, "psxbrenmark: FATAL: %s (report: %s)\n", s_reason, path);
      std::fflush(stderr);
    }
    psx_crash_trace_dump(s_reason, nullptr);
    freeze_heartbeat_fatal_dump(s_reason);
  }
  if (!listening) {
    std::fflush(stdout);
    std::exit(1);
  }
  // A stop inside a debug command answers that request first, so that the
  // park loop can serve the next ones.
  debug_server_complete_for_halt();
  std::fprintf(stderr,
               "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for post-mortem "
               "ring queries.\n",
               s_reason, port);
  std::fflush(stderr);
  for (;;) {
    debug_server_poll();
    platform_thread_sleep_ms(1);
  }
}

extern "C" void psx_fatal_haltf(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  // Text beyond 1023 characters is cut here, and the stored reason keeps at most 383 of them.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  psx_fatal_halt(buf);
}
