// Idle-loop skip: detection of a repeating loop, the streak, the skip up to
// the next observable event, its limits and the countdown register.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "fake_devices.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/timebase.h"
#include "runtime/memory/io_router.h"
#include "runtime/memory/memory.h"

namespace {

using fake_devices::kDma;
using fake_devices::kSpu;
using fake_devices::kTimers;
using fake_devices::kVblank;

constexpr uint32_t kLoopPc = 0x80012340;

// A device arms an event the way it would from a register write: the bus
// syncs first, which renews the service mark.
void arm(fake_devices::Device d, uint64_t at, uint64_t period = 0) {
  fake_devices::schedule(d, at, period);
  psx_devices_mmio_sync();
}
constexpr uint32_t kQuantum = 10;

class IdleSkip : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_devices::install();
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    setenv("PSX_IDLE_SKIP", "1", 1);
    psx_switch_reset_for_tests();
    ctx_ = CPUState{};
    ctx_.pending_load_reg = 32;
    i_mask = 0x7FF;
    psx_idle_note_check(&ctx_, 0);  // forget any earlier watch
    g_idle_skip_count = 0;
    g_idle_skip_cycles = 0;
  }
  void TearDown() override {
    unsetenv("PSX_IDLE_SKIP");
    psx_switch_reset_for_tests();
    i_mask = 0;
    psx_cycles_reset_for_boot();
    fake_devices::uninstall();
  }
  // One loop iteration: q cycles, then the poll's note at the loop pc.
  void iterate(uint32_t q = kQuantum) {
    psx_advance_cycles(q);
    psx_idle_note_check(&ctx_, kLoopPc);
  }
  CPUState ctx_;
};

TEST_F(IdleSkip, SkipsOnlyAfterTheSameIterationFourTimesInARow) {
  arm(kTimers, 5000);
  psx_idle_note_check(&ctx_, kLoopPc);  // watch
  iterate();                            // snapshot
  for (int i = 0; i < 3; ++i) {         // the iteration seen three times
    iterate();
    EXPECT_EQ(g_idle_skip_count, 0u) << i;
  }
  uint64_t before = psx_cycle_count;
  iterate();  // fourth time: skipped up to the timer event
  ASSERT_EQ(g_idle_skip_count, 1u);
  uint64_t e = 5000 - (before + kQuantum);
  uint64_t skipped = (e + kQuantum - 1) / kQuantum * kQuantum;
  EXPECT_EQ(g_idle_skip_cycles, skipped);
  EXPECT_EQ(psx_cycle_count, before + kQuantum + skipped);
  EXPECT_EQ(g_idle_skip_last_pc, kLoopPc);
  EXPECT_EQ(g_idle_skip_last_quantum, kQuantum);
  EXPECT_EQ(fake_devices::state().events, (std::vector<uint64_t>{5000}));
}

// Compiled code brings the devices up only at an event or an I/O: a wait
// loop runs on past their last update, and its skip must end where the loop
// itself would have seen the event, not that many cycles later.
TEST_F(IdleSkip, TheDistanceCountsFromNowNotFromTheDevicesLastUpdate) {
  arm(kVblank, 5000);
  psx_advance_cycles(300);
  ASSERT_EQ(psx_cycles_since_device_sync(), 300u);
  EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 4700u);
  psx_advance_cycles(4699);
  EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 1u);

  // A loop that started 300 cycles after the update leaves at the first
  // iteration boundary at or after the event.
  psx_cycles_reset_for_boot();
  psx_devices_service_to_now();
  arm(kVblank, 5000);
  psx_advance_cycles(300);
  psx_idle_note_check(&ctx_, kLoopPc);
  for (int i = 0; i < 5; ++i) iterate();
  ASSERT_EQ(g_idle_skip_count, 1u);
  EXPECT_EQ(psx_cycle_count, 5000u);
  EXPECT_EQ(fake_devices::state().events, (std::vector<uint64_t>{5000}));
}

TEST_F(IdleSkip, NoSkipWhenTheEventIsWithinOneIteration) {
  arm(kTimers, 5, kQuantum);  // an event in every iteration
  for (int i = 0; i < 10; ++i) iterate();
  EXPECT_EQ(g_idle_skip_count, 0u);
}

TEST_F(IdleSkip, NeverMoreThan1200000CyclesAtOnce) {
  arm(kTimers, 1300000);
  for (int i = 0; i < 10; ++i) iterate();
  EXPECT_EQ(g_idle_skip_count, 0u);
  arm(kTimers, psx_cycle_count + 1100000);
  for (int i = 0; i < 6; ++i) iterate();
  EXPECT_EQ(g_idle_skip_count, 1u);
  EXPECT_LE(g_idle_skip_cycles, 1200000u);
}

