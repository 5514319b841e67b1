/* DMA controller: seven channels, DPCR/DICR, asynchronous transfers. */
#ifndef PSX_DEVICES_DMA_H
#define PSX_DEVICES_DMA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bus context while DMA code moves words (read by the memory bus and
 * diagnostics): depth > 0 during a transfer, the pc that started it, the
 * channel in progress (-1 idle) and its MADR/BCR. */
extern int32_t g_dma_exec_depth;
extern uint32_t g_dma_initiator_pc;
extern int32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;

void dma_init(void);
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
/* Replaces the bits of the register selected by mask (byte lanes). */
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);

/* Device stepping: cycles elapsed; distances are 0xFFFFFFFF for none. */
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_irq(uint32_t i_mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t i_mask);
uint32_t dma_cycles_to_internal_event(void);

int dma_cdrom_transfer_active(void);
uint32_t dma_get_dicr(void);
uint32_t dma_get_dpcr(void);

#ifdef __cplusplus
}
#endif

#endif
