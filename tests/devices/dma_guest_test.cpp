// DMA seen by guest programs: an ordering table walked by channel 2 against
// the same packets written by hand, uploads and read-backs, and the MDEC fed
// and drained by channels 0 and 1 against its data register.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/debug/event_ring.h"
#include "runtime/gpu/gpu.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"

namespace {

constexpr uint32_t kResult = 0x801F0000u;
constexpr uint32_t kCaseOffset = 0x1F8000u;

// Runs a program with its case word; returns the machine for inspection.
void run_case(psx_test::GuestMachine& m, uint32_t case_word) {
  std::memcpy(memory_get_ram_ptr() + kCaseOffset, &case_word, 4);
  event_ring_clear();
  m.run();
}

std::vector<uint32_t> results(const psx_test::GuestMachine& m, uint32_t first, uint32_t n) {
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < n; ++i) v.push_back(m.ram_word(kResult + 4 * (first + i)));
  return v;
}

std::vector<uint16_t> vram_copy() {
  const uint16_t* v = gpu_get_vram();
  return std::vector<uint16_t>(v, v + 1024 * 512);
}

// Cycles from the first start of a channel to its first completion.
uint64_t first_transfer_cycles(int ch) {
  uint64_t kick = 0, done = 0;
  bool have_kick = false;
  for (uint64_t s = 0; s < event_ring_total(); ++s) {
    EventRingEntry e;
    if (!event_ring_get(s, &e) || e.detail != ch) continue;
    if (e.kind == EVENT_RING_DMA_KICK && !have_kick) {
      kick = e.cycle;
      have_kick = true;
    } else if (e.kind == EVENT_RING_DMA_DONE && have_kick) {
      done = e.cycle;
      break;
    }
  }
  EXPECT_TRUE(have_kick && done >= kick) << "channel " << ch;
  return done - kick;
}

TEST(DmaGuest, OrderingTableWalkDrawsWhatTheSamePacketsDrawByHand) {
  std::vector<uint16_t> walked;
  uint64_t walk_cycles = 0, expected_cycles = 0;
  {
    psx_test::GuestMachine m(psx_test::guest_rom("ot_walk"));
    run_case(m, 0);
    walk_cycles = first_transfer_cycles(2);
    walked = vram_copy();

    // Channel 6 links each entry to the one below it; entry 0 ends.
    const uint32_t ot = m.ram_word(kResult + 8);
    const std::vector<uint32_t> table = results(m, 8, 64);
    EXPECT_EQ(table[0], 0x00FFFFFFu);
    for (uint32_t i = 1; i < 64; ++i) EXPECT_EQ(table[i], (ot + 4 * (i - 1)) & 0xFFFFFFu) << i;

    EXPECT_EQ(m.ram_word(kResult), 1u) << "one line-3 interrupt";
    EXPECT_EQ(m.ram_word(kResult + 4), 0x84840000u) << "flag 26 and bit 31";

    // Every node costs its words plus one cycle.
    uint32_t a = (ot + 4 * 63) & 0xFFFFFFu;
    uint32_t nodes = 0;
    for (;;) {
      const uint32_t h = m.ram_word(0x80000000u | a);
      expected_cycles += (h >> 24) + 1;
      ++nodes;
      a = h & 0xFFFFFFu;
      if (a == 0xFFFFFFu) break;
    }
    EXPECT_EQ(nodes, 64u + 7u);

    const std::vector<uint32_t> src = results(m, 72, 32);
    EXPECT_EQ(results(m, 104, 32), src) << "read back by channel 2";
    EXPECT_EQ(results(m, 136, 32), src) << "read back through GPUREAD";
  }
  EXPECT_EQ(walk_cycles, expected_cycles);

  psx_test::GuestMachine m(psx_test::guest_rom("ot_walk"));
  run_case(m, 1);
  const std::vector<uint16_t> by_hand = vram_copy();
  size_t drawn = 0;
  for (uint16_t p : walked) drawn += p != 0;
  EXPECT_GT(drawn, 320u * 240u / 2) << "the frame is not blank";
  EXPECT_TRUE(walked == by_hand) << "VRAM differs between the walk and the packets by hand";
}

TEST(DmaGuest, MdecByChannelsZeroAndOneEqualsTheDataRegister) {
  psx_test::GuestMachine m(psx_test::guest_rom("mdec_dma"));
  run_case(m, 0);
  const std::vector<uint32_t> dma24 = results(m, 0, 192), dma15 = results(m, 192, 128);
  EXPECT_EQ(dma24, results(m, 320, 192)) << "depth 2";
  EXPECT_EQ(dma15, results(m, 512, 128)) << "depth 3";
  size_t distinct = 0;
  for (size_t i = 1; i < dma24.size(); ++i) distinct += dma24[i] != dma24[i - 1];
  EXPECT_GT(distinct, 32u) << "the macroblock is not flat";

  // Channel 1 moves one word per 14 cycles at best.
  std::vector<uint64_t> kicks, dones;
  for (uint64_t s = 0; s < event_ring_total(); ++s) {
    EventRingEntry e;
    ASSERT_TRUE(event_ring_get(s, &e));
    if (e.detail != 1) continue;
    if (e.kind == EVENT_RING_DMA_KICK) kicks.push_back(e.cycle);
    if (e.kind == EVENT_RING_DMA_DONE) dones.push_back(e.cycle);
  }
  ASSERT_EQ(kicks.size(), 2u);
  ASSERT_EQ(dones.size(), 2u);
  EXPECT_GE(dones[0] - kicks[0], 14u * 192u);
  EXPECT_GE(dones[1] - kicks[1], 14u * 128u);
}

}  // namespace
