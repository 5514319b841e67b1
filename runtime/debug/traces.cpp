#include "runtime/debug/traces.h"

// The traces are not built yet: nothing arms them, so every hook returns at
// its armed test.

int g_parity_trace_live = 0;

extern "C" {

int parity_trace_is_armed(void) { return 0; }
void parity_trace_record(int, uint32_t, uint32_t, uint32_t, uint32_t, ParityReadFn, void*) {}
void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
void parity_trace_config(uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t*, int) {}
void parity_trace_arm(int) {}
void device_trace_arm(int) {}
void device_trace_note(int, int) {}

}  // extern "C"
