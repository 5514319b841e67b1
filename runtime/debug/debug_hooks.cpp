#include "runtime/debug/debug_hooks.h"

CPUState* debug_cpu_ptr = nullptr;

extern "C" {

void debug_server_set_cpu(CPUState* ctx) { debug_cpu_ptr = ctx; }
uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }
uint32_t debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }

// There is no dispatch ring in this build.
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
const void* crash_trace_dispatch_ring_get(void) { return nullptr; }

}  // extern "C"
