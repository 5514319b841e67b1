// A machine of bus, GPU (software renderer), MDEC and a reset DMA controller
// for the DMA and walker tests; registers written as the guest writes them.
#ifndef PSX_TESTS_DMA_FIXTURE_H
#define PSX_TESTS_DMA_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/devices/dma.h"

namespace dmatest {

constexpr uint32_t kDpcr = 0x1F8010F0u, kDicr = 0x1F8010F4u;
constexpr uint32_t madr_reg(int ch) { return 0x1F801080u + 16u * uint32_t(ch); }
constexpr uint32_t bcr_reg(int ch) { return madr_reg(ch) + 4; }
constexpr uint32_t chcr_reg(int ch) { return madr_reg(ch) + 8; }

uint32_t ram(uint32_t offset);
void set_ram(uint32_t offset, uint32_t value);
void set_ram(uint32_t offset, const std::vector<uint32_t>& words);
uint16_t vram(int x, int y);

class DmaTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // MADR and BCR, then CHCR, with the channel enabled in DPCR.
  static void start(int ch, uint32_t madr, uint32_t bcr, uint32_t chcr);
  static void enable(int ch) { dma_write(kDpcr, dma_read(kDpcr) | (8u << (4 * ch))); }
  // 1 when line 3 was raised since the last look; clears it.
  static int line3();
  static uint32_t chcr(int ch) { return dma_read(chcr_reg(ch)); }
  static bool busy(int ch) { return chcr(ch) & (1u << 24); }
  // Advances one cycle at a time until the channel completes; the cycles
  // taken, or limit + 1.
  static uint32_t cycles_to_complete(int ch, uint32_t limit);
};

}  // namespace dmatest

#endif
