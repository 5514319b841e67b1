// Interrupt lines, Cause IP2, the vblank schedule and SPU sample events.
#include <gtest/gtest.h>

#include <cstdlib>

#include "guest_fixture.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/timebase.h"
#include "runtime/memory/memory.h"
#include "runtime/spu/spu.h"

namespace guest {
namespace {

// A period set through interrupts_set_vblank_cycles outlives the test that set it, so TearDown
// puts this one back.
constexpr uint32_t kPeriod = PSX_VBLANK_CYCLES_NTSC;

int g_pumps = 0;
void count_pump() { ++g_pumps; }

class InterruptsTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_pumps = 0;
    // The pump is process-wide; starting without one is what SampleEventsNeedAPump depends on.
    psx_set_midframe_audio_pump(nullptr);
  }
  void TearDown() override {
    psx_set_midframe_audio_pump(nullptr);
    interrupts_set_vblank_cycles(kPeriod);
    GuestTest::TearDown();
  }
  // IP2 is bit 10 of Cause, so the result is 0 or 1.
  uint32_t cause_ip2() { return (ctx.cop0[PSX_COP0_CAUSE] >> 10) & 1u; }
};

TEST_F(InterruptsTest, Ip2FollowsEnabledPendingLines) {
  // Bit 31 and the whole ExcCode field (bits 2-6) are set and bit 10 is clear, so the final
  // comparison catches a refresh that writes more than IP2.
  ctx.cop0[PSX_COP0_CAUSE] = 0x8000007Cu;  // other bits must survive
  psx_irq_raise(PSX_IRQ_VBLANK, 0);
  EXPECT_EQ(i_stat & 1u, 1u);
  EXPECT_EQ(cause_ip2(), 0u) << "I_MASK bit 0 clear";
  set_word(kIMask, 1);
  EXPECT_EQ(cause_ip2(), 1u) << "setting I_MASK refreshes Cause";
  // Writing I_STAT acknowledges: zero bits clear their lines and one bits leave theirs alone, so
  // ~1u drops only the vblank.
  set_word(kIStat, ~1u);
  EXPECT_EQ(cause_ip2(), 0u);
  EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE], 0x8000007Cu);
}

TEST_F(InterruptsTest, LinesAboveTenNeverReachIp2) {
  i_mask = 0xFFFFFFFFu;  // even a mask with high bits set
  psx_irq_raise(11, 0);
  EXPECT_EQ(i_stat, 1u << 11);
  EXPECT_EQ(cause_ip2(), 0u);
  psx_irq_raise(32 + PSX_IRQ_TIMER1, 0);  // taken modulo 32
  EXPECT_EQ(i_stat, (1u << 11) | (1u << 5));
  EXPECT_EQ(cause_ip2(), 1u);
}

TEST_F(InterruptsTest, CausePointerRefreshesWhenSet) {
  uint32_t cause = 0;
  psx_irq_set_cause_ptr(nullptr);
  // With no Cause word attached, the pending line lives only in I_STAT and I_MASK. Attaching one
  // must compute IP2 at once, without waiting for the next raise.
  set_word(kIMask, 4);
  psx_irq_raise(PSX_IRQ_CDROM, 0);
  psx_irq_set_cause_ptr(&cause);
  EXPECT_EQ(cause, 0x400u);
  EXPECT_EQ(psx_irq_refresh_cause_ip2(), &cause);
}

TEST_F(InterruptsTest, VblankEveryPeriod) {
  psx_set_midframe_audio_pump(count_pump);
  interrupts_advance_cycles(kPeriod - 1);
  EXPECT_EQ(g_vblank_raise_count, 0u);
  EXPECT_EQ(interrupts_cycles_to_vblank(), 1u);
  interrupts_advance_cycles(1);
  EXPECT_EQ(g_vblank_raise_count, 1u);
  EXPECT_EQ(i_stat & 1u, 1u);
  EXPECT_EQ(interrupts_cycles_to_vblank(), kPeriod);
  EXPECT_EQ(g_pumps, 1) << "the pump runs after each vblank";

  // Two periods at once: two vblanks, each with its own tick and pump.
  interrupts_advance_cycles(2 * kPeriod + 5);
  // One vblank from before plus two here makes 3, and the 5 cycles left over carry into the next
  // period.
  EXPECT_EQ(g_vblank_raise_count, 3u);
  EXPECT_EQ(g_pumps, 3);
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 5u);
}

TEST_F(InterruptsTest, PalPeriodAndSavestateAccess) {
  interrupts_set_vblank_cycles(PSX_VBLANK_CYCLES_PAL);
  interrupts_set_cycles_since_vblank(PSX_VBLANK_CYCLES_PAL - 10);
  EXPECT_EQ(interrupts_cycles_to_vblank(), 10u);
  interrupts_advance_cycles(9);
  EXPECT_EQ(g_vblank_raise_count, 0u);
  interrupts_advance_cycles(1);
  EXPECT_EQ(g_vblank_raise_count, 1u);
  // Three cycles past the period is overdue. A plain unsigned subtraction would wrap to
  // 0xFFFFFFFD, so the answer has to be held at 0.
  interrupts_set_cycles_since_vblank(PSX_VBLANK_CYCLES_PAL + 3);
  EXPECT_EQ(interrupts_cycles_to_vblank(), 0u);
}

