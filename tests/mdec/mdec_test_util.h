// Helpers shared by the MDEC tests that drive the device.
#ifndef PSX_TEST_MDEC_TEST_UTIL_H
#define PSX_TEST_MDEC_TEST_UTIL_H

#include <cstdint>
#include <vector>

#include "runtime/devices/mdec.h"

// Reads the output FIFO dry through DMA, as bytes in guest order.
inline std::vector<uint8_t> drain() {
  std::vector<uint8_t> out;
  while (mdec_dma_read_ready()) {
    const uint32_t w = mdec_dma_read_word();
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return out;
}

#endif
