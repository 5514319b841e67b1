// Load timing on the bus: costs by region and device, the load-delay
// bookkeeping, the inline RAM loads against the bus path, and the switches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "fake_devices.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/timebase.h"
#include "runtime/memory/load_timing.h"
#include "runtime/memory/memory.h"

namespace {

constexpr uint32_t kBase = 0x80001000;  // a RAM word used throughout

class LoadTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_devices::install();
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    for (const char* v : {"PSX_LOAD_DELAY", "PSX_MMIO_WAIT", "PSX_POLL_PROOF"}) unsetenv(v);
    psx_switch_reset_for_tests();
    ctx_ = fresh();
    uint32_t w = 0x11223344;
    std::memcpy(g_psx_ram + (kBase & 0x1FFFFF), &w, 4);
  }
  void TearDown() override {
    for (const char* v : {"PSX_LOAD_DELAY", "PSX_MMIO_WAIT", "PSX_POLL_PROOF"}) unsetenv(v);
    psx_switch_reset_for_tests();
    g_ds_recording = 0;
    psx_cycles_reset_for_boot();
    fake_devices::uninstall();
  }
  static CPUState fresh() {
    CPUState c = {};
    c.pending_load_reg = 32;
    c.last_load_reg = 32;
    return c;
  }
  template <class F>
  uint64_t cost(F f) {
    uint64_t before = psx_get_cycle_count();
    f();
    return psx_get_cycle_count() - before;
  }
  void set_switch(const char* name, const char* value) {
    setenv(name, value, 1);
    psx_switch_reset_for_tests();
  }
  CPUState ctx_;
};

// Bus cost of one load: its step (1), base 2 + the region's wait, + 2 when
// no load was pending before it.
TEST_F(LoadTiming, CostByRegionAndDevice) {
  struct Case {
    const char* what;
    uint32_t addr;
    int size;
    uint32_t wait;
  };
  const Case cases[] = {
      {"RAM", kBase, 4, 3},
      {"RAM mirror", 0x00601000, 4, 3},
      {"SPU word", 0x1F801C00, 4, 36},
      {"SPU half", 0x1F801C02, 2, 16},
      {"SPU top", 0x1F801FFE, 2, 16},
      {"CD-ROM byte", 0x1F801800, 1, 6},
      {"CD-ROM half", 0x1F801802, 2, 12},
      {"GPU", 0x1F801814, 4, 1},
      {"MDEC", 0x1F801824, 4, 1},
      {"SIO", 0x1F801044, 2, 1},
      {"I_STAT", 0x1F801070, 4, 1},
      {"DMA", 0x1F8010F4, 4, 1},
      {"memory control", 0x1F801020, 4, 1},
      {"RAM size (no wait)", 0x1F801060, 4, 0},
      {"root counter", 0x1F801120, 2, 1},
      {"I/O, no device", 0x1F802000, 4, 0},
      {"outside the wait window", 0x1F803000, 4, 0},
      {"BIOS ROM", 0xBFC00000, 4, 0},
  };
  for (const Case& c : cases) {
    for (int pending = 0; pending < 2; ++pending) {
      ctx_ = fresh();
      if (pending) ctx_.pending_load_reg = 9;  // a load still in its delay slot
      uint64_t got = cost([&] {
        if (c.size == 4) psx_cyc_load_word_slow(&ctx_, c.addr, 2, 1u << 4);
        if (c.size == 2) psx_cyc_load_half_slow(&ctx_, c.addr, 2, 1u << 4);
        if (c.size == 1) psx_cyc_load_byte(&ctx_, c.addr, 2, 1u << 4);
      });
      EXPECT_EQ(got, 1u + 2 + c.wait + (pending ? 0 : 2)) << c.what << " pending=" << pending;
      EXPECT_EQ(ctx_.pending_load_reg, 2) << c.what;
      EXPECT_EQ(ctx_.pending_load_latency, 2 + c.wait) << c.what;
    }
  }
}

TEST_F(LoadTiming, ScratchpadCostsNothingOnTheBus) {
  ctx_.pending_load_reg = 9;
  ctx_.pending_load_latency = 5;
  EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&ctx_, 0x1F800010, 3, 0); }), 1u);
  EXPECT_EQ(ctx_.pending_load_latency, 0u);
  EXPECT_EQ(ctx_.pending_load_reg, 3);
  EXPECT_EQ(ctx_.last_load_reg, 9);  // the previous load committed
}

