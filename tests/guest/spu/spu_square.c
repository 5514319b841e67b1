/* Plays a looping two-block ADPCM square wave on voice 0 with the sound-RAM
 * interrupt set on the second block: keys on, waits for the interrupt,
 * acknowledges it, keys off and waits until the envelope is 0. The test
 * reads the SPU's event ring and audio trace afterwards. */
#include "guest_spu.h"

#define CTRL_ON 0xC040u   /* SPU on, unmuted, sound-RAM interrupt enabled */

static void spin(uint32_t n) {
  volatile uint32_t s = 0;
  for (uint32_t i = 0; i < n; ++i) s += i;
}

int main(void) {
  spu_square_voice0();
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