TEST_F(InterruptsTest, VblankIsHeldWhileAHandlerRuns) {
  static uint64_t raised_inside;
  map(kHandler, [](CPUState* c) {
    interrupts_advance_cycles(kPeriod);
    raised_inside = g_vblank_raise_count;
    c->write_word(kIStat, 0);
  });
  // The handler cannot record 99 here, so reading 0 afterwards proves both that it ran and that no
  // vblank was raised inside it.
  raised_inside = 99;
  ctx.cop0[PSX_COP0_SR] = 0x401;
  set_word(kIMask, 4);
  psx_irq_raise(PSX_IRQ_CDROM, 0);
  psx_check_interrupts_at(&ctx, kMain);
  EXPECT_EQ(raised_inside, 0u);
  EXPECT_EQ(interrupts_cycles_to_vblank(), 0u) << "still due";
  interrupts_service_scheduled_events();
  EXPECT_EQ(g_vblank_raise_count, 1u) << "raised at the first service after the handler";
}

TEST_F(InterruptsTest, NextEventHonoursTheMask) {
  interrupts_set_cycles_since_vblank(1000);
  i_mask = 0;
  EXPECT_EQ(cycles_to_next_event(), 0xFFFFFFFFu);
  i_mask = 1;
  EXPECT_EQ(cycles_to_next_event(), kPeriod - 1000);
  // Cycles charged since the devices' last update count too.
  psx_cyc_charge(40);
  // 1000 cycles into the period plus 40 charged leaves kPeriod - 1040; leaving out the charge
  // would place the event 40 cycles late.
  EXPECT_EQ(cycles_to_next_event(), kPeriod - 1040);
}

TEST_F(InterruptsTest, SampleEventsNeedAPump) {
  psx_cycle_count = 1000;
  const uint64_t rejects = g_spu_sample_pump_null_rejects;
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
  EXPECT_EQ(g_spu_sample_pump_null_rejects, rejects + 1);
  // A multiple of 768 is a sample boundary, so the service gets as far as it can and must still
  // cope with a null pump.
  psx_cycle_count = 768;
  psx_spu_sample_event_service();
  EXPECT_EQ(g_pumps, 0);
}

TEST_F(InterruptsTest, SampleEventsNeedTheSpuInterruptEnable) {
  psx_set_midframe_audio_pump(count_pump);
  // Bit 6 of this register enables the SPU interrupt; the next test sets it with 0x40.
  spu_write(0x1F801DAAu, 0);
  psx_cycle_count = 768 * 3;
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
  psx_spu_sample_event_service();
  EXPECT_EQ(g_pumps, 0);
}

TEST_F(InterruptsTest, SampleEventsAtEveryBoundaryWhenLive) {
  psx_set_midframe_audio_pump(count_pump);
  spu_write(0x1F801DAAu, 0x40);
  struct Case {
    uint64_t cycle;
    // The distance is 768 - cycle % 768, so a boundary itself answers 768 and never 0. For 7685
    // the remainder is 5, which gives 763.
    uint32_t to_next;
  } cases[] = {{0, 768}, {1, 767}, {767, 1}, {768, 768}, {768 * 10 + 5, 763}};
  for (const Case& c : cases) {
    psx_cycle_count = c.cycle;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), c.to_next) << c.cycle;
  }
  // The service pumps only when the count is exactly on a boundary: 5376 does, 5377 does not.
  psx_cycle_count = 768 * 7;
  psx_spu_sample_event_service();
  EXPECT_EQ(g_pumps, 1);
  psx_cycle_count = 768 * 7 + 1;
  psx_spu_sample_event_service();
  EXPECT_EQ(g_pumps, 1);
}

TEST_F(InterruptsTest, SampleEventsSwitchedOffOnlyByZero) {
  psx_set_midframe_audio_pump(count_pump);
  setenv("PSX_SPU_SAMPLE_EVENTS", "0", 1);
  // Each change of the environment is followed by this reset, so that the next query sees the new
  // value.
  psx_switch_reset_for_tests();
  uint64_t rejects = g_spu_sample_mode_rejects;
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
  EXPECT_EQ(g_spu_sample_mode_rejects, rejects + 1);
  setenv("PSX_SPU_SAMPLE_EVENTS", "00", 1);
  psx_switch_reset_for_tests();
  rejects = g_spu_sample_mode_rejects;
  psx_spu_sample_event_cycles_to_next();
  EXPECT_EQ(g_spu_sample_mode_rejects, rejects) << "\"00\" is not exactly \"0\"";
  unsetenv("PSX_SPU_SAMPLE_EVENTS");
  psx_switch_reset_for_tests();
}

TEST_F(InterruptsTest, CosimHashIsFnv1aOverTheSchedule) {
  interrupts_set_cycles_since_vblank(0x01020304u);
  const uint64_t seed = 0xCBF29CE484222325ull;
  uint64_t h = seed;
  // Bytes go in lowest first (04, 03, 02, 01 for the value below), and the XOR comes before the
  // multiply, which is what makes it FNV-1a rather than FNV-1.
  auto feed = [&h](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 0x100000001B3ull;
    }
  };
  feed(0x01020304u, 4);
  feed(psx_get_cycle_count(), 8);  // last SIO progress: the cycle at init
  feed(0, 1);
  EXPECT_EQ(interrupts_cosim_hash(seed), h);
  uint32_t c = 0;
  // Starting at 9 shows that the dump really writes the 0 expected below.
  uint8_t e = 9;
  interrupts_cosim_dump(&c, &e);
  EXPECT_EQ(c, 0x01020304u);
  EXPECT_EQ(e, 0);
}

}  // namespace
}  // namespace guest
