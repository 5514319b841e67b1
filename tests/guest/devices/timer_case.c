/* One root-counter case: the host fills the case block before the run. Only
 * the counter's line is enabled, so the kernel's interrupt count is its own.
 * The counter is stopped (mode 0) before interrupts go off again, so every
 * event it raised has been taken. */
#include "guest.h"

#define KERNEL_IRQ_COUNT GUEST_REG32(0x80000200)
/* counter, mode, target, spins */
#define CASE ((volatile uint32_t*)0x801F0100)

static inline void set_sr(uint32_t sr) { __asm__ volatile("mtc0 %0, $12" : : "r"(sr)); }

static void spin(uint32_t n) {
  for (volatile uint32_t i = 0; i < n; ++i) {
  }
}

int main(void) {
  const uint32_t n = CASE[0];
  volatile uint32_t* t = (volatile uint32_t*)(0x1F801100 + 16 * n);
  GUEST_I_STAT = 0;
  GUEST_I_MASK = 1u << (4 + n);
  set_sr(0x401); /* IEc and IM2 */
  t[2] = CASE[2];
  t[1] = CASE[1];
  spin(CASE[3]);
  GUEST_RESULT[1] = t[1]; /* mode as it stands after the events */
  t[1] = 0;
  spin(16);
  set_sr(0);
  GUEST_RESULT[0] = KERNEL_IRQ_COUNT;
  return 0;
}
