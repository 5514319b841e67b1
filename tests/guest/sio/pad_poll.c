/* Pad poll: 01 42 and seven more bytes on port 1, 01 42 on port 2. The
 * records go to GUEST_RESULT: nine for port 1, then two for port 2. */
#include "sio_guest.h"

int main(void) {
  static const uint8_t poll[9] = {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
  SioByte* out = (SioByte*)GUEST_RESULT;
  sio_begin();
  sio_transaction(0, poll, 9, out);
  sio_transaction(1, poll, 2, out + 9);
  set_sr(0);
  return 0;
}
