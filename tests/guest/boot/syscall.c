/* Two syscalls the kernel's handler serves (it counts them and returns after
 * the SYSCALL), and a critical section around them. */
#include "guest.h"

int main(void) {
  guest_syscall(1); /* EnterCriticalSection */
  guest_syscall(5);
  guest_syscall(6);
  guest_syscall(2); /* ExitCriticalSection */
  guest_syscall(1);
  GUEST_RESULT[0] = 0x5CA11;
  return 0;
}