TEST_F(IdleSkip, NothingObservableMeansNothingToSkip) {
  for (int i = 0; i < 10; ++i) iterate();
  EXPECT_EQ(g_idle_skip_count, 0u);
}

TEST_F(IdleSkip, CountdownRegisterLimitsTheSkipAndIsCountedDown) {
  arm(kTimers, 100000);
  ctx_.gpr[8] = 50;
  psx_idle_note_check(&ctx_, kLoopPc);
  for (int i = 0; i < 5; ++i) {
    ctx_.gpr[8] -= 1;
    iterate();
  }
  ASSERT_EQ(g_idle_skip_count, 1u);
  EXPECT_EQ(ctx_.gpr[8], 1u);  // 45 left, 44 iterations skipped
  EXPECT_EQ(g_idle_skip_cycles, 44u * kQuantum);
}

TEST_F(IdleSkip, CountdownAtOneAllowsNoSkip) {
  arm(kTimers, 100000);
  ctx_.gpr[8] = 6;
  psx_idle_note_check(&ctx_, kLoopPc);
  for (int i = 0; i < 5; ++i) {
    ctx_.gpr[8] -= 1;
    iterate();
  }
  EXPECT_EQ(ctx_.gpr[8], 1u);
  EXPECT_EQ(g_idle_skip_count, 0u);
}

TEST_F(IdleSkip, StoresIoOrOtherRegisterChangesAreNotIdle) {
  arm(kTimers, 100000);
  for (int i = 0; i < 10; ++i) {
    ++g_guest_store_count;
    iterate();
  }
  for (int i = 0; i < 10; ++i) {
    ++g_mmio_access_count;
    iterate();
  }
  for (int i = 0; i < 10; ++i) {
    ctx_.gpr[9] += 1;  // counting up is progress
    iterate();
  }
  for (int i = 0; i < 10; ++i) {
    ctx_.lo += 1;
    iterate();
  }
  EXPECT_EQ(g_idle_skip_count, 0u);
}

TEST_F(IdleSkip, OnlyOneRegisterCountingDownIsACountdownWhereverItIs) {
  // Each register as the countdown, alone or with another one moving; r0
  // never counts (it is not compared).
  struct Case {
    int down, other;  // other: -1 none
    bool skips;
  };
  std::vector<Case> cases;
  for (int r = 1; r < 32; ++r) cases.push_back({r, -1, true});
  for (int r : {1, 3, 4, 15, 16, 30, 31}) cases.push_back({r, r == 31 ? 1 : r + 1, false});
  cases.push_back({8, 0, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "r" << c.down << " with r" << c.other);
    SetUp();
    arm(kTimers, 100000);
    ctx_.gpr[c.down] = 50;
    psx_idle_note_check(&ctx_, kLoopPc);
    for (int i = 0; i < 5; ++i) {
      ctx_.gpr[c.down] -= 1;
      if (c.other >= 0) ctx_.gpr[c.other] += 7;
      iterate();
    }
    EXPECT_EQ(g_idle_skip_count, c.skips ? 1u : 0u);
    if (c.skips) {
      EXPECT_EQ(ctx_.gpr[c.down], 1u);
    }
    TearDown();
  }
}

TEST_F(IdleSkip, ChangingQuantumRestartsTheStreak) {
  arm(kTimers, 100000);
  for (int i = 0; i < 10; ++i) iterate(i % 2 ? 10 : 12);
  EXPECT_EQ(g_idle_skip_count, 0u);
}

TEST_F(IdleSkip, OffUnlessSwitchedOnOrWhileACallBailIsPending) {
  arm(kTimers, 100000);
  unsetenv("PSX_IDLE_SKIP");
  psx_switch_reset_for_tests();
  EXPECT_EQ(psx_idle_skip_is_enabled(), 0);
  for (int i = 0; i < 10; ++i) iterate();
  EXPECT_EQ(g_idle_skip_count, 0u);

  setenv("PSX_IDLE_SKIP", "1", 1);
  psx_switch_reset_for_tests();
  g_psx_call_bail = 1;
  for (int i = 0; i < 10; ++i) iterate();
  g_psx_call_bail = 0;
  EXPECT_EQ(g_idle_skip_count, 0u);
}

TEST_F(IdleSkip, ObservableEventsFollowTheInterruptMask) {
  fake_devices::schedule(kVblank, 100);
  fake_devices::schedule(kSpu, 200);
  arm(kTimers, 300);
  fake_devices::schedule(kDma, 400);
  i_mask = 0x7FF;
  EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 100u);
  i_mask = 0x7FE;  // vblank masked
  EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 200u);
  i_mask = 0x1FE;  // SPU masked too
  EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 300u);
  EXPECT_EQ(fake_devices::state().deliverable_mask_seen, 0x1FEu);
  arm(kTimers, 0);  // due now: at least 1
  EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 1u);
}

}  // namespace
