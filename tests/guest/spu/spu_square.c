/* Plays a looping two-block ADPCM square wave on voice 0 with the sound-RAM
 * interrupt set on the second block: keys on, waits for the interrupt,
 * acknowledges it, keys off and waits until the envelope is 0. The test
 * reads the SPU's event ring and audio trace afterwards. */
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
#define CTRL_ON 0xC040u   /* SPU on, unmuted, sound-RAM interrupt enabled */

static void spin(uint32_t n) {
  volatile uint32_t s = 0;
  for (uint32_t i = 0; i < n; ++i) s += i;
}

int main(void) {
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
  SPU_IRQ_ADDR = (WAVE_ADDR + 16) / 8;
  SPU_CTRL = CTRL_ON;

  spin(400); /* past a sample boundary: the pump now renders every sample */
  SPU_KON_LO = 1;
  while (!(GUEST_I_STAT & 0x200u)) {
  }
  SPU_CTRL = CTRL_ON & ~0x40u; /* acknowledge */
  GUEST_I_STAT = ~0x200u;
  GUEST_RESULT[0] = SPU_ENDX_LO;
  GUEST_RESULT[1] = SPU_VOICE0(0xC);
  SPU_CTRL = CTRL_ON; /* keep rendering at every sample */

  spin(12000); /* a few periods of the wave */
  SPU_KOFF_LO = 1;
  while (SPU_VOICE0(0xC) != 0) {
  }
  spin(4000);
  GUEST_RESULT[2] = 0x600D;
  return 0;
}
