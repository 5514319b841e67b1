/* Precise geometry through interpreted code, packets sent by DMA:
 * 1. RTPT of three vertices at half-pixel x; each SXY goes SWC2 -> LW ->
 *    ADDU of a register holding 1 -> SW into a flat triangle's packet.
 * 2. RTPS at depths 100, 200 and 400, each SXY stored by SWC2 straight
 *    into a textured triangle's packet.
 *
 * Results: [0] the quotient of step 1 (MAC0 with a 1:0 depth cue), [1..3]
 * the packet's vertex words. */
#include "ws_guest.h"

static const int16_t kIdentity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
static uint32_t sxy[3];
static uint32_t flat[5];
static uint32_t textured[8];

static void send(uint32_t* node, uint32_t words) {
  node[0] = words << 24 | 0xFFFFFFu;
  dma_run(2, node, 0, 0x01000401u);
}

int main(void) {
  gpu_screen();
  gte_setup(kIdentity, 0, 0, 0, 0, 0, 256);
  MTC2(xy(41, 20), 0);
  MTC2(512, 1);
  MTC2(xy(41, 100), 2);
  MTC2(512, 3);
  MTC2(xy(121, 60), 4);
  MTC2(512, 5);
  GTE_RTPT();
  SWC2(12, &sxy[0]);
  SWC2(13, &sxy[1]);
  SWC2(14, &sxy[2]);
  GUEST_RESULT[0] = MFC2(24);

  flat[1] = 0x20FFFFFFu;
  for (int k = 0; k < 3; ++k) {
    __asm__ volatile(
        "lw    $8, 0(%0)\n\t"
        "addiu $10, $0, 1\n\t"
        "addu  $9, $8, $10\n\t"
        "sw    $9, 0(%1)"
        :
        : "r"(&sxy[k]), "r"(&flat[2 + k])
        : "$8", "$9", "$10", "memory");
    GUEST_RESULT[1 + k] = flat[2 + k];
  }
  send(flat, 4);

  CTC2(64, 26);
  static const int16_t kDepth[3][3] = {{10, 10, 100}, {30, 10, 200}, {10, 30, 400}};
  textured[1] = 0x24808080u;
  textured[3] = 0x00000000u;         /* uv 0,0, palette 0 */
  textured[5] = 0x00000010u;         /* uv 16,0, texture page 0 */
  textured[7] = 0x00001000u;         /* uv 0,16 */
  for (int k = 0; k < 3; ++k) {
    MTC2(xy(kDepth[k][0], kDepth[k][1]), 0);
    MTC2(kDepth[k][2], 1);
    GTE_RTPS();
    SWC2(14, &textured[2 + 2 * k]);
  }
  send(textured, 7);
  return 0;
}
