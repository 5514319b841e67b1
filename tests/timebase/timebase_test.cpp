// Guest time base: batching, the service mark, device stepping order and
// single-cycle steps onto events, replay, conservative stepping, restore.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_devices.h"
#include "runtime/core/timebase.h"
#include "runtime/interp/lockstep.h"

namespace {

using fake_devices::kCdrom;
using fake_devices::kNone;
using fake_devices::kSpu;
using fake_devices::kTimers;
using fake_devices::kVblank;

// The six device calls of one step of k cycles, in the fixed order.
std::vector<std::string> step_calls(uint32_t k) {
  // The spu entry carries no count, so a wrong step length shows up in the other five entries.
  std::string n = std::to_string(k);
  return {"sio " + n, "cdrom " + n, "dma " + n, "timers " + n, "interrupts " + n, "spu"};
}

// The time base lives in globals, so each test starts from a cold boot with fake devices and puts
// the same state back afterwards. Events scheduled by a test are absolute cycle numbers counted
// from that boot.
class TimeBase : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_devices::install();
    psx_cycles_reset_for_boot();
    g_event_step_conservative = 0;
    g_ls_replay_active = 0;
    g_plp_cycle_diag = 1;  // counts service entries in g_plp_svc_calls
    g_plp_svc_calls = 0;
    g_plp_adv_calls = g_plp_adv_sum = g_plp_adv_max_chunk = 0;
  }
  // Also runs after a failed ASSERT has left a test early, so it clears the mode flags and ends a
  // cycle replay that may still be live. Ending a replay when none is live leaves the count alone.
  void TearDown() override {
    g_plp_cycle_diag = 0;
    g_event_step_conservative = 0;
    g_ls_replay_active = 0;
    psx_cycle_replay_end();
    psx_cycles_reset_for_boot();
    fake_devices::uninstall();
  }
  // Services once at cycle 0 so the mark is set, then forgets the log.
  void settle() {
    // With no event scheduled the mark lands on the horizon, far enough away that small charges do
    // not service. Events scheduled before this call stay scheduled; the call log, the step list
    // and the service counter start afresh.
    psx_devices_service_to_now();
    fake_devices::state().log.clear();
    fake_devices::state().steps.clear();
    g_plp_svc_calls = 0;
  }
  std::vector<std::string>& log() { return fake_devices::state().log; }
};

TEST_F(TimeBase, DevicesSteppedInFixedOrderWithSingleCycleStepOntoEvent) {
  settle();
  fake_devices::schedule(kTimers, 5);
  // After settle() the mark is 0x4000 away and a 9-cycle advance would not reach it, so the
  // devices would not be stepped at all.
  psx_next_service_cycle = 0;  // the next fold services
  psx_advance_cycles(9);

  // A step of 4, a step of 1 onto the event, then the remaining 4.
  std::vector<std::string> want = {"svc"};
  // The event at 5 splits the 9 cycles: 5 - 1 = 4 first, then 1 lands exactly on cycle 5. No "svc"
  // entry stands between these two steps.
  for (auto k : {4u, 1u}) {
    auto s = step_calls(k);
    want.insert(want.end(), s.begin(), s.end());
  }
  want.push_back("svc");
  want.push_back("event timers @5");
  auto s = step_calls(4);
  want.insert(want.end(), s.begin(), s.end());
  want.push_back("svc");
  EXPECT_EQ(log(), want);
  EXPECT_EQ(psx_cycle_count, 9u);
  EXPECT_EQ(psx_get_cycle_count(), 9u);
}

TEST_F(TimeBase, EveryEventOfSeveralDevicesIsReachedExactly) {
  // The third argument is a repeat period, so vblank fires at 1000, 2000 and 3000. The cdrom event
  // has none and fires once.
  fake_devices::schedule(kVblank, 1000, 1000);
  fake_devices::schedule(kCdrom, 1500);
  fake_devices::schedule(kSpu, 768, 768);
  settle();
  EXPECT_EQ(psx_next_service_cycle, 768u);
  psx_advance_cycles(3000);
  auto& st = fake_devices::state();
  // The spu repeats at 768, 1536 and 2304; its next, 3072, lies past the advance. The vblank at
  // 3000 is the very last cycle and must still fire.
  EXPECT_EQ(st.events, (std::vector<uint64_t>{768, 1000, 1500, 1536, 2000, 2304, 3000}));
  // Each event was met by a single-cycle step.
  uint64_t t = 0;
  for (size_t i = 0; i < st.steps.size(); ++i) {
    // The steps were cleared at cycle 0, so their running sum is the absolute cycle reached after
    // each step.
    t += st.steps[i];
    for (uint64_t e : st.events) {
      if (t == e) {
        EXPECT_EQ(st.steps[i], 1u) << "step onto " << e;
      }
    }
  }
  // The steps add up to the whole advance, so no cycle was skipped or stepped twice around an
  // event.
  EXPECT_EQ(t, 3000u);
}

