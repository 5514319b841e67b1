/* What a mod plan patches at the program's entry: mm_value returns a 32-bit
 * constant built by a lui/ori pair, mm_data is a data word. mm_value has a
 * page of its own, so main stays on a clean page and calls it through
 * dispatch; a plugin's function-entry callback may fill the buffer mm_value
 * is given (it runs only where mm_value is interpreted).
 * Results: [0] mm_value(), [1] mm_data, [2..] what the callback left. */
#include "guest.h"

uint32_t mm_value(volatile uint32_t* out);

__asm__(
    "        .text\n"
    "        .set    noreorder\n"
    "        .balign 4096\n"
    "        .globl  mm_value\n"
    "mm_value:\n"
    "        lui     $v0, 0x1111\n"
    "        jr      $ra\n"
    "        ori     $v0, $v0, 0x2222\n"
    "        .balign 4096\n"
    "        .set    reorder\n");

volatile uint32_t mm_data = 0x12345678u;

int main(void) {
  GUEST_RESULT[2] = 0;
  GUEST_RESULT[3] = 0;
  GUEST_RESULT[0] = mm_value(&GUEST_RESULT[2]);
  GUEST_RESULT[1] = mm_data;
  return 0;
}
