#include "runtime/debug/debug_hooks.h"

CPUState* debug_cpu_ptr = nullptr;

extern "C" {

void debug_server_set_cpu(CPUState* ctx) { debug_cpu_ptr = ctx; }
uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }
uint32_t debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }

// The starvation watchdog is not part of this build.
void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}
void starvation_watchdog_heartbeat(void) {}
void starvation_ring_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void starvation_ring_reset(void) {}

// There is no dispatch ring in this build.
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
const void* crash_trace_dispatch_ring_get(void) { return nullptr; }

}  // extern "C"