TEST_F(TimeBase, ServiceMarkIsNearestEventCappedAtHorizon) {
  psx_devices_service_to_now();
  EXPECT_EQ(psx_next_service_cycle, PSX_SERVICE_HORIZON);
  fake_devices::schedule(kCdrom, 100);
  psx_devices_service_to_now();  // target equals the synced cycle: nothing to step
  EXPECT_EQ(psx_next_service_cycle, 100u);
  EXPECT_EQ(fake_devices::state().steps.size(), 0u);
  // Scheduling the same device again replaces its event at 100. The new one lies beyond the
  // horizon, so the mark is capped.
  fake_devices::schedule(kCdrom, 0x10000);
  psx_devices_service_to_now();
  EXPECT_EQ(psx_next_service_cycle, PSX_SERVICE_HORIZON);
}

TEST_F(TimeBase, BatchOutsideGeneratedCodeHoldsAtMost64Cycles) {
  settle();  // mark 0x4000 ahead
  psx_cyc_charge(10);
  EXPECT_EQ(psx_cycle_count, 0u);
  EXPECT_EQ(g_psx_cyc_batch, 10u);
  EXPECT_EQ(g_psx_cyc_batch_limit, 64u);
  // psx_cycle_count leaves out the cycles still held in the batch, while psx_get_cycle_count()
  // adds them. Code that needs the current time must use the latter.
  EXPECT_EQ(psx_get_cycle_count(), 10u);
  psx_cyc_charge(53);  // 63: still below the limit
  EXPECT_EQ(psx_cycle_count, 0u);
  psx_cyc_charge(1);  // 64 reaches the limit: folded
  EXPECT_EQ(psx_cycle_count, 64u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  // A limit of 0 means no batch is open; the next charge works out a new limit from the count and
  // the mark.
  EXPECT_EQ(g_psx_cyc_batch_limit, 0u);
  psx_cyc_charge(100);  // not below a fresh limit: added at once
  EXPECT_EQ(psx_cycle_count, 164u);
  EXPECT_EQ(g_plp_svc_calls, 0u);
}

TEST_F(TimeBase, BatchNeverCrossesTheServiceMark) {
  fake_devices::schedule(kTimers, 5);
  settle();
  ASSERT_EQ(psx_next_service_cycle, 5u);
  psx_cyc_charge(3);
  // The limit is the smaller of 64 and the distance to the mark, here 5 - 0 = 5.
  EXPECT_EQ(g_psx_cyc_batch_limit, 5u);
  EXPECT_EQ(g_plp_svc_calls, 0u);
  psx_cyc_charge(2);  // reaches the mark: folded and serviced
  EXPECT_EQ(psx_cycle_count, 5u);
  EXPECT_EQ(g_plp_svc_calls, 1u);
  EXPECT_EQ(fake_devices::state().events, (std::vector<uint64_t>{5}));
}

TEST_F(TimeBase, MarkAtOrBelowCountMakesEveryChargeService) {
  // One mark lies below the count of 7 and one equals it. Subtracting 7 from 0 without a sign
  // would give a huge distance and let charges pile up, so both cases must leave no room for a
  // batch.
  for (uint64_t mark : {uint64_t{0}, uint64_t{7}}) {
    settle();
    psx_cycle_count = 7;
    // Brings the devices up to cycle 7, so that the charge below leaves them just one cycle to
    // catch up.
    psx_devices_service_to_now();
    g_plp_svc_calls = 0;
    psx_next_service_cycle = mark;
    psx_cyc_charge(1);
    EXPECT_EQ(g_psx_cyc_batch, 0u) << mark;
    EXPECT_EQ(psx_cycle_count, 8u) << mark;
    EXPECT_EQ(g_plp_svc_calls, 1u) << mark;
    psx_cycles_reset_for_boot();
  }
}

TEST_F(TimeBase, InsideGeneratedCodeBatchIsUnboundedUntilFlush) {
  settle();
  // While this is nonzero neither the 64-cycle limit nor the mark folds the batch, so no device
  // runs until the flush.
  g_psx_cyc_bb_defer = 1;
  for (int i = 0; i < 20000; ++i) psx_cyc_charge(1);  // far past the mark
  EXPECT_EQ(psx_cycle_count, 0u);
  EXPECT_EQ(psx_get_cycle_count(), 20000u);
  EXPECT_EQ(g_plp_svc_calls, 0u);
  psx_cyc_batch_flush();
  EXPECT_EQ(psx_cycle_count, 20000u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  // A single service catches up all 20000 cycles, although the first mark was at 0x4000 (16384).
  EXPECT_EQ(g_plp_svc_calls, 1u);
  EXPECT_GT(psx_next_service_cycle, 20000u);
  g_psx_cyc_bb_defer = 0;
}

TEST_F(TimeBase, BatchOverflowLosesNoCycle) {
  settle();
  g_psx_cyc_bb_defer = 1;
  // 0xFFFFFFF0 + 0x20 does not fit in 32 bits; a plain 32-bit add would leave 0x10 and lose 2^32
  // cycles.
  g_psx_cyc_batch = 0xFFFFFFF0u;
  psx_cyc_charge(0x20);
  EXPECT_EQ(psx_get_cycle_count(), 0x100000010ull);
  psx_cyc_batch_flush();
  EXPECT_EQ(psx_cycle_count, 0x100000010ull);

  // The same overflow by way of an advance: the full batch and the 2 new cycles must be added in
  // 64 bits, giving 0x200000011.
  g_psx_cyc_batch = 0xFFFFFFFFu;
  psx_advance_cycles(2);
  EXPECT_EQ(psx_cycle_count, 0x100000010ull + 0xFFFFFFFFull + 2);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  g_psx_cyc_bb_defer = 0;
}

TEST_F(TimeBase, AdvanceFoldsTheBatchFirst) {
  settle();
  psx_cyc_charge(10);
  psx_advance_cycles(5);
  EXPECT_EQ(psx_cycle_count, 15u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  // The advance counters cover the 5 cycles passed in, not the 10 folded from the batch.
  EXPECT_EQ(g_plp_adv_calls, 1u);
  EXPECT_EQ(g_plp_adv_sum, 5u);
  EXPECT_EQ(g_plp_adv_max_chunk, 5u);
}

TEST_F(TimeBase, ChargeFromADeviceDuringItsAdvanceAddsWithoutNestedService) {
  settle();
  auto& st = fake_devices::state();
  // Charges cycles from inside a device step, while the service that made the step is still
  // running.
  st.on_cdrom_advance = [](uint32_t) { psx_cyc_charge(7); };
  psx_next_service_cycle = 0;
  psx_advance_cycles(100);
  EXPECT_EQ(st.nested_service, 0);
  EXPECT_EQ(g_plp_svc_calls, 1u);
  // Stepped to 100, plus the device's own 7 cycles (stepped at the next
  // service).
  EXPECT_EQ(psx_cycle_count, 107u);
  // Removed before the next service, whose cdrom step would otherwise charge another 7 cycles.
  st.on_cdrom_advance = nullptr;
  st.steps.clear();
  psx_devices_service_to_now();
  EXPECT_EQ(st.steps, (std::vector<uint32_t>{7}));
}

TEST_F(TimeBase, ConservativeModeStepsEveryCycleThroughEveryDevice) {
  settle();
  g_event_step_conservative = 1;
  // Although 3 is far below the batch limit, this mode folds at once and steps the cycles one by
  // one.
  psx_cyc_charge(3);
  std::vector<std::string> want = {"svc"};
  for (int i = 0; i < 3; ++i) {
    auto s = step_calls(1);
    want.insert(want.end(), s.begin(), s.end());
    want.push_back("svc");
  }
  EXPECT_EQ(log(), want);
  EXPECT_EQ(psx_cycle_count, 3u);
  // A mark of 0 keeps later charges from batching, so they go straight to the devices too.
  EXPECT_EQ(psx_next_service_cycle, 0u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(TimeBase, ConservativeModeDeviceChargeDoesNotReenterTheDevices) {
  settle();
  g_event_step_conservative = 1;
  auto& st = fake_devices::state();
  st.on_cdrom_advance = [](uint32_t) { psx_cyc_charge(2); };
  psx_advance_cycles(2);
  EXPECT_EQ(st.nested_service, 0);
  EXPECT_EQ(st.steps, (std::vector<uint32_t>{1, 1}));
  // Two cycles advanced, plus 2 charged by the cdrom in each of the two steps, make 6. The charged
  // cycles cause no extra steps within this call.
  EXPECT_EQ(psx_cycle_count, 2u + 2 * 2);
  st.on_cdrom_advance = nullptr;
}

TEST_F(TimeBase, LockstepReplayDropsChargesOutsideACycleReplay) {
  settle();
  EXPECT_EQ(psx_cycle_replay_begin(10), 0);  // no lockstep replay
  g_ls_replay_active = 1;
  // With lockstep replay on and no cycle replay live, both ways of adding time are ignored, so
  // re-executed code does not move the clock.
  psx_cyc_charge(5);
  psx_advance_cycles(5);
  EXPECT_EQ(psx_cycle_count, 0u);

  psx_cycle_count = 1000;
  // Beginning a replay puts the live count of 1000 aside and runs the clock from 400. Ending it
  // returns 400 + 5 + 7 = 412 and puts 1000 back.
  ASSERT_EQ(psx_cycle_replay_begin(400), 1);
  EXPECT_EQ(psx_cycle_replay_begin(400), 0);  // already live
  EXPECT_EQ(psx_cycle_count, 400u);
  psx_cyc_charge(5);
  psx_advance_cycles(7);
  EXPECT_EQ(psx_cycle_replay_end(), 412u);
  EXPECT_EQ(psx_cycle_count, 1000u);
  EXPECT_EQ(psx_cycle_replay_end(), 1000u);  // nothing live: count unchanged
  EXPECT_EQ(fake_devices::state().steps.size(), 0u);
}

TEST_F(TimeBase, LocalAccumulatorCountsAndFolds) {
  settle();
  uint32_t acc = 0;
  // While this pointer is set, charges go to the caller's own counter instead of the shared batch,
  // and the full count still includes them.
  g_psx_cyc_local_acc = &acc;
  psx_cyc_charge(9);
  EXPECT_EQ(acc, 9u);
  EXPECT_EQ(psx_cycle_count, 0u);
  EXPECT_EQ(psx_get_cycle_count(), 9u);
  psx_cyc_batch_flush();
  EXPECT_EQ(acc, 0u);
  // A flush empties the accumulator but leaves it attached, so later charges keep landing there.
  EXPECT_EQ(g_psx_cyc_local_acc, &acc);
  EXPECT_EQ(psx_cycle_count, 9u);

  acc = 0x0FFFFFF0u;  // past 0x0FFFFFFF: the old value folds first
  psx_cyc_charge(0x20);
  EXPECT_EQ(acc, 0x20u);
  EXPECT_EQ(psx_cycle_count, 9u + 0x0FFFFFF0u);
  EXPECT_EQ(psx_get_cycle_count(), 9u + 0x0FFFFFF0u + 0x20u);
  // acc lives on this test's stack, so it must be detached before the test returns; a later reset
  // would otherwise write through a dead pointer.
  psx_cycles_reset_for_boot();  // zeroes and detaches it
  EXPECT_EQ(g_psx_cyc_local_acc, nullptr);
  EXPECT_EQ(acc, 0u);
}

TEST_F(TimeBase, MmioSyncFoldsAndServicesOrRenewsTheMark) {
  settle();
  psx_cyc_charge(10);
  // Ten cycles are far from both the batch limit and the mark, yet the sync must step them so that
  // a register access sees devices at the current cycle.
  psx_devices_mmio_sync();
  EXPECT_EQ(psx_cycle_count, 10u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(fake_devices::state().steps, (std::vector<uint32_t>{10}));

  fake_devices::schedule(kTimers, 30);  // a device armed an event meanwhile
  // The devices are already at cycle 10, so there is nothing to step and only the mark is worked
  // out again.
  psx_devices_mmio_sync();
  EXPECT_EQ(psx_next_service_cycle, 30u);
  EXPECT_EQ(fake_devices::state().steps.size(), 1u);
}

TEST_F(TimeBase, RescheduleAfterAWriteBringsTheMarkNearer) {
  settle();
  const uint64_t mark = psx_next_service_cycle;
  fake_devices::schedule(kTimers, 40);  // armed by the register write
  psx_devices_reschedule();
  EXPECT_EQ(psx_next_service_cycle, 40u);
  EXPECT_LT(psx_next_service_cycle, mark);
  EXPECT_TRUE(fake_devices::state().steps.empty()) << "no device is stepped";

  fake_devices::schedule(kTimers, 20);
  // With this flag set the mark must stay at 40 even though an event is now due at 20.
  psx_in_device_service = 1;  // a write made while devices are stepped
  psx_devices_reschedule();
  psx_in_device_service = 0;
  EXPECT_EQ(psx_next_service_cycle, 40u) << "the service sets the mark when it ends";
}

TEST_F(TimeBase, ResyncAfterRestoreAnchorsTheScheduleAtTheRestoredCount) {
  settle();
  CPUState ctx = {};
  // Fills the context, the accumulator and the batch with leftovers from before the restore, so
  // that each check below proves something was cleared.
  ctx.load_stall[3] = 4;
  ctx.stall_reg = 3;
  ctx.pending_load_reg = 7;
  ctx.pending_load_latency = 5;
  ctx.last_load_reg = 7;
  uint32_t acc = 5;
  g_psx_cyc_local_acc = &acc;
  g_psx_cyc_batch = 12;
  g_psx_cyc_bb_defer = 2;

  psx_cycle_count = 50000;  // set by the savestate loader
  psx_cycles_resync_after_restore(&ctx);
  EXPECT_EQ(g_psx_cyc_local_acc, nullptr);
  EXPECT_EQ(acc, 0u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  // Forces a service at the next fold, which works out a mark that fits the restored count.
  EXPECT_EQ(psx_next_service_cycle, 0u);
  // Ready times are absolute cycles, so values from before the restore could stall the CPU for a
  // long time; they are set to the restored count.
  EXPECT_EQ(ctx.muldiv_ready_cycle, 50000u);
  EXPECT_EQ(ctx.gte_ready_cycle, 50000u);
  EXPECT_EQ(ctx.load_stall[3], 0);
  EXPECT_EQ(ctx.stall_reg, 0);
  EXPECT_EQ(ctx.pending_load_latency, 0u);
  // Register numbers run from 0 to 31, so 32 stands for no register.
  EXPECT_EQ(ctx.last_load_reg, 32);
  EXPECT_EQ(ctx.pending_load_reg, 32);

  // Only cycles after the restored count are stepped.
  psx_advance_cycles(20);
  // A step of 20 rather than 50020 shows that the devices' own synced cycle moved to 50000 as
  // well.
  EXPECT_EQ(fake_devices::state().steps, (std::vector<uint32_t>{20}));
  psx_cycles_resync_after_restore(nullptr);  // no context: schedule only
}

TEST_F(TimeBase, ResetForBootClearsEverything) {
  settle();
  // Moves the count, then the lines below dirty the remaining globals, so the zeros checked
  // afterwards come from the reset.
  psx_advance_cycles(100);
  g_psx_cyc_batch = 3;
  g_psx_cyc_batch_limit = 9;
  g_psx_cyc_bb_defer = 4;
  psx_in_device_service = 1;
  g_psx_cycle_fast_limit = 77;
  psx_cycles_reset_for_boot();
  EXPECT_EQ(psx_cycle_count, 0u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(g_psx_cyc_batch_limit, 0u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  EXPECT_EQ(psx_in_device_service, 0);
  EXPECT_EQ(psx_next_service_cycle, 0u);
  EXPECT_EQ(g_psx_cycle_fast_limit, 0u);
  EXPECT_EQ(psx_get_cycle_count(), 0u);
}

TEST_F(TimeBase, ServiceClearsTheFastLimit) {
  g_psx_cycle_fast_limit = 1234;
  psx_devices_service_to_now();
  EXPECT_EQ(g_psx_cycle_fast_limit, 0u);
}

}  // namespace
