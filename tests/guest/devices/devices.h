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

#endif
