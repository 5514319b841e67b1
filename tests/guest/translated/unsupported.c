/* Words the translator leaves to the interpreter: CFC0 (the interpreter reads
 * it as MFC0) as the first instruction of a function and inside a loop. */
#include "guest.h"

/* cfc0 $v0, $12 as its first word. */
extern uint32_t sr_first(void);
__asm__(
    "        .text\n"
    "        .globl sr_first\n"
    "sr_first:\n"
    "        .word   0x40426000\n"
    "        jr      $ra\n"
    "        nop\n");

__attribute__((noinline)) static uint32_t sum_with_sr(uint32_t n) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    register uint32_t t0 __asm__("$8");
    __asm__ volatile(".word 0x40486000" : "=r"(t0)); /* cfc0 $t0, $12 */
    sum += (t0 & 0xFF) + i * 3;
  }
  return sum;
}

int main(void) {
  __asm__ volatile("mtc0 %0, $12" : : "r"(0x12u));
  GUEST_RESULT[0] = sr_first();
  GUEST_RESULT[1] = sum_with_sr(40);
  GUEST_RESULT[2] = sr_first() + sum_with_sr(3);
  __asm__ volatile("mtc0 %0, $12" : : "r"(0u));
  return 0;
}
