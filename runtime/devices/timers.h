/* Root counters 0-2 (0x1F801100-0x1F80112F): 16-bit counters on the system
 * clock or a prescaled video clock (counter 0 the dot clock, one step per 5
 * cycles; counter 1 horizontal blanks, one per 2,146; counter 2 eighths of
 * the system clock) that raise lines 4-6 at their target or at the wrap.
 * They move only when the device service steps them. Emulation thread only. */
#ifndef PSX_DEVICES_TIMERS_H
#define PSX_DEVICES_TIMERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interrupt events per counter (pulses, toggles and one-shots alike). */
extern uint64_t g_timer_irq_fired[3];

/* All three counters cleared (mode 0) with their prescaler remainders. */
void timers_init(void);
/* Count, mode (a read clears bits 11 and 12 after returning them) and target
 * of counter (address - 0x1F801100) / 16; anything else reads 0. */
uint32_t timers_read(uint32_t address);
/* A mode write stores (value & 0x3FF) | 0x400 and restarts the counter. */
void timers_write(uint32_t address, uint32_t value);

/* Device stepping: cycles elapsed; the distance is 0xFFFFFFFF for none. */
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t i_mask);

/* Savestate arrays, one entry per counter. The setter applies what it gets:
 * the caller refuses modes beyond bits 0-12, toggle states other than 0/1
 * and remainders at or above the selected prescaler. */
void timers_get_snapshot(uint16_t counts[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t remainders[3]);
void timers_set_snapshot(const uint16_t counts[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t remainders[3]);

/* Cycles per counter step of the clock a mode selects (1, or the dot,
 * hblank or /8 divider); a remainder is always below it. */
uint32_t timers_prescaler_of(int counter, uint32_t mode);

/* Counter index 0-2 (any other: nothing); each output may be null. */
void timers_get_debug(int index, uint16_t* count, uint16_t* target, uint32_t* mode, uint64_t* irq_events);

/* Steps without the cycle prescalers: counter 1 on horizontal blanks first
 * takes 263, then each counter not on a video clock takes n (counter 2 on
 * its eighth clock n / 8). No caller in this build. */
void timers_tick(uint32_t n);

#ifdef __cplusplus
}
#endif

#endif
