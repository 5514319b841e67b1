/* An ordering table cleared by channel 6, filled with drawing packets and
 * walked by channel 2 (CASE[0] = 0) or written to GP0 by hand in walk order
 * (CASE[0] = 1); then a 16 x 4 upload by channel 2 in sync mode 1, read back
 * by GP0(C0h) through channel 2 and through GPUREAD.
 *
 * Results: [0] interrupts taken during the walk, [1] DICR after it, [2] the
 * table's address, [8..71] the table as channel 6 left it, [72..103] the
 * upload's source, [104..135] read back by DMA, [136..167] by GPUREAD. */
#include "devices.h"

#define OT_LEN 64

static uint32_t ot[OT_LEN];
static uint32_t nodes[256];
static uint32_t next_free;

static void add(int s, const uint32_t* w, uint32_t n) { ot_add(ot, nodes, &next_free, s, w, n); }

static const uint32_t env[] = {0xE1000600u, 0xE2000000u, 0xE3000000u, 0xE403BD3Fu, 0xE5000000u, 0xE6000000u};
static const uint32_t fill[] = {0x02302010u, 0x00000000u, 0x00F00140u};
static const uint32_t tri[] = {0x2000C000u, 0x000A000Au, 0x00140064u, 0x005A0032u};
static const uint32_t quad[] = {0x380000FFu, 0x00140078u, 0x0000FF00u, 0x001400C8u,
                                0x00FF0000u, 0x00640078u, 0x00FFFFFFu, 0x006400D2u};
static const uint32_t rect[] = {0x60FF00FFu, 0x0078000Au, 0x00200030u};
static const uint32_t line[] = {0x48FFFF00u, 0x00B40014u, 0x00A00050u, 0x00DC00A0u, 0x55555555u};
static const uint32_t upload[] = {0xA0000000u, 0x00C800C8u, 0x00020004u,
                                  0x7C1F03E0u, 0x001F7FFFu, 0x03FF7C00u, 0x00000421u};

static uint32_t pixels[32];
static uint32_t back_dma[32];

int main(void) {
  const int by_hand = CASE[0];

  /* Table clear: each entry links to the one below, entry 0 ends. */
  dma_run(6, &ot[OT_LEN - 1], OT_LEN, 0x11000002u);
  for (int i = 0; i < OT_LEN; ++i) GUEST_RESULT[8 + i] = ot[i];
  GUEST_RESULT[2] = (uint32_t)ot;

  add(63, env, 6);
  add(62, fill, 3);
  add(40, tri, 4);
  add(30, quad, 8);
  add(30, rect, 3);
  add(20, line, 5);
  add(5, upload, 7);

  GP1 = 0x04000002u;
  if (!by_hand) {
    GUEST_I_STAT = 0;
    GUEST_I_MASK = 1u << 3;
    DMA_DICR = 0x00840000u; /* master, channel 2 */
    set_sr(0x401);
    dma_run(2, &ot[OT_LEN - 1], 0, 0x01000401u);
    spin(16);
    set_sr(0);
    GUEST_RESULT[0] = KERNEL_IRQ_COUNT;
    GUEST_RESULT[1] = DMA_DICR;
  } else {
    uint32_t a = (uint32_t)&ot[OT_LEN - 1] & 0xFFFFFFu;
    for (;;) {
      const volatile uint32_t* node = (const volatile uint32_t*)(0x80000000u | a);
      const uint32_t h = node[0];
      for (uint32_t i = 0; i < (h >> 24); ++i) GP0 = node[1 + i];
      a = h & 0xFFFFFFu;
      if (a == 0xFFFFFFu) break;
    }
  }

  for (int i = 0; i < 32; ++i) pixels[i] = 0x80000000u | ((uint32_t)i * 0x00210421u);
  for (int i = 0; i < 32; ++i) GUEST_RESULT[72 + i] = pixels[i];
  GP0 = 0xA0000000u;
  GP0 = 0x012C0100u; /* (256, 300) */
  GP0 = 0x00040010u; /* 16 x 4 */
  dma_run(2, pixels, 0x00040008u, 0x01000201u);
  GP0 = 0xC0000000u;
  GP0 = 0x012C0100u;
  GP0 = 0x00040010u;
  GP1 = 0x04000003u;
  dma_run(2, back_dma, 0x00040008u, 0x01000200u);
  for (int i = 0; i < 32; ++i) GUEST_RESULT[104 + i] = back_dma[i];
  GP0 = 0xC0000000u;
  GP0 = 0x012C0100u;
  GP0 = 0x00040010u;
  for (int i = 0; i < 32; ++i) GUEST_RESULT[136 + i] = GPUREAD;
  return 0;
}
