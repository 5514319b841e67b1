// A debug command run as the poll runs it, on the emulation thread.
#ifndef PSX_BENCH_DEBUG_BENCH_RUN_H
#define PSX_BENCH_DEBUG_BENCH_RUN_H

#include <cstddef>

#include "runtime/debug/debug_commands.h"
#include "runtime/debug/debug_reply.h"

// The reply's length.
inline size_t debug_bench_run(const char* name, const char* line) {
  const DebugCommand* c = debug_command_find(name);
  debug_reply_begin();
  c->handler(1, line);
  debug_reply_end();
  size_t len = 0;
  debug_reply_data(&len);
  return len;
}

#endif
