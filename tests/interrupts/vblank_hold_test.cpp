// The vblank held back during a memory-card exchange. The port's answers
// (exchange in progress, byte sequence) come through link-time wraps, so the
// hold is tested on its own terms.
#include <gtest/gtest.h>

#include "guest_fixture.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timebase.h"
#include "runtime/devices/sio.h"

namespace {
int g_card_active = 0;
uint32_t g_seq = 0;
uint64_t g_sio_steps = 0;
}  // namespace

extern "C" {
int __real_sio_card_protocol_active(void);
void __real_sio_advance(uint32_t cycles);
int __wrap_sio_card_protocol_active(void) { return g_card_active; }
uint32_t __wrap_sio_get_seq(void) { return g_seq; }
void __wrap_sio_advance(uint32_t cycles) {
  ++g_sio_steps;
  __real_sio_advance(cycles);
}
}

namespace guest {
namespace {

constexpr uint32_t kPeriod = PSX_VBLANK_CYCLES_NTSC;
constexpr uint64_t kHold = 10ull * kPeriod;

class VblankHoldTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_card_active = 0;
    g_seq = 0;
    g_sio_steps = 0;
  }
  void TearDown() override {
    g_card_active = 0;
    GuestTest::TearDown();
  }
  // A vblank falls due while a card exchange last progressed at `progress`.
  void hold_from(uint64_t progress) {
    psx_advance_cycles(static_cast<uint32_t>(progress) - static_cast<uint32_t>(psx_get_cycle_count()));
    g_card_active = 1;
    interrupts_set_cycles_since_vblank(kPeriod);
    note_progress();
  }
  // The port's progress as a device step sees it; the service mark follows.
  void note_progress() {
    ++g_seq;
    interrupts_service_scheduled_events();
    psx_devices_mmio_sync();
  }
};

TEST_F(VblankHoldTest, HeldVblankIsAnEventAtTheReleaseDeadline) {
  hold_from(1000);
  const uint64_t raised = g_vblank_raise_count;
  ASSERT_EQ(psx_get_cycle_count(), 1000u);
  EXPECT_EQ(interrupts_cycles_to_vblank(), kHold) << "held: the distance to the release deadline";
  psx_advance_cycles(5000);
  EXPECT_EQ(interrupts_cycles_to_vblank(), kHold - 5000);
  EXPECT_EQ(g_vblank_raise_count, raised);

  // Serial progress moves the deadline.
  note_progress();
  EXPECT_EQ(interrupts_cycles_to_vblank(), kHold);

  // Without further progress the vblank is raised exactly at the deadline,
  // and the devices are not stepped one cycle at a time meanwhile.
  g_sio_steps = 0;
  psx_advance_cycles(static_cast<uint32_t>(kHold - 1));
  EXPECT_EQ(g_vblank_raise_count, raised);
  EXPECT_EQ(interrupts_cycles_to_vblank(), 1u);
  psx_advance_cycles(1);
  EXPECT_GT(g_vblank_raise_count, raised);
  EXPECT_LT(g_sio_steps, 2000u) << "a held vblank stepped the devices cycle by cycle";
}

TEST_F(VblankHoldTest, ProgressAheadOfTheSteppedCountKeepsTheHold) {
  hold_from(1000);
  const uint64_t raised = g_vblank_raise_count;
  // Progress noted at a folded count ahead of the count a later device step
  // runs at (the service rewinds to the synced cycle).
  psx_cycle_count = 1200;
  ++g_seq;
  interrupts_service_scheduled_events();
  psx_cycle_count = 1100;
  interrupts_service_scheduled_events();
  EXPECT_EQ(g_vblank_raise_count, raised) << "the elapsed time wrapped and released the hold";
  EXPECT_EQ(interrupts_cycles_to_vblank(), kHold + 100);
  // The exchange ends: the vblank is raised at the next service.
  g_card_active = 0;
  psx_cycle_count = 1200;
  interrupts_service_scheduled_events();
  EXPECT_EQ(g_vblank_raise_count, raised + 1);
}

}  // namespace
}  // namespace guest
