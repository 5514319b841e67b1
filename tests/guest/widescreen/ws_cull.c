/* Objects from screen x -80 to 400 (step 8) through the culling tests of
 * ws_cull_kernel.S.
 *
 * Results: [0] the object count, [1 + i] object i's mask of keeping tests,
 * [100 + i] its negated x, [200] the angle constant. */
#include "guest.h"

uint32_t cull_object(int32_t x, int32_t y, int32_t* negated);
uint32_t angle_value(void);

int main(void) {
  uint32_t n = 0;
  for (int32_t x = -80; x <= 400; x += 8, ++n) {
    int32_t negated = 0;
    GUEST_RESULT[1 + n] = cull_object(x, 100, &negated);
    GUEST_RESULT[100 + n] = (uint32_t)negated;
  }
  GUEST_RESULT[0] = n;
  GUEST_RESULT[200] = angle_value();
  return 0;
}
