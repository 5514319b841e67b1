// Root counters seen by a guest program: the interrupts it takes and the
// exact event spacing in the event ring.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/debug/event_ring.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"

namespace {

constexpr uint32_t kResult = 0x801F0000u;
constexpr uint32_t kCaseOffset = 0x1F8000u;

struct TimerCase {
  const char* name;
  uint32_t counter, mode, target;
  uint32_t period;  // cycles between events
  uint32_t spins;
};

// Mode bits: 3 reset at target, 4 irq at target, 5 at wrap, 6 repeat,
// 7 toggle, 8 dot clock / hblank, 9 eighth clock.
const TimerCase kCases[] = {
    {"counter0_system_clock_wrap", 0, 0x0060, 0x1234, 0x10000, 30000},
    {"counter0_system_clock_target0", 0, 0x0058, 0, 0x10000, 30000},
    {"counter0_dot_clock_target", 0, 0x0158, 0x100, 5 * 0x100, 3000},
    {"counter1_hblank_target", 1, 0x0158, 3, 2146 * 3, 5000},
    {"counter2_eighth_clock_repeat", 2, 0x0258, 100, 800, 1000},
    {"counter2_one_shot", 2, 0x0218, 100, 800, 1000},
    {"counter0_toggle", 0, 0x00D8, 0x300, 0x300, 2000},
};

class TimerGuest : public ::testing::TestWithParam<TimerCase> {};

TEST_P(TimerGuest, EventsAtTheirCyclesAndInterruptsTaken) {
  const TimerCase& c = GetParam();
  psx_test::GuestMachine m(psx_test::guest_rom("timer_case"));
  const uint32_t block[4] = {c.counter, c.mode, c.target, c.spins};
  std::memcpy(memory_get_ram_ptr() + kCaseOffset, block, sizeof block);
  event_ring_clear();
  m.run();

  // The case's mode write, its events, then the stopping mode write.
  const int detail = 0x18 + int(c.counter);
  std::vector<uint64_t> enq, deq;
  for (uint64_t s = 0; s < event_ring_total(); ++s) {
    EventRingEntry e;
    ASSERT_TRUE(event_ring_get(s, &e));
    if (e.detail != detail) continue;
    if (e.kind == EVENT_RING_ENQ) enq.push_back(e.cycle);
    if (e.kind == EVENT_RING_DEQ) {
      ASSERT_EQ(enq.size(), 1u) << "events only while the case's mode stands";
      deq.push_back(e.cycle);
    }
  }
  ASSERT_EQ(enq.size(), 2u);
  const bool one_shot = !(c.mode & 0x40);
  ASSERT_GE(deq.size(), one_shot ? 1u : 3u) << c.name;
  EXPECT_EQ(deq[0] - enq[0], c.period) << "the first event one period after the mode write";
  for (size_t i = 1; i < deq.size(); ++i) EXPECT_EQ(deq[i] - deq[i - 1], c.period) << i;

  const uint32_t irqs = m.ram_word(kResult);
  const uint32_t mode_after = m.ram_word(kResult + 4);
  if (one_shot) {
    EXPECT_EQ(deq.size(), 1u);
    EXPECT_EQ(irqs, 1u);
    EXPECT_EQ(mode_after & 0x70u, 0u) << "one-shot disarmed";
  } else if (c.mode & 0x80) {
    EXPECT_EQ(irqs, (deq.size() + 1) / 2) << "toggle raises on every other event";
  } else {
    EXPECT_EQ(irqs, deq.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerGuest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TimerCase>& i) { return std::string(i.param.name); });

}  // namespace
