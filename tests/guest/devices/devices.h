/* Registers and helpers of the device programs. */
#ifndef GUEST_DEVICES_H
#define GUEST_DEVICES_H

#include "guest.h"

#define KERNEL_IRQ_COUNT GUEST_REG32(0x80000200)
/* Parameters the host writes before the run. */
#define CASE ((volatile uint32_t*)0x801F8000)

#define GP0 GUEST_REG32(0x1F801810)
#define GPUREAD GUEST_REG32(0x1F801810)
#define GP1 GUEST_REG32(0x1F801814)
#define MDEC_DATA GUEST_REG32(0x1F801820)
#define MDEC_CTRL GUEST_REG32(0x1F801824)

#define DMA_MADR(ch) GUEST_REG32(0x1F801080 + 16 * (ch))
#define DMA_BCR(ch) GUEST_REG32(0x1F801084 + 16 * (ch))
#define DMA_CHCR(ch) GUEST_REG32(0x1F801088 + 16 * (ch))
#define DMA_DPCR GUEST_REG32(0x1F8010F0)
#define DMA_DICR GUEST_REG32(0x1F8010F4)

static inline void set_sr(uint32_t sr) { __asm__ volatile("mtc0 %0, $12" : : "r"(sr)); }

static inline void spin(uint32_t n) {
  for (volatile uint32_t i = 0; i < n; ++i) {
  }
}

/* Starts a channel and waits until it is done. */
static inline void dma_run(int ch, const volatile void* madr, uint32_t bcr, uint32_t chcr) {
  DMA_DPCR |= 8u << (4 * ch);
  DMA_MADR(ch) = (uint32_t)madr;
  DMA_BCR(ch) = bcr;
  DMA_CHCR(ch) = chcr;
  while (DMA_CHCR(ch) & 0x01000000u) {
  }
}

/* The MDEC programs' tables, each after its command word: quantization
 * (luma then chroma) and the scale matrix. */
static inline void mdec_tables(uint32_t quant[33], uint32_t scale[33]) {
  uint8_t* q = (uint8_t*)&quant[1];
  quant[0] = 0x40000001u;
  for (int i = 0; i < 64; ++i) {
    q[i] = (uint8_t)(1 + (i & 7));
    q[64 + i] = (uint8_t)(2 + (i & 3));
  }
  int16_t* s = (int16_t*)&scale[1];
  scale[0] = 0x60000000u;
  for (int i = 0; i < 64; ++i) s[i] = (int16_t)(((i * 37) % 181) * 64 - 5800);
}

/* One macroblock's run-length codes (15 words) after the decode command's
 * word; k varies each block's first two values. */
static inline void mdec_codes(uint32_t* codes, uint32_t k) {
  uint16_t* c = (uint16_t*)&codes[1];
  for (int b = 0; b < 6; ++b) {
    *c++ = (uint16_t)((2 << 10) | ((b * 50 + 100 + 9 * (int)k) & 0x3FF));
    *c++ = (uint16_t)((5 + k) & 0x3FF);
    *c++ = (uint16_t)((1 << 10) | ((-3 - b) & 0x3FF));
    *c++ = (uint16_t)((2 << 10) | (7 & 0x3FF));
    *c++ = 0xFE00u;
  }
}

/* An ordering-table node of n words into slot s, taken from nodes at
 * *next_free: later slots are walked first. */
static inline void ot_add(uint32_t* ot, uint32_t* nodes, uint32_t* next_free, int s, const uint32_t* w, uint32_t n) {
  uint32_t* p = &nodes[*next_free];
  *next_free += n + 1;
  p[0] = (n << 24) | (ot[s] & 0xFFFFFFu);
  for (uint32_t i = 0; i < n; ++i) p[1 + i] = w[i];
  ot[s] = (uint32_t)p & 0xFFFFFFu;
}

#endif
