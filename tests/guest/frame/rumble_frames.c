/* Pad 1's motors over frames: configuration mode maps parameter byte 0 to
 * the small motor and byte 1 to the large one; then once per vblank a poll
 * sets them: both on for the first RUN frames (the large one rising), then
 * both off. Each frame's first reply bytes go to GUEST_RESULT + 4 f. */
#include "../sio/sio_guest.h"

#define FRAMES 12
#define RUN 6

static void wait_vblank(void) {
  GUEST_I_STAT = ~1u;
  while (!(GUEST_I_STAT & 1u)) {
  }
}

int main(void) {
  static const uint8_t enter[9] = {0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0};
  static const uint8_t map[9] = {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
  static const uint8_t leave[9] = {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0};
  volatile uint8_t* out = (volatile uint8_t*)GUEST_RESULT;
  SioByte reply[9];
  sio_begin();
  sio_transaction(0, enter, 9, reply);
  sio_transaction(0, map, 9, reply);
  sio_transaction(0, leave, 9, reply);
  for (uint32_t f = 0; f < FRAMES; ++f) {
    uint8_t poll[9] = {0x01, 0x42, 0x00, 0, 0, 0, 0, 0, 0};
    if (f < RUN) {
      poll[3] = 1;
      poll[4] = (uint8_t)(0x40 + 16 * f);
    }
    wait_vblank();
    sio_transaction(0, poll, 9, reply);
    for (uint32_t i = 0; i < 4; ++i) out[4 * f + i] = reply[i].rx;
  }
  set_sr(0);
  return 0;
}
