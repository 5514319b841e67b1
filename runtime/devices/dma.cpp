#include "runtime/devices/dma.h"

// The controller is not built yet: registers read 0, nothing is ever in
// flight and no transfer raises an interrupt.

int32_t g_dma_exec_depth = 0;
uint32_t g_dma_initiator_pc = 0;
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;

extern "C" {

void dma_init(void) {
  g_dma_exec_depth = 0;
  g_dma_initiator_pc = 0;
  g_dma_cur_ch = -1;
  g_dma_cur_madr = 0;
  g_dma_cur_bcr = 0;
}

uint32_t dma_read(uint32_t) { return 0; }
void dma_write(uint32_t address, uint32_t value) { dma_write_masked(address, value, 0xFFFFFFFFu); }
void dma_write_masked(uint32_t, uint32_t, uint32_t) {}

void dma_advance(uint32_t) {}
uint32_t dma_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
uint32_t dma_cycles_to_deliverable_irq(uint32_t) { return 0xFFFFFFFFu; }
uint32_t dma_cycles_to_internal_event(void) { return 0xFFFFFFFFu; }

int dma_cdrom_transfer_active(void) { return 0; }
uint32_t dma_get_dicr(void) { return 0; }
uint32_t dma_get_dpcr(void) { return 0; }

}  // extern "C"
