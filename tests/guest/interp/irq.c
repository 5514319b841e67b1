/* Takes three vertical-blank interrupts through the kernel's handler while
 * spinning in interpreted code, then reports what it saw. */
#include "guest.h"
#include "testbios_rom.h"

#define KVAR(off) (*(volatile uint32_t*)(0x80000000u + (off)))

static inline void set_sr(uint32_t v) { __asm__ volatile("mtc0 %0, $12" : : "r"(v)); }

int main(void) {
  uint32_t start = KVAR(TESTBIOS_KVAR_IRQ_COUNT);
  GUEST_I_STAT = ~1u; /* drop a vblank that is already pending */
  GUEST_I_MASK = 1u;  /* vblank only */
  set_sr(0x401);      /* IEc and IM2 */
  uint32_t spins = 0;
  while (KVAR(TESTBIOS_KVAR_IRQ_COUNT) - start < 3) ++spins;
  set_sr(0);
  GUEST_I_MASK = 0;
  GUEST_RESULT[0] = KVAR(TESTBIOS_KVAR_IRQ_COUNT) - start;
  GUEST_RESULT[1] = spins;
  GUEST_RESULT[2] = GUEST_I_STAT & 1u; /* acknowledged by the handler */
  return 0;
}
