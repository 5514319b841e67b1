/* Stops the run with a BREAK. */
#include "guest.h"

int main(void) {
  GUEST_RESULT[0] = 0xB4EA;
  __asm__ volatile(".word 0x00048D0D"); /* break with code 0x1234 */
  return 0;
}
