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
  uint8_t* q = (uint8_t*)&quant[1];
  quant[0] = 0x40000001u;
  for (int i = 0; i < 64; ++i) {
    q[i] = (uint8_t)(1 + (i & 7));
    q[64 + i] = (uint8_t)(2 + (i & 3));
  }
  int16_t* s = (int16_t*)&scale[1];
  scale[0] = 0x60000000u;
  for (int i = 0; i < 64; ++i) s[i] = (int16_t)(((i * 37) % 181) * 64 - 5800);
  uint16_t* c = (uint16_t*)&codes[1];
  for (int b = 0; b < 6; ++b) {
    *c++ = (uint16_t)((2 << 10) | ((b * 50 + 100) & 0x3FF));
    *c++ = (uint16_t)(5 & 0x3FF);
    *c++ = (uint16_t)((1 << 10) | ((-3 - b) & 0x3FF));
    *c++ = (uint16_t)((2 << 10) | (7 & 0x3FF));
    *c++ = 0xFE00u;
  }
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
