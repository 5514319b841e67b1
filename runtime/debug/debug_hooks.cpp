#include "runtime/debug/debug_hooks.h"

#include "frontend/frontend_hooks.h"

CPUState* debug_cpu_ptr = nullptr;

extern "C" {

void debug_server_set_cpu(CPUState* ctx) { debug_cpu_ptr = ctx; }
uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }
uint32_t debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }

// The server is never started in this build: after the front end's
// heartbeat there is nothing to serve.
void debug_server_poll(void) { starvation_watchdog_heartbeat(); }

// The debug server is never started in this build.
void debug_server_shutdown(void) {}

void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
const void* crash_trace_dispatch_ring_get(void) { return nullptr; }

}  // extern "C"
