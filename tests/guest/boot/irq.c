/* Waits for two vblank interrupts taken by the kernel's handler, then
 * leaves with interrupts off. */
#include "guest.h"

#include "testbios_rom.h"

#define KVAR(addr) (*(volatile uint32_t*)(0x80000000u | (addr)))

int main(void) {
  GUEST_I_STAT = 0;
  GUEST_I_MASK = 1; /* vblank */
  guest_syscall(2); /* ExitCriticalSection: interrupts on */
  uint32_t spins = 0;
  while (KVAR(TESTBIOS_KVAR_IRQ_COUNT) < 2 && ++spins < 10000000u) {
  }
  guest_syscall(1);
  GUEST_RESULT[0] = KVAR(TESTBIOS_KVAR_IRQ_COUNT);
  GUEST_RESULT[1] = GUEST_I_STAT & GUEST_I_MASK;
  return 0;
}