TEST_F(LoadTiming, Lwc2HasNoStepAndLandsInTheSink) {
  ctx_.last_load_reg = 9;  // the last step committed a load
  EXPECT_EQ(cost([&] { EXPECT_EQ(psx_cyc_lwc2_read(&ctx_, kBase), 0x11223344u); }), 4u);
  EXPECT_EQ(ctx_.pending_load_reg, 32);
  ctx_ = fresh();
  EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&ctx_, kBase); }), 6u);  // no load pending
}

TEST_F(LoadTiming, Lwc2AtTheEndOfRamTakesTheBus) {
  // The direct read would run past the array; the bus keeps it inside.
  EXPECT_EQ(psx_cyc_lwc2_read(&ctx_, 0x801FFFFE), psx_read_word(0x801FFFFE));
  EXPECT_EQ(psx_cyc_lwc2_read(&ctx_, 0x801FFFFC), psx_read_word(0x801FFFFC));
}

TEST_F(LoadTiming, MmioWaitSwitchedOff) {
  set_switch("PSX_MMIO_WAIT", "0");
  EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&ctx_, 0x1F801C00, 2, 0); }), 1u + 2 + 2);
  EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&ctx_, kBase, 3, 0); }), 1u + 5);  // RAM keeps its wait
}

TEST_F(LoadTiming, LoadDelaySwitchedOffChargesNothing) {
  set_switch("PSX_LOAD_DELAY", "0");
  EXPECT_EQ(psx_load_delay_enabled(), 0);
  i_mask = 0x45;
  uint32_t v = 0;
  EXPECT_EQ(cost([&] { v = psx_cyc_load_word_slow(&ctx_, 0x1F801074, 2, 0); }), 0u);
  EXPECT_EQ(v, 0x45u);
  EXPECT_EQ(cost([&] { v = psx_cyc_load_word(&ctx_, kBase, 2, 0); }), 0u);
  EXPECT_EQ(v, 0x11223344u);
  EXPECT_EQ(ctx_.pending_load_reg, 32);
  i_mask = 0;
}

TEST_F(LoadTiming, PollProofAddsToSlowRamLoadsOnly) {
  set_switch("PSX_POLL_PROOF", "100");
  ctx_.pending_load_reg = 9;
  EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&ctx_, kBase, 2, 0); }), 1u + 5 + 100);
  EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&ctx_, 0x1F801070, 3, 0); }), 1u + 3);
}

// The inline RAM loads generated code uses charge and book exactly as the
// bus path does.
TEST_F(LoadTiming, InlineRamLoadsMatchTheBusPath) {
  const uint32_t regs[] = {2, 3, 3, 5, 2};
  CPUState inl = fresh();
  CPUState bus = fresh();
  for (uint32_t rt : regs) {
    uint64_t a = cost([&] { EXPECT_EQ(psx_cyc_load_word(&inl, kBase, rt, 1u << 4), 0x11223344u); });
    uint64_t b = cost([&] { psx_cyc_load_word_slow(&bus, kBase, rt, 1u << 4); });
    EXPECT_EQ(a, b) << rt;
    EXPECT_EQ(std::memcmp(inl.load_stall, bus.load_stall, sizeof inl.load_stall), 0) << rt;
    EXPECT_EQ(inl.stall_reg, bus.stall_reg) << rt;
    EXPECT_EQ(inl.last_load_reg, bus.last_load_reg) << rt;
    EXPECT_EQ(inl.pending_load_reg, bus.pending_load_reg) << rt;
    EXPECT_EQ(inl.pending_load_latency, bus.pending_load_latency) << rt;
    psx_cyc_step(&inl, 0);
    psx_cyc_step(&bus, 0);
  }
  EXPECT_EQ(psx_cyc_load_half(&inl, kBase + 2, 4, 0), 0x1122u);
}

