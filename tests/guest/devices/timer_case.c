/* One root-counter case: CASE = counter, mode, target, spins. Only the
 * counter's line is enabled, so the kernel's interrupt count is its own.
 * The counter is stopped (mode 0) before interrupts go off again, so every
 * event it raised has been taken.
 *
 * Results: [0] interrupts taken, [1] the mode read after the events. */
#include "devices.h"

int main(void) {
  const uint32_t n = CASE[0];
  volatile uint32_t* t = (volatile uint32_t*)(0x1F801100 + 16 * n);
  GUEST_I_STAT = 0;
  GUEST_I_MASK = 1u << (4 + n);
  set_sr(0x401); /* IEc and IM2 */
  t[2] = CASE[2];
  t[1] = CASE[1];
  spin(CASE[3]);
  GUEST_RESULT[1] = t[1];
  t[1] = 0;
  spin(16);
  set_sr(0);
  GUEST_RESULT[0] = KERNEL_IRQ_COUNT;
  return 0;
}
