// Root counters: registers, prescalers, target and wrap events, the three
// interrupt forms and the scheduler distance.
#include <gtest/gtest.h>

#include "runtime/core/interrupts.h"
#include "runtime/debug/event_ring.h"
#include "runtime/devices/timers.h"
#include "runtime/memory/memory.h"

namespace {

constexpr uint32_t kCount = 0x1F801100u, kMode = 0x1F801104u, kTarget = 0x1F801108u;
constexpr uint32_t reg(int n, uint32_t r) { return r + 16u * uint32_t(n); }

class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    timers_init();
    i_stat = 0;
    i_mask = 0;
  }
  void TearDown() override { i_stat = 0; }

  // Sets target then mode, as a guest would.
  static void program(int n, uint32_t mode, uint32_t target) {
    timers_write(reg(n, kTarget), target);
    timers_write(reg(n, kMode), mode);
  }
  // 1 when line 4 + n was raised since the last look; clears it.
  static int raised(int n) {
    const uint32_t bit = 1u << (4 + n);
    const int r = (i_stat & bit) != 0;
    i_stat &= ~bit;
    return r;
  }
  static uint32_t mode_peek(int n) {
    uint32_t m = 0;
    timers_get_debug(n, nullptr, nullptr, &m, nullptr);
    return m;
  }
};

TEST_F(Timers, RegistersAndModeWrite) {
  timers_write(reg(1, kCount), 0x12345);
  timers_write(reg(1, kTarget), 0xABCDE);
  EXPECT_EQ(timers_read(reg(1, kCount)), 0x2345u);
  EXPECT_EQ(timers_read(reg(1, kTarget)), 0xBCDEu);

  event_ring_clear();
  timers_write(reg(1, kMode), 0xFFFFFFFFu);
  EXPECT_EQ(timers_read(reg(1, kMode)), 0x7FFu) << "bits 0-9 kept, bit 10 set";
  EXPECT_EQ(timers_read(reg(1, kCount)), 0u) << "a mode write restarts the count";
  EventRingEntry e;
  ASSERT_TRUE(event_ring_get(0, &e));
  EXPECT_EQ(e.kind, EVENT_RING_ENQ);
  EXPECT_EQ(e.detail, 0x19);
  EXPECT_EQ(e.aux, 0xBCDEu);

  for (uint32_t a : {0x1F80110Cu, 0x1F801102u, 0x1F801130u, 0x1F8010FCu}) {
    timers_write(a, 0x55);
    EXPECT_EQ(timers_read(a), 0u) << std::hex << a;
  }
  EXPECT_EQ(timers_read(reg(0, kCount)), 0u);
}

TEST_F(Timers, ModeReadClearsReachedBitsAfterReturningThem) {
  program(0, 0x0000, 3);
  timers_advance(3);
  EXPECT_EQ(timers_read(kMode) & 0x1800u, 0x0800u);
  EXPECT_EQ(timers_read(kMode) & 0x1800u, 0u);
  timers_advance(0x10000 - 3);
  EXPECT_EQ(timers_read(kMode) & 0x1800u, 0x1000u) << "wrap reached";
  EXPECT_EQ(timers_read(kCount), 0u);
}

TEST_F(Timers, PrescalersKeepTheirRemainders) {
  struct Case {
    int n;
    uint32_t mode, p;
  } cases[] = {{0, 0x100, 5}, {1, 0x100, 2146}, {2, 0x200, 8}, {0, 0x200, 1}, {2, 0x100, 1}};
  for (const Case& c : cases) {
    timers_init();
    program(c.n, c.mode, 0);
    timers_advance(c.p - 1);
    EXPECT_EQ(timers_read(reg(c.n, kCount)), 0u) << c.n;
    timers_advance(1);
    EXPECT_EQ(timers_read(reg(c.n, kCount)), 1u) << c.n << " mode " << std::hex << c.mode;
    timers_advance(3 * c.p - 1);
    EXPECT_EQ(timers_read(reg(c.n, kCount)), 3u);
    timers_advance(1);
    EXPECT_EQ(timers_read(reg(c.n, kCount)), 4u);
  }
}

TEST_F(Timers, EighthClockTargetWithResetRaisesLineSix) {
  program(2, 0x0258, 100);  // eighth clock, irq at target, reset, repeat
  timers_advance(799);
  EXPECT_EQ(raised(2), 0);
  timers_advance(1);
  EXPECT_EQ(raised(2), 1);
  EXPECT_EQ(timers_read(reg(2, kCount)), 0u);
  timers_advance(800);
  EXPECT_EQ(raised(2), 1) << "repeat";

  timers_init();
  program(2, 0x0218, 100);  // one-shot
  timers_advance(800);
  EXPECT_EQ(raised(2), 1);
  timers_advance(800);
  EXPECT_EQ(raised(2), 0) << "one-shot";
  EXPECT_EQ(timers_read(reg(2, kMode)) & 0x70u, 0u) << "bits 4-6 cleared";
}

TEST_F(Timers, PulseAndToggleForms) {
  // Pulse: every event raises, bit 10 reads set again afterwards.
  program(0, 0x0058, 10);
  for (int i = 0; i < 4; ++i) {
    timers_advance(10);
    EXPECT_EQ(raised(0), 1) << i;
    EXPECT_TRUE(mode_peek(0) & 0x400u);
  }
  // Toggle: the 1st, 3rd, 5th event raise; bit 10 is 0 while requested.
  program(0, 0x00D8, 10);
  const int expect[] = {1, 0, 1, 0, 1};
  for (int i = 0; i < 5; ++i) {
    timers_advance(10);
    EXPECT_EQ(raised(0), expect[i]) << i;
    EXPECT_EQ((mode_peek(0) >> 10) & 1u, uint32_t(1 - expect[i])) << i;
  }
}

