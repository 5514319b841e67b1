/* Pad 1 once per frame: waits for each vblank (I_STAT bit 0, not enabled in
 * I_MASK), then polls 01 42 and seven more bytes. Frame f's nine reply
 * bytes go to GUEST_RESULT + 9 f. */
#include "sio_guest.h"

#define FRAMES 8

int main(void) {
  static const uint8_t poll[9] = {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
  volatile uint8_t* out = (volatile uint8_t*)GUEST_RESULT;
  SioByte reply[9];
  sio_begin();
  for (uint32_t f = 0; f < FRAMES; ++f) {
    GUEST_I_STAT = ~1u;
    while (!(GUEST_I_STAT & 1u)) {
    }
    sio_transaction(0, poll, 9, reply);
    for (uint32_t i = 0; i < 9; ++i) out[9 * f + i] = reply[i].rx;
  }
  set_sr(0);
  return 0;
}
