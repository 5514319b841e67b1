// CPU timing model: instruction step and load countdowns, multiply/divide
// latency classes, GTE latencies and waits, the instruction cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "fake_devices.h"
#include "runtime/core/cpu_timing.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/timebase.h"
#include "runtime/interp/lockstep.h"

namespace {

// Gives each test a zeroed CPU state, a restarted cycle counter and a cold instruction cache. The
// counter, cache and switches are globals, so both SetUp and TearDown restore them.
class CpuTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fakes go in before the service call below, so that call reaches them and not the real
    // devices.
    fake_devices::install();
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();  // mark far ahead: nothing below services
    ctx_ = CPUState{};
    // Registers are numbered 0 to 31, so 32 stands for no load; the zero left by CPUState{} would
    // name r0.
    ctx_.pending_load_reg = 32;
    ctx_.last_load_reg = 32;
    // The order matters: the variable goes first, then the switch state is reset, then the cache
    // starts again under the default setting.
    unsetenv("PSX_ICACHE");
    psx_switch_reset_for_tests();
    psx_icache_reset();
  }
  void TearDown() override {
    // Done here because a failed ASSERT leaves the test body early, while TearDown still runs.
    g_ls_replay_active = 0;
    psx_icache_shadow_abort();
    psx_cycles_reset_for_boot();
    fake_devices::uninstall();
  }
  // Cycles charged by f.
  template <class F>
  uint64_t cost(F f) {
    uint64_t before = psx_get_cycle_count();
    f();
    return psx_get_cycle_count() - before;
  }
  uint64_t fetch(uint32_t pc) {
    return cost([&] { psx_icache_fetch(&ctx_, pc); });
  }
  CPUState ctx_;
};

// The classes change at 0x800 and 0x100000. The signed results fit a negative operand being judged
// by its complement: 0xFFFFF800 becomes 0x7FF and costs 7, while 0xFFFFF7FF becomes 0x800 and
// costs 10. MULTU takes the same words as large positive numbers, hence 14.
TEST_F(CpuTiming, MultiplyLatencyByOperandMagnitude) {
  struct Case {
    uint32_t operand;
    uint32_t mult, multu;
  };
  const Case cases[] = {
      {0x00000000, 7, 7},    {0x000007FF, 7, 7},    {0x00000800, 10, 10},
      {0x000FFFFF, 10, 10},  {0x00100000, 14, 14},  {0x7FFFFFFF, 14, 14},
      {0xFFFFFFFF, 7, 14},   // -1: magnitude 0 for MULT
      {0xFFFFF800, 7, 14},   // -2048
      {0xFFFFF7FF, 10, 14},  // -2049
      {0xFFF00000, 10, 14},  // -2^20
      {0xFFEFFFFF, 14, 14},  // below -2^20
      {0x80000000, 14, 14},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(psx_mult_latency_s(c.operand), c.mult) << std::hex << c.operand;
    EXPECT_EQ(psx_mult_latency_u(c.operand), c.multu) << std::hex << c.operand;
  }
}

TEST_F(CpuTiming, DivideTakes37AndMfloWaitsForIt) {
  psx_cycle_count = 1000;
  // Setting the latency charges nothing by itself; it stores an absolute deadline, and only the
  // stall moves the clock up to it.
  psx_muldiv_set(&ctx_, 37);
  EXPECT_EQ(ctx_.muldiv_ready_cycle, 1037u);
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&ctx_); }), 37u);
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&ctx_); }), 0u);  // ready now
}

// A remainder of exactly one cycle is waived, and the deadline is pulled back from 501 to the
// current cycle 500.
TEST_F(CpuTiming, MuldivStallOneCycleEarlyChargesNothing) {
  psx_cycle_count = 500;
  ctx_.muldiv_ready_cycle = 501;
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&ctx_); }), 0u);
  EXPECT_EQ(ctx_.muldiv_ready_cycle, 500u);
}

TEST_F(CpuTiming, MuldivStallRunsDownTheLoadCountdownAndFoldsTheBatch) {
  psx_cycle_count = 100;
  psx_muldiv_set(&ctx_, 10);
  ctx_.stall_reg = 5;
  ctx_.load_stall[5] = 4;
  // The ten waited cycles also count against the load; its countdown of 4 stops at 0 and does not
  // go negative.
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&ctx_); }), 10u);
  EXPECT_EQ(ctx_.load_stall[5], 0);

  psx_muldiv_set(&ctx_, 14);
  ctx_.load_stall[5] = 20;
  g_psx_cyc_bb_defer = 1;
  psx_cyc_charge(3);  // still in the batch: not counted as elapsed
  uint64_t before = psx_cycle_count;
  // The clock stands at 110 and the deadline at 124. The 3 batched cycles are added on top and do
  // not shorten the wait, so the clock ends at 127. Only the 14 waited cycles reduce the load
  // countdown, from 20 to 6.
  psx_muldiv_stall(&ctx_);
  EXPECT_EQ(psx_cycle_count, before + 3 + 14);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(ctx_.load_stall[5], 6);
  g_psx_cyc_bb_defer = 0;
}

