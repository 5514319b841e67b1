/* The title picture: MDEC codes decoded by the MDEC (tables and codes in by
 * DMA channel 0, 15-bit pixels out by channel 1, both running at once),
 * then moved into VRAM a 16-pixel column at a time by channel 2. The codes
 * hold the macroblocks column by column, so each column's pixels come out
 * as one 16 x 240 rectangle. */
#include "main.h"

#define COLUMN_WORDS (16 * SCREEN_H / 2)

static uint32_t s_pixels[SCREEN_W * SCREEN_H / 2];

static void gpu_wait_idle(void) {
  while (!(GPUSTAT & 0x04000000u)) {
  }
}

int title_decode(const uint32_t* mdc, uint32_t words, uint32_t y) {
  if (words < 2 * 33 + 1 + 32 || mdc[0] != 0x40000001u || mdc[33] != 0x60000000u) return 0;
  const uint32_t* decode = &mdc[66];
  const uint32_t code_words = decode[0] & 0xFFFFu;
  if ((decode[0] >> 29) != 1 || code_words % 32 || 67 + code_words > words) return 0;

  MDEC_CTRL = 0x80000000u;
  MDEC_CTRL = 0x60000000u; /* both DMA requests */
  dma_start(0, mdc, (1u << 16) | 33u, 0x01000201u);
  dma_wait(0);
  dma_start(0, &mdc[33], (1u << 16) | 33u, 0x01000201u);
  dma_wait(0);
  MDEC_DATA = decode[0];
  dma_start(1, s_pixels, ((sizeof s_pixels / 128) << 16) | 32u, 0x01000200u);
  dma_start(0, &decode[1], ((code_words / 32) << 16) | 32u, 0x01000201u);
  dma_wait(0);
  dma_wait(1);

  GP1 = 0x04000002u;
  for (uint32_t x = 0; x < SCREEN_W; x += 16) {
    gpu_wait_idle();
    GP0 = 0x01000000u; /* clear the texture cache */
    GP0 = 0xA0000000u;
    GP0 = y << 16 | x;
    GP0 = (uint32_t)SCREEN_H << 16 | 16u;
    dma_start(2, &s_pixels[x / 16 * COLUMN_WORDS], ((COLUMN_WORDS / 16) << 16) | 16u, 0x01000201u);
    dma_wait(2);
  }
  gpu_wait_idle();
  return 1;
}
