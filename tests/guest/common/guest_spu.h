/* SPU registers and the looping square wave that the SPU and audio guest
 * programs play on voice 0. */
#ifndef GUEST_SPU_H
#define GUEST_SPU_H

#include "guest.h"

#define SPU16(off) (*(volatile uint16_t*)(0x1F801C00u + (off)))
#define SPU_VOICE0(r) SPU16(r)
#define SPU_MAIN_L SPU16(0x180)
#define SPU_MAIN_R SPU16(0x182)
#define SPU_KON_LO SPU16(0x188)
#define SPU_KOFF_LO SPU16(0x18C)
#define SPU_ENDX_LO SPU16(0x19C)
#define SPU_IRQ_ADDR SPU16(0x1A4)
#define SPU_XFER_ADDR SPU16(0x1A6)
#define SPU_FIFO SPU16(0x1A8)
#define SPU_CTRL SPU16(0x1AA)

#define WAVE_ADDR 0x1000u /* above the capture areas, which are written every frame */

/* Uploads the wave and sets voice 0 and the main volume up to play it (not
 * keyed on): one source sample per output frame, 28 samples high and 28
 * low, 787.5 Hz. */
static inline void spu_square_voice0(void) {
  /* Block A: filter 0, shift 0, loop start, samples 6 << 12. Block B: end
   * and repeat, samples -6 << 12. */
  static const uint16_t wave[16] = {0x0400, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666,
                                    0x0300, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
  SPU_XFER_ADDR = WAVE_ADDR / 8;
  for (int i = 0; i < 16; ++i) SPU_FIFO = wave[i];

  SPU_VOICE0(0x0) = 0x3FFF; /* fixed volumes */
  SPU_VOICE0(0x2) = 0x3FFF;
  SPU_VOICE0(0x4) = 0x1000; /* one source sample per output frame */
  SPU_VOICE0(0x6) = WAVE_ADDR / 8;
  SPU_VOICE0(0x8) = 0x000F; /* linear attack at rate 0, sustain level 15 */
  SPU_VOICE0(0xA) = 0x0000; /* sustain rising (held at 0x7FFF), fast linear release */
  SPU_MAIN_L = 0x3FFF;
  SPU_MAIN_R = 0x3FFF;
}

#endif