TEST_F(Timers, TargetEqualToCountIsAWholeTurnAway) {
  program(1, 0x0050, 0x20);  // irq at target, repeat, no reset
  timers_write(reg(1, kCount), 0x20);
  EXPECT_EQ(timers_cycles_to_irq(0x7FF), 0x10000u);
  timers_advance(0xFFFF);
  EXPECT_EQ(raised(1), 0);
  timers_advance(1);
  EXPECT_EQ(raised(1), 1);
  EXPECT_EQ(timers_read(reg(1, kCount)), 0x20u);
}

TEST_F(Timers, OneShotTargetEventDisarmsTheWrapOfTheSameStep) {
  // Target 0 without reset: the target and the wrap land on one step.
  program(0, 0x0030, 0);
  const uint64_t fired = g_timer_irq_fired[0];
  timers_advance(0x10000);
  EXPECT_EQ(raised(0), 1);
  EXPECT_EQ(g_timer_irq_fired[0] - fired, 1u) << "one event only";
  EXPECT_EQ(timers_read(kMode) & 0x1870u, 0x1800u);
}

TEST_F(Timers, DistanceToTheNextInterrupt) {
  EXPECT_EQ(timers_cycles_to_irq(0x7FF), 0xFFFFFFFFu) << "no counter armed";
  program(0, 0x0110, 100);  // dot clock, irq at target
  program(1, 0x0120, 0);    // hblank, irq at wrap
  program(2, 0x0230, 0x40); // eighth clock, target and wrap
  EXPECT_EQ(timers_cycles_to_irq(0), 0xFFFFFFFFu);
  EXPECT_EQ(timers_cycles_to_irq(1u << 4), 500u);
  EXPECT_EQ(timers_cycles_to_irq(1u << 5), 0x10000u * 2146u);
  EXPECT_EQ(timers_cycles_to_irq(1u << 6), 0x40u * 8u);
  timers_advance(7);  // counter 0: 1 step, remainder 2; counter 2: 0 steps, remainder 7
  EXPECT_EQ(timers_cycles_to_irq(1u << 4), 99u * 5u - 2u);
  EXPECT_EQ(timers_cycles_to_irq(1u << 6), 0x40u * 8u - 7u);
  EXPECT_EQ(timers_cycles_to_irq(0x70), 99u * 5u - 2u) << "the nearest of the three";
}

TEST_F(Timers, AboveItsTargetTheWrapComesFirst) {
  program(0, 0x0070, 0x100);  // system clock, target and wrap, repeated, no reset
  program(2, 0x0270, 0x100);  // eighth clock
  timers_write(reg(0, kCount), 0xFFF0);
  timers_write(reg(2, kCount), 0xFFF0);
  EXPECT_EQ(timers_cycles_to_irq(1u << 4), 0x10u) << "the wrap, 0x10 steps, before the target 0x110 away";
  EXPECT_EQ(timers_cycles_to_irq(1u << 6), 0x10u * 8u);
  timers_advance(0x10);
  EXPECT_EQ(raised(0), 1);
  EXPECT_EQ(timers_cycles_to_irq(1u << 4), 0x100u) << "then the target";
  // Below its target the target comes first.
  timers_write(reg(0, kCount), 0xF0);
  EXPECT_EQ(timers_cycles_to_irq(1u << 4), 0x10u);
  timers_write(reg(0, kCount), 0x110);
  EXPECT_EQ(timers_cycles_to_irq(1u << 4), 0x10000u - 0x110u);
}

TEST_F(Timers, SnapshotArraysRoundTrip) {
  program(0, 0x0158, 77);
  program(2, 0x02D8, 9);
  timers_advance(1234);
  uint16_t counts[3], targets[3];
  uint32_t modes[3], toggles[3], rem[3];
  timers_get_snapshot(counts, modes, targets, toggles, rem);
  EXPECT_EQ(rem[0], 1234u % 5u);
  EXPECT_EQ(rem[2], 1234u % 8u);

  timers_advance(5000);
  const uint32_t after = timers_read(reg(2, kCount));
  timers_init();
  timers_set_snapshot(counts, modes, targets, toggles, rem);
  uint16_t c2[3], t2[3];
  uint32_t m2[3], g2[3], r2[3];
  timers_get_snapshot(c2, m2, t2, g2, r2);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(c2[n], counts[n]);
    EXPECT_EQ(m2[n], modes[n]);
    EXPECT_EQ(t2[n], targets[n]);
    EXPECT_EQ(g2[n], toggles[n]);
    EXPECT_EQ(r2[n], rem[n]);
  }
  timers_advance(5000);
  EXPECT_EQ(timers_read(reg(2, kCount)), after) << "the restored counter runs on as before";
}

TEST_F(Timers, TickStepsWithoutPrescalers) {
  program(0, 0x100, 0);  // dot clock: not ticked
  program(1, 0x100, 0);  // hblank: 263 per tick
  program(2, 0x200, 0);  // eighth clock: n / 8
  timers_tick(80);
  EXPECT_EQ(timers_read(reg(0, kCount)), 0u);
  EXPECT_EQ(timers_read(reg(1, kCount)), 263u);
  EXPECT_EQ(timers_read(reg(2, kCount)), 10u);
}

}  // namespace
