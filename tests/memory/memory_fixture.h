// A freshly reset guest memory with a BIOS image of known words.
#ifndef PSX_TESTS_MEMORY_FIXTURE_H
#define PSX_TESTS_MEMORY_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/memory/memory.h"

namespace memtest {

// BIOS word i holds bios_word(i).
inline uint32_t bios_word(uint32_t i) { return 0xB1050000u ^ (i * 0x9E3779B1u); }
std::vector<uint8_t> bios_image(size_t bytes);

void write_ram_word(uint32_t off, uint32_t v);
uint32_t ram_word(uint32_t off);

// State that only grows (the mod areas, the registered text image) starts
// empty only in a fresh process. In the test process this runs the calling
// test again in a child and returns false (the child's result is checked);
// in the child it returns true and the test body runs.
bool in_fresh_process();

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  uint32_t sr_ = 0;
};

}  // namespace memtest

#endif
