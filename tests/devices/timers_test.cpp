// Root counters: registers, prescalers, target and wrap events, the three
// interrupt forms and the scheduler distance.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "runtime/core/interrupts.h"
#include "runtime/debug/event_ring.h"
#include "runtime/devices/timers.h"
#include "runtime/memory/memory.h"

namespace {

constexpr uint32_t kCount = 0x1F801100u, kMode = 0x1F801104u, kTarget = 0x1F801108u;
// The counters lie 16 bytes apart, so the target of counter 2 is at 0x1F801128.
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
    // The target goes first because the mode write restarts the count and logs the target standing
    // at that moment.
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
    // The debug access leaves the reached bits 11 and 12 set, where a read of the mode register
    // would clear them.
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

  // An unused slot, the upper half of counter 0's count, the place of a fourth counter and the
  // word below the block: all ignore writes and read 0.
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
  // The count stood at 3 and goes on to 0x10000. Without the reset bit the target does not stop
  // it, and this stretch ends on the wrap without passing 3 again.
  timers_advance(0x10000 - 3);
  EXPECT_EQ(timers_read(kMode) & 0x1800u, 0x1000u) << "wrap reached";
  EXPECT_EQ(timers_read(kCount), 0u);
}

TEST_F(Timers, PrescalersKeepTheirRemainders) {
  struct Case {
    int n;
    // The last two cases set the bit that selects a slow clock on other counters. Here it has no
    // effect and the count follows every cycle.
    uint32_t mode, p;
  } cases[] = {{0, 0x100, 5}, {1, 0x100, 2146}, {2, 0x200, 8}, {0, 0x200, 1}, {2, 0x100, 1}};
  for (const Case& c : cases) {
    timers_init();
    program(c.n, c.mode, 0);
    timers_advance(c.p - 1);
    EXPECT_EQ(timers_read(reg(c.n, kCount)), 0u) << c.n;
    timers_advance(1);
    EXPECT_EQ(timers_read(reg(c.n, kCount)), 1u) << c.n << " mode " << std::hex << c.mode;
    // With a prescaler of 5 this makes 19 cycles in all: three steps and a remainder of 4, so the
    // single cycle after it gives the fourth step.
    timers_advance(3 * c.p - 1);
    EXPECT_EQ(timers_read(reg(c.n, kCount)), 3u);
    timers_advance(1);
    EXPECT_EQ(timers_read(reg(c.n, kCount)), 4u);
  }
}

TEST_F(Timers, EighthClockTargetWithResetRaisesLineSix) {
  program(2, 0x0258, 100);  // eighth clock, irq at target, reset, repeat
  // 100 steps of 8 cycles are 800, so one cycle short must stay silent.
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
  // The event cleared the enable bits itself, so a one-shot counter needs a new mode write to
  // raise again.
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
  // The count is set after the mode, whose write would have put it back to 0. Writing a count
  // equal to the target is no event.
  timers_write(reg(1, kCount), 0x20);
  EXPECT_EQ(timers_cycles_to_irq(0x7FF), 0x10000u);
  // The count wraps on the way from 0x20 back to 0x20, which raises nothing because bit 5 is
  // clear.
  timers_advance(0xFFFF);
  EXPECT_EQ(raised(1), 0);
  timers_advance(1);
  EXPECT_EQ(raised(1), 1);
  EXPECT_EQ(timers_read(reg(1, kCount)), 0x20u);
}

TEST_F(Timers, OneShotTargetEventDisarmsTheWrapOfTheSameStep) {
  // Target 0 without reset: the target and the wrap land on one step.
  program(0, 0x0030, 0);
  // Taken as a difference, so events counted by earlier tests do not matter.
  const uint64_t fired = g_timer_irq_fired[0];
  timers_advance(0x10000);
  EXPECT_EQ(raised(0), 1);
  EXPECT_EQ(g_timer_irq_fired[0] - fired, 1u) << "one event only";
  // Both reached bits are set although only the target raised: its event cleared bits 4 to 6
  // before the wrap looked at bit 5.
  EXPECT_EQ(timers_read(kMode) & 0x1870u, 0x1800u);
}

