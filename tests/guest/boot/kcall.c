/* One call through each of the A0, B0 and C0 vectors. */
#include "guest.h"

int main(void) {
  uint32_t r = guest_bios_call(0xA0, 0x3C, 'A');
  r |= guest_bios_call(0xB0, 0x3D, 'B');
  r |= guest_bios_call(0xC0, 0x00, 'C');
  GUEST_RESULT[0] = r;
  GUEST_RESULT[1] = 0xCA11;
  return 0;
}