TEST_F(CpuTiming, GteCommandLatencies) {
  const std::map<uint32_t, uint32_t> nonzero = {
      {0x00, 14}, {0x01, 14}, {0x06, 7},  {0x0C, 5},  {0x10, 7},  {0x11, 7},
      {0x12, 7},  {0x13, 18}, {0x14, 12}, {0x16, 43}, {0x1A, 7},  {0x1B, 16},
      {0x1C, 10}, {0x1E, 13}, {0x20, 29}, {0x28, 4},  {0x29, 7},  {0x2A, 16},
      {0x2D, 4},  {0x2E, 4},  {0x30, 22}, {0x3D, 4},  {0x3E, 4},  {0x3F, 38},
  };
  // Walks all 64 command codes, so a code absent from the table must give 0. The second check sets
  // the upper bits of an instruction word to show that only the low six choose the latency.
  for (uint32_t code = 0; code < 64; ++code) {
    auto it = nonzero.find(code);
    uint32_t want = it == nonzero.end() ? 0 : it->second;
    EXPECT_EQ(psx_gte_cmd_latency(code), want) << std::hex << code;
    EXPECT_EQ(psx_gte_cmd_latency(0x4A000000u | code), want) << "instruction word";
  }
}

TEST_F(CpuTiming, GteWaitsForTheRunningCommand) {
  psx_cycle_count = 2000;
  psx_gte_set(&ctx_, 22);  // RTPT
  EXPECT_EQ(ctx_.gte_ready_cycle, 2022u);
  psx_cycle_count += 2;
  EXPECT_EQ(cost([&] { psx_gte_stall(&ctx_); }), 20u);
  EXPECT_EQ(cost([&] { psx_gte_stall(&ctx_); }), 0u);

  psx_gte_set(&ctx_, 14);
  uint64_t now = psx_cycle_count;
  // Starting a command while another runs first charges the 14 cycles left, then counts the new 5
  // from there.
  EXPECT_EQ(cost([&] { psx_gte_set(&ctx_, 5); }), 14u);  // the first runs out first
  EXPECT_EQ(ctx_.gte_ready_cycle, now + 14 + 5);
}

// Reading a GTE register waits for the running command and then records that wait as the latency
// of a pending load, which the next step turns into a countdown.
TEST_F(CpuTiming, GteReadBehavesLikeALoad) {
  psx_cycle_count = 300;
  ctx_.gte_ready_cycle = 309;
  EXPECT_EQ(cost([&] { psx_gte_read(&ctx_, 5); }), 9u);
  EXPECT_EQ(ctx_.pending_load_reg, 5);
  EXPECT_EQ(ctx_.pending_load_latency, 9u);

  psx_cyc_step(&ctx_, 0);  // commits: the countdown of r5 starts
  EXPECT_EQ(ctx_.load_stall[5], 9);
  EXPECT_EQ(ctx_.stall_reg, 5);

  psx_gte_read(&ctx_, 6);  // idle GTE: nothing to wait for
  EXPECT_EQ(ctx_.pending_load_latency, 0u);
  EXPECT_EQ(ctx_.pending_load_reg, 6);
}

// Bits in the step's mask are the register numbers an instruction names. The committing step still
// costs 1; the countdown of 3 then pays for three steps that do not name r4, and the fourth costs
// 1 again.
TEST_F(CpuTiming, StepAbsorbsAnOutstandingLoad) {
  ctx_.pending_load_reg = 4;
  ctx_.pending_load_latency = 3;
  EXPECT_EQ(cost([&] { psx_cyc_step(&ctx_, 1u << 2); }), 1u);  // commits r4
  EXPECT_EQ(ctx_.last_load_reg, 4);
  EXPECT_EQ(ctx_.stall_reg, 4);
  EXPECT_EQ(ctx_.pending_load_reg, 32);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cost([&] { psx_cyc_step(&ctx_, (1u << 2) | (1u << 3)); }), 0u) << i;
  }
  EXPECT_EQ(cost([&] { psx_cyc_step(&ctx_, 1u << 2); }), 1u);
  EXPECT_EQ(ctx_.last_load_reg, 32);  // that step committed no load
}

TEST_F(CpuTiming, NamingTheLoadedRegisterEndsTheOverlap) {
  ctx_.pending_load_reg = 4;
  ctx_.pending_load_latency = 5;
  psx_cyc_step(&ctx_, 0);
  // This step is still absorbed by the countdown, but naming r4 clears the 4 cycles that remain,
  // so the next step pays in full.
  EXPECT_EQ(cost([&] { psx_cyc_step(&ctx_, (1u << 4) | 1u); }), 0u);
  EXPECT_EQ(ctx_.load_stall[4], 0);
  EXPECT_EQ(cost([&] { psx_cyc_step(&ctx_, 0); }), 1u);
}

