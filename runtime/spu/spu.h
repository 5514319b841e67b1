/* SPU: registers 0x1F801C00-0x1F801FFF, SPU RAM transfers. */
#ifndef PSX_SPU_SPU_H
#define PSX_SPU_SPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
/* SPUCNT (0x1F801DAA); bit 6 is the SPU interrupt enable. */
uint32_t spu_ctrl_read(void);

/* DMA channel 4: one word to or from SPU RAM at the transfer address. */
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);

#ifdef __cplusplus
}
#endif

#endif
