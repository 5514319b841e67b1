/* One macroblock decoded at depths 2 (24-bit) and 3 (15-bit): tables and
 * codes in by channel 0 and pixels out by channel 1, then the same words
 * through the data register.
 *
 * Results: [0..191] depth 2 by DMA, [192..319] depth 3 by DMA,
 * [320..511] depth 2 by register, [512..639] depth 3 by register. */
#include "devices.h"

#define CODE_WORDS 15

static uint32_t quant[33];
static uint32_t scale[33];
static uint32_t codes[1 + CODE_WORDS];

static void build(void) {
  mdec_tables(quant, scale);
  mdec_codes(codes, 0);
}

static void by_dma(uint32_t depth, volatile uint32_t* out, uint32_t words) {
  MDEC_CTRL = 0x80000000u;
  MDEC_CTRL = 0x60000000u;
  codes[0] = 0x20000000u | (depth << 27) | CODE_WORDS;
  dma_run(0, quant, 0x00010021u, 0x01000201u);
  dma_run(0, scale, 0x00010021u, 0x01000201u);
  dma_run(0, codes, 0x00010000u | (1 + CODE_WORDS), 0x01000201u);
  dma_run(1, out, ((words / 32) << 16) | 32u, 0x01000200u);
}

static void send(const uint32_t* w, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) MDEC_DATA = w[i];
}

static void by_register(uint32_t depth, volatile uint32_t* out, uint32_t words) {
  MDEC_CTRL = 0x80000000u;
  codes[0] = 0x20000000u | (depth << 27) | CODE_WORDS;
  send(quant, 33);
  send(scale, 33);
  send(codes, 1 + CODE_WORDS);
  for (uint32_t i = 0; i < words; ++i) out[i] = MDEC_DATA;
}

int main(void) {
  build();
  by_dma(2, GUEST_RESULT, 192);
  by_dma(3, GUEST_RESULT + 192, 128);
  by_register(2, GUEST_RESULT + 320, 192);
  by_register(3, GUEST_RESULT + 512, 128);
  return 0;
}