TEST_F(Timers, DistanceToTheNextInterrupt) {
  EXPECT_EQ(timers_cycles_to_irq(0x7FF), 0xFFFFFFFFu) << "no counter armed";
  program(0, 0x0110, 100);  // dot clock, irq at target
  program(1, 0x0120, 0);    // hblank, irq at wrap
  program(2, 0x0230, 0x40); // eighth clock, target and wrap
  EXPECT_EQ(timers_cycles_to_irq(0), 0xFFFFFFFFu);
  EXPECT_EQ(timers_cycles_to_irq(1u << 4), 500u);
  // The largest distance a counter can have, 140640256 cycles, still fits in 32 bits.
  EXPECT_EQ(timers_cycles_to_irq(1u << 5), 0x10000u * 2146u);
  EXPECT_EQ(timers_cycles_to_irq(1u << 6), 0x40u * 8u);
  timers_advance(7);  // counter 0: 1 step, remainder 2; counter 2: 0 steps, remainder 7
  EXPECT_EQ(timers_cycles_to_irq(1u << 4), 99u * 5u - 2u);
  EXPECT_EQ(timers_cycles_to_irq(1u << 6), 0x40u * 8u - 7u);
  // Counter 0 is 493 cycles away, counter 2 505, and counter 1 far beyond both.
  EXPECT_EQ(timers_cycles_to_irq(0x70), 99u * 5u - 2u) << "the nearest of the three";
}

