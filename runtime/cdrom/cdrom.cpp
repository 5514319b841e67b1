#include "runtime/cdrom/cdrom.h"

// The controller is not built yet: no disc, no data, no interrupt.

extern "C" {

uint32_t cdrom_read(uint32_t) { return 0; }
void cdrom_write(uint32_t, uint32_t) {}

uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
void cdrom_advance(uint32_t) {}

int cdrom_load_in_progress(void) { return 0; }

uint32_t cdrom_dma_sector_word_count(void) { return (2048 + 3) >> 2; }
int cdrom_dma_ready(void) { return 0; }
uint32_t cdrom_dma_read(void) { return 0; }
int32_t cdrom_get_setloc_lba(void) { return -1; }

void cdrom_notify_game_started(void) {}

}  // extern "C"
