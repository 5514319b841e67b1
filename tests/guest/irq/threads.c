/* Two guest threads switching by ChangeThread (SYSCALL with a0 = 3): the
 * second thread's TCB is filled here, in use with its own stack. */
#include "guest.h"

#define TCB_ARRAY GUEST_REG32(0x80000110)
#define TCB_WORD(t, off) (*(volatile uint32_t*)((t) + (off)))

static uint32_t stack_b[256] __attribute__((aligned(16)));
static volatile uint32_t log_pos;

static void note(uint32_t tag) { GUEST_RESULT[4 + log_pos++] = tag; }

static inline uint32_t sp_now(void) {
  uint32_t sp;
  __asm__ volatile("move %0, $sp" : "=r"(sp));
  return sp;
}

/* A leaf without a stack frame: the thread resumes at ra, the return address
 * into its caller, which is what the kernel saves as the resume pc. */
__attribute__((noinline)) static uint32_t change_thread(uint32_t tcb) {
  register uint32_t a0 __asm__("$4") = 3;
  register uint32_t a1 __asm__("$5") = tcb;
  register uint32_t v0 __asm__("$2");
  __asm__ volatile("syscall" : "=r"(v0), "+r"(a0), "+r"(a1) : : "memory");
  return v0;
}

static void thread_b(void) {
  GUEST_RESULT[2] = sp_now();
  note(0xB1);
  change_thread(TCB_ARRAY);
  note(0xB2);
}

int main(void) {
  const uint32_t tcb_b = TCB_ARRAY + 192;
  TCB_WORD(tcb_b, 0) = 0x4000;
  TCB_WORD(tcb_b, 136) = (uint32_t)thread_b;
  TCB_WORD(tcb_b, 124) = (uint32_t)&stack_b[252];
  TCB_WORD(tcb_b, 148) = 0x404; /* SR as an exception pushed it: IEc, IM2 */
  note(0xA1);
  change_thread(tcb_b);
  note(0xA2);
  GUEST_RESULT[0] = tcb_b;
  GUEST_RESULT[1] = (uint32_t)stack_b;
  GUEST_RESULT[3] = (uint32_t)&stack_b[252];
  return 0;
}