// The bus helpers read RAM themselves at each of its segments and 2 MiB
// mirrors, at the inline path's cost.
TEST_F(LoadTiming, BusHelpersReadRamAtEveryMirror) {
  const uint32_t low = kBase & 0x1FFFFF;
  for (uint32_t seg : {0x00000000u, 0x80000000u, 0xA0000000u}) {
    for (uint32_t mirror : {0x000000u, 0x200000u, 0x600000u}) {
      const uint32_t a = seg | mirror | low;
      CPUState inl = fresh();
      const uint64_t want = cost([&] { psx_cyc_load_word(&inl, a, 2, 0); });
      CPUState c = fresh();
      EXPECT_EQ(cost([&] { EXPECT_EQ(psx_cyc_load_word_slow(&c, a, 2, 0), 0x11223344u) << std::hex << a; }), want);
      c = fresh();
      EXPECT_EQ(cost([&] { EXPECT_EQ(psx_cyc_load_half_slow(&c, a + 2, 2, 0), 0x1122u) << std::hex << a; }), want);
      c = fresh();
      EXPECT_EQ(cost([&] { EXPECT_EQ(psx_cyc_load_byte(&c, a + 1, 2, 0), 0x33u) << std::hex << a; }), want);
    }
  }
}

TEST_F(LoadTiming, FirstRamLoadCostsSevenThenFive) {
  EXPECT_EQ(cost([&] { psx_cyc_load_word(&ctx_, kBase, 2, 0); }), 1u + 7);
  EXPECT_EQ(cost([&] { psx_cyc_load_word(&ctx_, kBase, 3, 0); }), 1u + 5);
  // Loading the still-pending register again: its countdown goes to slot 0.
  EXPECT_EQ(cost([&] { psx_cyc_load_word(&ctx_, kBase, 3, 0); }), 1u + 5);
  EXPECT_EQ(ctx_.last_load_reg, 0);
  EXPECT_EQ(ctx_.load_stall[3], 0);
}

TEST_F(LoadTiming, LoadLatencyIsHiddenByIndependentInstructions) {
  psx_cyc_load_word(&ctx_, kBase, 2, 0);
  psx_cyc_step(&ctx_, 1u << 4);  // delay slot: commits r2 with countdown 5
  EXPECT_EQ(ctx_.load_stall[2], 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cost([&] { psx_cyc_step(&ctx_, 1u << 4); }), 0u);
  EXPECT_EQ(cost([&] { psx_cyc_step(&ctx_, 1u << 2); }), 1u);
}

TEST_F(LoadTiming, WatchedMemoryTakesTheBusPath) {
  g_ds_recording = 1;
  uint64_t got = cost([&] { EXPECT_EQ(psx_cyc_load_word(&ctx_, kBase, 2, 0), 0x11223344u); });
  EXPECT_EQ(got, 1u + 7);
  g_ds_recording = 0;
  // Outside RAM the inline load hands over as well.
  EXPECT_EQ(cost([&] { psx_cyc_load_word(&ctx_, 0x1F800000, 2, 0); }), 1u);
}

TEST_F(LoadTiming, UnalignedLoadsMergeByTheTable) {
  const uint32_t r = 0xAABBCCDD;  // RAM holds 0x11223344
  const uint32_t lwl[4] = {0x44BBCCDD, 0x3344CCDD, 0x223344DD, 0x11223344};
  const uint32_t lwr[4] = {0x11223344, 0xAA112233, 0xAABB1122, 0xAABBCC11};
  for (uint32_t n = 0; n < 4; ++n) {
    EXPECT_EQ(psx_lwl(&ctx_, kBase + n, r, 2, 0), lwl[n]) << n;
    EXPECT_EQ(psx_lwr(&ctx_, kBase + n, r, 2, 0), lwr[n]) << n;
  }
}

TEST_F(LoadTiming, UnalignedStoresMergeByTheTable) {
  ctx_.read_word = psx_read_word;
  ctx_.write_word = psx_write_word;
  const uint32_t r = 0xAABBCCDD;
  const uint32_t swl[4] = {0x112233AA, 0x1122AABB, 0x11AABBCC, 0xAABBCCDD};
  const uint32_t swr[4] = {0xAABBCCDD, 0xBBCCDD44, 0xCCDD3344, 0xDD223344};
  for (uint32_t n = 0; n < 4; ++n) {
    psx_write_word(kBase, 0x11223344);
    psx_swl(&ctx_, kBase + n, r);
    EXPECT_EQ(psx_read_word(kBase), swl[n]) << n;
    psx_write_word(kBase, 0x11223344);
    psx_swr(&ctx_, kBase + n, r);
    EXPECT_EQ(psx_read_word(kBase), swr[n]) << n;
  }
}

}  // namespace
