/* Counts vblank interrupts over a fixed stretch of work: the kernel's
 * handler acknowledges and counts every interrupt it takes. */
#include "guest.h"

#define KERNEL_IRQ_COUNT GUEST_REG32(0x80000200)

static inline void set_sr(uint32_t sr) { __asm__ volatile("mtc0 %0, $12" : : "r"(sr)); }

int main(void) {
  GUEST_I_STAT = 0;
  GUEST_I_MASK = 1; /* vblank only */
  set_sr(0x401);    /* IEc and IM2 */
  volatile uint32_t spin = 0;
  for (uint32_t i = 0; i < 400000; ++i) spin += i;
  set_sr(0);
  GUEST_RESULT[0] = KERNEL_IRQ_COUNT;
  GUEST_RESULT[1] = spin;
  return 0;
}
