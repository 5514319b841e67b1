/* Copies the overlay routine above the overlay region floor and calls it
 * from game code, some calls each vblank, until the test raises the stop
 * word. Every result is checked against a C model of the routine.
 *   GUEST_RESULT[0] calls made, [1] mismatches, [2] frames, [3] a checksum */
#include "guest.h"

extern const uint32_t ovl_routine_start[], ovl_routine_end[];

#define ROUTINE ((volatile uint32_t*)0x80100000)
#define TABLE ((volatile uint32_t*)0x80110000)
#define STOP GUEST_REG32(0x801F0100)

static uint32_t model(uint32_t a0, uint32_t a1) {
  uint32_t v = a0;
  for (uint32_t n = (a1 & 7) + 1; n != 0; --n) {
    v += a0;
    v ^= v << 1;
  }
  return v + TABLE[a1 & 3];
}

int main(void) {
  for (uint32_t i = 0; &ovl_routine_start[i] != ovl_routine_end; ++i) ROUTINE[i] = ovl_routine_start[i];
  for (uint32_t i = 0; i < 4; ++i) TABLE[i] = 0x1000u * (i + 1);
  uint32_t (*routine)(uint32_t, uint32_t) = (uint32_t (*)(uint32_t, uint32_t))0x80100000;
  GUEST_I_MASK = 0;
  uint32_t calls = 0, mismatches = 0, frames = 0, sum = 0;
  while (!STOP) {
    while (!(GUEST_I_STAT & 1u)) {
    }
    GUEST_I_STAT = ~1u;
    ++frames;
    for (uint32_t k = 0; k < 64; ++k) {
      uint32_t r = routine(frames * 7u + k, k);
      if (r != model(frames * 7u + k, k)) ++mismatches;
      sum += r;
      ++calls;
    }
  }
  GUEST_RESULT[0] = calls;
  GUEST_RESULT[1] = mismatches;
  GUEST_RESULT[2] = frames;
  GUEST_RESULT[3] = sum;
  return 0;
}