// stall_reg is 0 after SetUp, which makes slot 0 the active countdown. The step takes one cycle
// from it, and mask bit 0 does not clear the rest as it would for another register.
TEST_F(CpuTiming, RegisterZeroInTheMaskKeepsItsCountdown) {
  ctx_.load_stall[0] = 2;
  psx_cyc_step(&ctx_, 1u);
  EXPECT_EQ(ctx_.load_stall[0], 1);  // consumed as the active countdown, not cleared
}

// A miss costs 7 minus the word's index in its 16-byte line, from 7 for word 0 down to 4 for word
// 3, and validates that word and those after it. The cases share one cache, so their order is part
// of the test.
TEST_F(CpuTiming, CacheMissCostsByWordIndexAndFillsToLineEnd) {
  struct Case {
    uint32_t pc;
    uint64_t cost;
  };
  const Case cases[] = {
      {0x80010000, 7}, {0x80010000, 0}, {0x8001000C, 0},  // whole line valid
      {0x80020008, 5}, {0x8002000C, 0}, {0x80020004, 6},  // words before stay invalid
      {0x80020000, 7}, {0x80020008, 0},
      {0x8003000C, 4}, {0x80030008, 5}, {0x80040004, 6},
      {0x00050000, 7}, {0x80050000, 7},                    // the tag is the address itself
      {0x80011000, 7}, {0x80010000, 7},                    // same line index: evicted
  };
  for (const Case& c : cases) EXPECT_EQ(fetch(c.pc), c.cost) << std::hex << c.pc;
}

TEST_F(CpuTiming, UncachedFetchesAlwaysCostFour) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch(0xBFC00000), 4u);
  EXPECT_EQ(fetch(0xA0010000), 4u);
  // 1 is the empty mark: instruction addresses are multiples of 4, so none equals it.
  EXPECT_EQ(g_psx_icache_tv[0], 1u);  // never filled
}

// After the miss no countdown is left to absorb the following steps.
TEST_F(CpuTiming, CacheMissEndsTheLoadShadow) {
  ctx_.stall_reg = 7;
  ctx_.load_stall[7] = 3;
  fetch(0x80010000);
  EXPECT_EQ(ctx_.stall_reg, 0);
  EXPECT_EQ(ctx_.load_stall[7], 0);
}

TEST_F(CpuTiming, CacheSwitchedOffCostsNothing) {
  setenv("PSX_ICACHE", "0", 1);
  // The switch has to be reset after the variable changes and before the cache reset, or the new
  // setting would not be picked up.
  psx_switch_reset_for_tests();
  psx_icache_reset();
  EXPECT_EQ(psx_icache_enabled(), 0);
  EXPECT_EQ(fetch(0x80010000), 0u);
  EXPECT_EQ(fetch(0xBFC00000), 0u);
  unsetenv("PSX_ICACHE");
  psx_switch_reset_for_tests();
}

// Recording saves the cache tags, replay starts from that copy, and ending the replay brings the
// live tags back. The three addresses are multiples of 4 KB apart and share a line, so each fill
// evicts the one before; a free fetch of 0x80010000 in the replay proves the old tag was restored.
TEST_F(CpuTiming, ShadowReplaySeesTheRecordedCache) {
  fetch(0x80010000);
  ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
  EXPECT_EQ(psx_icache_shadow_record_begin(), 0);
  fetch(0x80020000);  // first run warms another line
  EXPECT_EQ(fetch(0x80020000), 0u);

  ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
  EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);
  EXPECT_EQ(fetch(0x80010000), 0u);  // as recorded
  EXPECT_EQ(fetch(0x80020000), 7u);  // not yet warm at the record point
  fetch(0x80030000);
  psx_icache_shadow_replay_end();

  EXPECT_EQ(fetch(0x80020000), 0u);  // live tags are back
  // Only the replay filled this address, and its fills are dropped at the end.
  EXPECT_EQ(fetch(0x80030000), 7u);
  EXPECT_EQ(psx_icache_shadow_record_begin(), 1);  // idle again
  psx_icache_shadow_abort();
  EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);
}

// With the lockstep flag set, a plain fetch neither costs cycles nor fills a tag. The same fetch
// inside a shadow replay is charged the full 7. TearDown clears the flag.
TEST_F(CpuTiming, LockstepReplayTimesFetchesOnlyInAShadowReplay) {
  g_ls_replay_active = 1;
  psx_cycle_replay_begin(0);
  EXPECT_EQ(fetch(0x80010000), 0u);
  EXPECT_EQ(g_psx_icache_tv[0], 1u);
  ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
  ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
  EXPECT_EQ(fetch(0x80010000), 7u);
  psx_icache_shadow_replay_end();
  psx_cycle_replay_end();
}

}  // namespace
