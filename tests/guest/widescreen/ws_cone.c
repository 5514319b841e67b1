/* Objects tested against the game's view cone once per vblank: each frame
 * sets the object queues' counts from a table, then runs every object's
 * position and cosine through cone_test.
 *
 * Parameters: WS_CASE[0] frames, [1] objects; at WS_FRAMES for frame f and
 * object i the halfwords x, z, y, cosine (8 bytes); at WS_QUEUE_TABLE three
 * count halfwords per frame; objects at WS_OBJECTS, 64 bytes apart.
 * Results: [f * objects + i] the test's result. */
#include "ws_guest.h"

#define WS_FRAMES ((volatile int16_t*)0x801F8100)
#define WS_QUEUE_TABLE ((volatile uint16_t*)0x801F8800)
#define WS_QUEUE_COUNTS ((volatile uint16_t*)0x80170100)
#define WS_OBJECTS 0x80180000u

uint32_t cone_test(uint32_t object, int32_t x, int32_t z, int32_t y);
volatile int32_t cone_dot;

int main(void) {
  const uint32_t frames = WS_CASE[0], objects = WS_CASE[1];
  for (uint32_t f = 0; f < frames; ++f) {
    while (!(GUEST_I_STAT & 1u)) {
    }
    GUEST_I_STAT = ~1u;
    for (int q = 0; q < 3; ++q) WS_QUEUE_COUNTS[q] = WS_QUEUE_TABLE[3 * f + q];
    for (uint32_t i = 0; i < objects; ++i) {
      volatile int16_t* e = WS_FRAMES + 4 * (f * objects + i);
      cone_dot = e[3];
      GUEST_RESULT[f * objects + i] = cone_test(WS_OBJECTS + 64 * i, e[0], e[1], e[2]);
    }
  }
  return 0;
}