TEST_F(Timers, AboveItsTargetTheWrapComesFirst) {
  program(0, 0x0070, 0x100);  // system clock, target and wrap, repeated, no reset
  program(2, 0x0270, 0x100);  // eighth clock
  timers_write(reg(0, kCount), 0xFFF0);
  timers_write(reg(2, kCount), 0xFFF0);
  // From 0xFFF0 the target 0x100 lies 0x110 steps ahead modulo 0x10000, so with both events armed
  // the nearer wrap decides.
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
  // This leaves state worth saving: counter 2 makes 154 steps and 17 target events, so its toggle
  // stands at 1, its count at 1 and its remainder at 2.
  timers_advance(1234);
  uint16_t counts[3], targets[3];
  uint32_t modes[3], toggles[3], rem[3];
  timers_get_snapshot(counts, modes, targets, toggles, rem);
  EXPECT_EQ(rem[0], 1234u % 5u);
  EXPECT_EQ(rem[2], 1234u % 8u);

  timers_advance(5000);
  // The original run goes on first to give the expected count. The reset before the restore makes
  // sure that nothing but the arrays carries over.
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

// The counters stepped by the rules one call at a time, without noting
// cycles for later: the oracle of the lazy counting.
struct ReferenceCounters {
  struct Counter {
    uint16_t count = 0, target = 0;
    uint32_t mode = 0, toggle = 0, frac = 0;
  } t[3];
  // Counts events, including those of the toggle form that raise no line.
  uint64_t fired[3] = {};
  uint32_t raised = 0;  // lines 4-6 raised, as bits 0-2

  // Bit 8 selects the slow clock of counters 0 and 1, bit 9 that of counter 2. The other bit is
  // ignored.
  static uint32_t prescaler(int n, uint32_t mode) {
    if (n == 0) return (mode & 0x100u) ? 5u : 1u;
    if (n == 1) return (mode & 0x100u) ? 2146u : 1u;
    return (mode & 0x200u) ? 8u : 1u;
  }
  // One target or wrap event. The pulse form raises each time; the toggle form flips and raises
  // only when the flip gives 1, with bit 10 low until the next event.
  void event(int n) {
    Counter& c = t[n];
    ++fired[n];
    if (!(c.mode & 0x80u)) {
      raised |= 1u << n;
    } else if ((c.toggle ^= 1u) != 0) {
      c.mode &= ~0x400u;
      raised |= 1u << n;
    } else {
      c.mode |= 0x400u;
    }
    // Without repeat the first event clears the enables. steps() reads the mode again before its
    // wrap check, so a wrap on the same step stays silent.
    if (!(c.mode & 0x40u)) c.mode &= ~0x70u;
  }
  // Moves s steps in stretches that end at the target, the wrap or the last step, whichever comes
  // first. Both distances are at least 1, so each stretch makes progress.
  void steps(int n, uint32_t s) {
    Counter& c = t[n];
    while (s > 0) {
      // The difference is taken modulo 0x10000, and a count already at the target has a full turn
      // to go.
      const uint32_t to_target = uint16_t(c.target - c.count) ? uint16_t(c.target - c.count) : 0x10000u;
      const uint32_t to_wrap = 0x10000u - c.count;
      const uint32_t f = std::min({s, to_target, to_wrap});
      c.count = uint16_t(c.count + f);
      // The target comes before the wrap. With target 0 and count 0 both distances are 0x10000,
      // and a one-shot target event then disarms the wrap.
      if (f == to_target) {
        c.mode |= 0x800u;
        if (c.mode & 0x10u) event(n);
        if (c.mode & 0x8u) c.count = 0;
      }
      if (f == to_wrap) {
        c.mode |= 0x1000u;
        if (c.mode & 0x20u) event(n);
      }
      s -= f;
    }
  }
  void advance(uint32_t cycles) {
    for (int n = 0; n < 3; ++n) {
      const uint32_t p = prescaler(n, t[n].mode);
      // 64 bits keep the sum from overflowing. The remainder stays below the prescaler because a
      // mode write, which may change the prescaler, clears it.
      const uint64_t r = uint64_t(t[n].frac) + cycles;
      t[n].frac = uint32_t(r % p);
      steps(n, uint32_t(r / p));
    }
  }
  uint32_t cycles_to_irq(uint32_t mask) const {
    uint32_t best = 0xFFFFFFFFu;
    for (int n = 0; n < 3; ++n) {
      const Counter& c = t[n];
      // A counter outside the mask or with neither event enabled offers no distance.
      if (!(mask & (1u << (4 + n))) || !(c.mode & 0x30u)) continue;
      const uint32_t to_target = uint16_t(c.target - c.count) ? uint16_t(c.target - c.count) : 0x10000u;
      const uint32_t to_wrap = 0x10000u - c.count;
      uint32_t steps = to_wrap;
      if (c.mode & 0x10u) steps = (c.mode & 0x20u) ? std::min(to_target, to_wrap) : to_target;
      // Cycles already in the remainder are taken off. That is less than one prescaler period, so
      // the result is at least 1. The next event counts even if its toggle would raise nothing.
      best = std::min(best, steps * prescaler(n, c.mode) - c.frac);
    }
    return best;
  }
};

TEST_F(Timers, CountedLazilyTheCountersAnswerAsSteppedAtEveryAdvance) {
  // Random programs, advances of every size and register accesses between
  // them: reads, distances, interrupts and snapshots agree with the rules
  // applied at each advance.
  std::mt19937 rng(69);
  for (int round = 0; round < 40; ++round) {
    timers_init();
    i_stat = 0;
    ReferenceCounters ref;
    uint64_t fired0[3];
    // The global totals are not assumed to restart with timers_init, so each round compares
    // differences.
    for (int n = 0; n < 3; ++n) fired0[n] = g_timer_irq_fired[n];
    for (int op = 0; op < 3000; ++op) {
      const int n = int(rng() % 3);
      const uint32_t pick = rng() % 100;
      if (pick < 60) {
        const uint32_t sizes[] = {1, 2, 7, 64, 700, 2146, 0x4000, 0x10000};
        // Ranges from 0 to the chosen size inclusive, so empty advances and full turns of 0x10000
        // steps both occur.
        const uint32_t c = rng() % (sizes[rng() % 8] + 1);
        timers_advance(c);
        ref.advance(c);
      } else if (pick < 72) {
        const uint32_t mask = (rng() & 1) ? 0xFFFFFFFFu : rng();
        ASSERT_EQ(timers_cycles_to_irq(mask), ref.cycles_to_irq(mask)) << round << " " << op;
      } else if (pick < 84) {
        const uint32_t r = (rng() % 3) * 4;
        // The expected value is taken before the reached bits are cleared, since a mode read
        // returns them first. Count and target reads leave them alone.
        uint32_t want = r == 0 ? ref.t[n].count : r == 8 ? ref.t[n].target : ref.t[n].mode;
        if (r == 4) ref.t[n].mode &= ~0x1800u;
        ASSERT_EQ(timers_read(reg(n, kCount + r)), want) << round << " " << op << " reg " << r;
      } else if (pick < 90) {
        const uint32_t v = rng() & 0x3FFu;
        timers_write(reg(n, kMode), v);
        // A mode write drops all earlier state but the target: reached bits, count, toggle and
        // remainder.
        ref.t[n].mode = (v & 0x3FFu) | 0x400u;
        ref.t[n].count = 0;
        ref.t[n].toggle = 0;
        ref.t[n].frac = 0;
      } else if (pick < 95) {
        // One in three targets lies 0 to 7 steps ahead of the count, so the equal case and near
        // events come up often.
        const uint16_t v = uint16_t(rng() % 3 == 0 ? ref.t[n].count + rng() % 8 : rng());
        timers_write(reg(n, kTarget), v);
        ref.t[n].target = v;
      } else if (pick < 98) {
        const uint16_t v = uint16_t(rng());
        timers_write(reg(n, kCount), v);
        // A count write keeps the remainder and the toggle, so the next step comes when it would
        // have come anyway.
        ref.t[n].count = v;
      } else {
        uint16_t counts[3], targets[3];
        uint32_t modes[3], toggles[3], rem[3];
        timers_get_snapshot(counts, modes, targets, toggles, rem);
        for (int k = 0; k < 3; ++k) {
          ASSERT_EQ(counts[k], ref.t[k].count);
          ASSERT_EQ(modes[k], ref.t[k].mode);
          ASSERT_EQ(rem[k], ref.t[k].frac);
          ASSERT_EQ(toggles[k], ref.t[k].toggle);
          uint16_t count = 0, target = 0;
          uint32_t mode = 0;
          timers_get_debug(k, &count, &target, &mode, nullptr);
          ASSERT_EQ(count, ref.t[k].count);
          ASSERT_EQ(target, ref.t[k].target);
          ASSERT_EQ(mode, ref.t[k].mode);
        }
      }
      // Checked and cleared after every operation: an interrupt has to appear with the advance
      // that causes it, not with a later register access.
      ASSERT_EQ((i_stat >> 4) & 7u, ref.raised) << "lines raised, " << round << " " << op;
      i_stat = 0;
      ref.raised = 0;
    }
    for (int n = 0; n < 3; ++n) EXPECT_EQ(g_timer_irq_fired[n] - fired0[n], ref.fired[n]);
  }
}

TEST_F(Timers, TickStepsWithoutPrescalers) {
  program(0, 0x100, 0);  // dot clock: not ticked
  program(1, 0x100, 0);  // hblank: 263 per tick
  program(2, 0x200, 0);  // eighth clock: n / 8
  // Passed to timers_advance, 80 cycles would give counter 0 16 steps and counter 1 none. Only
  // counter 2 would count the same 10.
  timers_tick(80);
  EXPECT_EQ(timers_read(reg(0, kCount)), 0u);
  EXPECT_EQ(timers_read(reg(1, kCount)), 263u);
  EXPECT_EQ(timers_read(reg(2, kCount)), 10u);
}

}  // namespace
