#include "runtime/gpu/gpu.h"

// The GPU core is not built yet: its registers read 0 and commands are
// dropped.

extern "C" {

uint32_t gpu_read_gpustat(void) { return 0; }
uint32_t gpu_read_gpuread(void) { return 0; }
void gpu_write_gp0(uint32_t) {}
void gpu_set_gp0_source(uint32_t) {}
void gpu_write_gp1(uint32_t) {}

}  // extern "C"
