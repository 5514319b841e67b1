/* GPU core: GP0/GP1 command processing, VRAM and display state. */
#ifndef PSX_GPU_GPU_H
#define PSX_GPU_GPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t gpu_read_gpustat(void);
uint32_t gpu_read_gpuread(void);
void gpu_write_gp0(uint32_t word);
/* Where the next GP0 word came from (a RAM offset or 0x1F801810). */
void gpu_set_gp0_source(uint32_t addr);
void gpu_write_gp1(uint32_t word);

#ifdef __cplusplus
}
#endif

#endif
