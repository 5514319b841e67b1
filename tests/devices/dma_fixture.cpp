/*
 * Puts a reset machine, built on a BIOS image of zeros, under each test and drives its DMA
 * controller through the registers. SetUp brings up memory, then the devices, and last clears the
 * interrupt state and the event ring. A test then calls start() and watches the channel's busy bit
 * and the DMA bit of i_stat.
 */
#include "dma_fixture.h"

#include <cstring>
#include <string>

#include "frontend/machine_setup.h"
#include "runtime/core/interrupts.h"
#include "runtime/debug/event_ring.h"
#include "runtime/gpu/gpu.h"
#include "runtime/memory/memory.h"
#include "support/test_support.h"

namespace dmatest {

// The mask keeps a whole-word offset within 2 MB: 0x801003 reads the word at 0x1000.
uint32_t ram(uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, memory_get_ram_ptr() + (offset & 0x1FFFFCu), 4);
  return v;
}

void set_ram(uint32_t offset, uint32_t value) { std::memcpy(memory_get_ram_ptr() + (offset & 0x1FFFFCu), &value, 4); }

void set_ram(uint32_t offset, const std::vector<uint32_t>& words) {
  for (size_t i = 0; i < words.size(); ++i) set_ram(offset + 4 * uint32_t(i), words[i]);
}

uint16_t vram(int x, int y) { return gpu_get_vram()[y * 1024 + x]; }

void DmaTest::SetUp() {
  psx_test::TempDir dir;
  const std::string bios = dir.file("bios.bin");
  ASSERT_TRUE(psx_test::write_file(bios, std::string(PSX_BIOS_SIZE, '\0')));
  memory_init(bios.c_str());
  machine_devices_init();
  i_stat = 0;
  i_mask = 0;
  event_ring_clear();
}

void DmaTest::TearDown() {
  dma_init();
  i_stat = 0;
}

// CHCR goes last, since its bit 24 starts the channel with the MADR and BCR already written.
void DmaTest::start(int ch, uint32_t madr, uint32_t bcr, uint32_t chcr) {
  enable(ch);
  dma_write(madr_reg(ch), madr);
  dma_write(bcr_reg(ch), bcr);
  dma_write(chcr_reg(ch), chcr);
}

int DmaTest::line3() {
  const int r = (i_stat >> PSX_IRQ_DMA) & 1;
  i_stat &= ~(1u << PSX_IRQ_DMA);
  return r;
}

// A channel that is already idle still gives 1, because the check follows the first advance.
uint32_t DmaTest::cycles_to_complete(int ch, uint32_t limit) {
  for (uint32_t c = 1; c <= limit; ++c) {
    dma_advance(1);
    if (!busy(ch)) return c;
  }
  return limit + 1;
}

}  // namespace dmatest
