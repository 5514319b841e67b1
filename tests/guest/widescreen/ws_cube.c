/* A cube turned 30 degrees about y, projected by RTPT (eight vertices in
 * three commands) and drawn as six flat quads through the GP0 port.
 *
 * Results: [0..7] the SXY word of each vertex. */
#include "ws_guest.h"

static const int16_t kTurn[9] = {3547, 0, 2048, 0, 4096, 0, -2048, 0, 3547};
static const int16_t kCube[8][3] = {{-64, -64, -64}, {64, -64, -64}, {64, 64, -64}, {-64, 64, -64},
                                    {-64, -64, 64},  {64, -64, 64},  {64, 64, 64},  {-64, 64, 64}};
static const uint8_t kFaces[6][4] = {{0, 1, 3, 2}, {5, 4, 6, 7}, {4, 0, 7, 3}, {1, 5, 2, 6}, {4, 5, 0, 1}, {3, 2, 7, 6}};
static uint32_t sxy[9];

int main(void) {
  gte_setup(kTurn, 0, 0, 400, 160, 120, 256);
  for (int g = 0; g < 3; ++g) {
    const int16_t* v0 = kCube[3 * g];
    const int16_t* v1 = kCube[3 * g + 1];
    const int16_t* v2 = kCube[g == 2 ? 7 : 3 * g + 2];
    MTC2(xy(v0[0], v0[1]), 0);
    MTC2(v0[2], 1);
    MTC2(xy(v1[0], v1[1]), 2);
    MTC2(v1[2], 3);
    MTC2(xy(v2[0], v2[1]), 4);
    MTC2(v2[2], 5);
    GTE_RTPT();
    uint32_t* out = &sxy[3 * g];
    SWC2(12, out);
    SWC2(13, out + 1);
    SWC2(14, out + 2);
  }
  for (int i = 0; i < 8; ++i) GUEST_RESULT[i] = sxy[i];

  gpu_screen();
  for (int f = 0; f < 6; ++f) {
    GP0 = 0x28000000u | (0x203040u + 0x201008u * (uint32_t)f);
    for (int k = 0; k < 4; ++k) GP0 = sxy[kFaces[f][k]];
  }
  return 0;
}
