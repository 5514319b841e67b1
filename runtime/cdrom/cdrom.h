/* CD-ROM controller: registers 0x1F801800-0x1F801803, command set, sector
 * buffer for DMA channel 3, drive timing. */
#ifndef PSX_CDROM_CDROM_H
#define PSX_CDROM_CDROM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);

/* Device stepping: cycles until the drive needs service (0 = due now,
 * 0xFFFFFFFF = nothing pending or bit 2 of the mask clear); advance. */
uint32_t cdrom_cycles_to_irq(uint32_t i_mask);
void cdrom_advance(uint32_t cycles);

int cdrom_load_in_progress(void);

/* DMA channel 3. */
uint32_t cdrom_dma_sector_word_count(void);
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
int32_t cdrom_get_setloc_lba(void);

/* Third game-start action: latch the controller state. */
void cdrom_notify_game_started(void);

#ifdef __cplusplus
}
#endif

#endif
