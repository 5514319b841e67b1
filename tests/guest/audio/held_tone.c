/* A held tone for the audio output tests: 11 silent vblanks (183 ms), then
 * a looping two-block ADPCM square wave on voice 0 (56 samples a period at
 * one sample per output frame: 787.5 Hz) for 10 vblanks, key off, one more
 * vblank. No interrupt is enabled: the program watches I_STAT's vblank bit. */
#include "guest.h"

#define SPU16(off) (*(volatile uint16_t*)(0x1F801C00u + (off)))
#define SPU_VOICE0(r) SPU16(r)
#define SPU_MAIN_L SPU16(0x180)
#define SPU_MAIN_R SPU16(0x182)
#define SPU_KON_LO SPU16(0x188)
#define SPU_KOFF_LO SPU16(0x18C)
#define SPU_XFER_ADDR SPU16(0x1A6)
#define SPU_FIFO SPU16(0x1A8)
#define SPU_CTRL SPU16(0x1AA)

#define WAVE_ADDR 0x1000u
#define CTRL_ON 0xC000u /* SPU on, unmuted */

static void wait_vblanks(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    GUEST_I_STAT = ~1u;
    while (!(GUEST_I_STAT & 1u)) {
    }
  }
}

int main(void) {
  /* Block A: loop start, samples 6 << 12. Block B: end and repeat, -6 << 12. */
  static const uint16_t wave[16] = {0x0400, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666,
                                    0x0300, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
  GUEST_I_MASK = 0;
  SPU_XFER_ADDR = WAVE_ADDR / 8;
  for (int i = 0; i < 16; ++i) SPU_FIFO = wave[i];
  SPU_VOICE0(0x0) = 0x3FFF;
  SPU_VOICE0(0x2) = 0x3FFF;
  SPU_VOICE0(0x4) = 0x1000;
  SPU_VOICE0(0x6) = WAVE_ADDR / 8;
  SPU_VOICE0(0x8) = 0x000F;
  SPU_VOICE0(0xA) = 0x0000;
  SPU_MAIN_L = 0x3FFF;
  SPU_MAIN_R = 0x3FFF;
  SPU_CTRL = CTRL_ON;

  wait_vblanks(11);
  SPU_KON_LO = 1;
  wait_vblanks(10);
  SPU_KOFF_LO = 1;
  wait_vblanks(1);
  GUEST_RESULT[0] = 0x600D;
  return 0;
}
