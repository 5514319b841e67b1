/* The canonical fixture: a little arithmetic and memory traffic, results
 * left at GUEST_RESULT and in v0. */
#include "guest.h"

static uint32_t squares[16];
static uint32_t seeded = 7;

int main(void) {
  uint32_t sum = 0;
  for (uint32_t i = 1; i <= 100; ++i) sum += i;
  for (uint32_t i = 0; i < 16; ++i) squares[i] = i * i;
  uint32_t check = 0;
  for (uint32_t i = 0; i < 16; ++i) check = check * 31u + squares[i];
  GUEST_RESULT[0] = sum;
  GUEST_RESULT[1] = check;
  GUEST_RESULT[2] = seeded;
  return (int)sum;
}
