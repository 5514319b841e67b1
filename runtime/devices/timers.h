/* Root counters 0-2 (0x1F801100-0x1F80112F). */
#ifndef PSX_DEVICES_TIMERS_H
#define PSX_DEVICES_TIMERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void timers_init(void);
uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);

/* Device stepping: cycles elapsed; the distance is 0xFFFFFFFF for none. */
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t i_mask);

#ifdef __cplusplus
}
#endif

#endif
