/* A held tone for the audio output tests: 11 silent vblanks (183 ms), then
 * a looping two-block ADPCM square wave on voice 0 (56 samples a period at
 * one sample per output frame: 787.5 Hz) for 10 vblanks, key off, one more
 * vblank. No interrupt is enabled: the program watches I_STAT's vblank bit. */
#include "guest_spu.h"

#define CTRL_ON 0xC000u /* SPU on, unmuted */

static void wait_vblanks(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    GUEST_I_STAT = ~1u;
    while (!(GUEST_I_STAT & 1u)) {
    }
  }
}

int main(void) {
  GUEST_I_MASK = 0;
  spu_square_voice0();
  SPU_CTRL = CTRL_ON;

  wait_vblanks(11);
  SPU_KON_LO = 1;
  wait_vblanks(10);
  SPU_KOFF_LO = 1;
  wait_vblanks(1);
  GUEST_RESULT[0] = 0x600D;
  return 0;
}
