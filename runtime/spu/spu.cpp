#include "runtime/spu/spu.h"

// The SPU is not built yet: registers read 0 and its interrupt stays off.

extern "C" {

uint32_t spu_read(uint32_t) { return 0; }
void spu_write(uint32_t, uint32_t) {}
uint32_t spu_ctrl_read(void) { return 0; }
void spu_dma_write(uint32_t) {}
uint32_t spu_dma_read(void) { return 0; }

}  // extern "C"
