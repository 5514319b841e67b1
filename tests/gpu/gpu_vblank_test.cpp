// The vblank tick, the present hand-off, the split-screen trace and the
// GPUSTAT poll hack.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu_test_util.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_switch.h"
#include "runtime/debug/event_ring.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/memory/memory.h"

using namespace gpu_test;

namespace {

int g_callbacks = 0;
// How many more presents count_and_rearm may arm.
int g_rearm = 0;
void count_frame() { ++g_callbacks; }
// Arms the next present before the nested flush, so that flush finds one pending and must still
// leave it to the outer loop.
void count_and_rearm() {
  ++g_callbacks;
  if (g_rearm-- > 0) gpu_vblank_arm_deferred_present();
  gpu_vblank_flush_present();  // nested: must return at once
}

// The callback and the armed present are global, so they are cleared both before and after each
// test. The base set-up runs first and the base tear-down last.
class Vblank : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    g_callbacks = 0;
    g_rearm = 0;
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_clear_deferred_present();
  }
  void TearDown() override {
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_clear_deferred_present();
    GpuTest::TearDown();
  }
  // A 320 x 240 display at (0, 0) with the drawing area on one half.
  static void show_320() {
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x08000001u);
    // The horizontal range runs from 0x260 to 0xC60, that is 2560 clocks or 320 pixels of 8
    // clocks. The vertical range below, 16 to 256, gives 240 lines.
    gpu_write_gp1(0x06C60260u);
    gpu_write_gp1(0x07000000u | (256u << 10) | 16u);
  }
  static void draw_area(int left, int top, int right, int bottom) {
    // The corners are inclusive, with y packed from bit 10 up: the left half of a 320 x 240
    // display is (0, 0) to (159, 239).
    send({0xE3000000u | ((uint32_t)top << 10) | (uint32_t)left, 0xE4000000u | ((uint32_t)bottom << 10) | (uint32_t)right});
  }
};

TEST_F(Vblank, LineFlagFieldAndCallback) {
  const uint32_t stat = gpu_read_gpustat();
  gpu_vblank_tick();
  // The exclusive or leaves only the bits that changed, so this also proves that the tick touched
  // nothing but bit 31.
  EXPECT_EQ(gpu_read_gpustat() ^ stat, 0x80000000u) << "no callback: the line flag still toggles";
  EXPECT_EQ(g_callbacks, 0);

  gpu_set_vblank_callback(count_frame);
  gpu_vblank_tick();
  EXPECT_EQ(g_callbacks, 1);
  EXPECT_EQ(gpu_vblank_present_pending(), 0) << "called at once, not deferred";

  // Interlaced: the displayed field is the line flag of the previous frame.
  gpu_write_gp1(0x08000020u);
  for (int i = 0; i < 4; ++i) {
    // Read before the tick, since the tick first hands this value to the field and then flips it.
    // Four rounds cover both values twice.
    const int32_t before = g_gpu.lcf;
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu.interlace_field, before);
    EXPECT_EQ(g_gpu.lcf, before ^ 1);
  }
  // Progressive: the field stays where it was.
  gpu_write_gp1(0x08000000u);
  gpu_vblank_tick();
  EXPECT_EQ(g_gpu.interlace_field, 0);
}

TEST_F(Vblank, DeferredPresentFlush) {
  gpu_vblank_flush_present();
  EXPECT_EQ(g_callbacks, 0);

  gpu_set_vblank_callback(count_and_rearm);
  gpu_vblank_arm_deferred_present();
  EXPECT_EQ(gpu_vblank_present_pending(), 1);
  // Three calls in all: the first lowers the count from 2 to 1 and arms, the second from 1 to 0
  // and arms, the third finds 0 and arms nothing.
  g_rearm = 2;  // the callback arms two more presents, which run in the same loop
  gpu_vblank_flush_present();
  EXPECT_EQ(g_callbacks, 3);
  EXPECT_EQ(gpu_vblank_present_pending(), 0);
  for (int i = 0; i < 5; ++i) gpu_vblank_flush_present();
  EXPECT_EQ(g_callbacks, 3) << "nothing armed";

  gpu_vblank_arm_deferred_present();
  // Clearing cancels the armed present, so the flush after it must not reach the callback.
  gpu_vblank_clear_deferred_present();
  gpu_vblank_flush_present();
  EXPECT_EQ(g_callbacks, 3);

  gpu_set_vblank_callback(nullptr);
  gpu_vblank_arm_deferred_present();
  gpu_vblank_flush_present();
  EXPECT_EQ(gpu_vblank_present_pending(), 0) << "without a callback the present is just dropped";
}

// Drawing areas are noted while a frame is built and evaluated by the tick. A half seen in the
// frame has age 0; a half not seen grows one frame older, and the split is reported while both
// ages are low enough.
TEST_F(Vblank, SplitScreenTrace) {
  show_320();
  // Both halves every frame: both ages stay 0 and the split is reported.
  for (int f = 0; f < 3; ++f) {
    draw_area(0, 0, 159, 239);
    draw_area(160, 0, 319, 239);
    gpu_vblank_tick();
  }
  int active = -1, left = -1, right = -1;
  gpu_vertical_split_debug(&active, &left, &right);
  EXPECT_EQ(active, 1);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 0);
  // All three outputs are optional.
  gpu_vertical_split_debug(nullptr, nullptr, nullptr);

  // Only the left half from now on: the split ends after 9 frames.
  for (int f = 1; f <= 9; ++f) {
    draw_area(0, 0, 159, 239);
    gpu_vblank_tick();
    EXPECT_EQ(split_recent_right_age, f);
    // With the left half always at age 0, a right age of 1 to 8 still counts as a split and 9 ends
    // it.
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), f < 9 ? 1 : 0) << f;
  }
  // Ages saturate at 255.
  for (int f = 0; f < 300; ++f) gpu_vblank_tick();
  // The right half would be at 9 + 300 = 309 by now, so the age has to stop at 255 instead of
  // wrapping like a byte.
  EXPECT_EQ(split_recent_left_age, 255);
  EXPECT_EQ(split_recent_right_age, 255);

  // A size change resets the ages before this frame's observations apply.
  draw_area(0, 0, 159, 239);
  gpu_vblank_tick();
  EXPECT_EQ(split_recent_left_age, 0);
  gpu_write_gp1(0x08000000u);  // 256 wide
  gpu_write_gp1(0x06000000u);
  // Sent after the size change and before the tick. The reset puts both ages at 255, then this
  // observation brings only the left one back to 0.
  draw_area(0, 0, 127, 239);
  gpu_vblank_tick();
  EXPECT_EQ(split_recent_display_w, 256);
  EXPECT_EQ(split_recent_left_age, 0) << "seen in the frame of the change";
  EXPECT_EQ(split_recent_right_age, 255);
}

// An area is noted only when the display is on, in 15-bit mode, tall enough and inside VRAM. At
// 256 wide the left half is 0-127, so 8-135 is just within the tolerance of 8 and a left edge of 9
// is not. "past VRAM" fails because 800 + 320 is more than 1024, "too short" because 16 to 100 is
// only 84 lines.
TEST_F(Vblank, SplitNotesNeedAUsableDisplay) {
  struct Case {
    const char* what;
    std::vector<uint32_t> gp1;
    int left, right;
    bool noted;
  } cases[] = {
      {"320 left half", {0x03000000u, 0x08000001u, 0x06C60260u}, 0, 159, true},
      {"256 tol 8", {0x03000000u}, 8, 135, true},
      {"256 just outside", {0x03000000u}, 9, 127, false},
      {"display off", {0x08000001u, 0x06C60260u}, 0, 159, false},
      {"24-bit", {0x03000000u, 0x08000011u, 0x06C60260u}, 0, 159, false},
      {"past VRAM", {0x03000000u, 0x05000000u | 800u, 0x08000001u, 0x06C60260u}, 800, 959, false},
      {"too short", {0x03000000u, 0x07000000u | (100u << 10) | 16u}, 0, 127, false},
      {"empty area", {0x03000000u}, 100, 100, false},
  };
  for (const auto& c : cases) {
    // Every case starts from a reset, so its own words alone define the display and no note from
    // the previous case remains.
    gpu_init();
    for (uint32_t w : c.gp1) gpu_write_gp1(w);
    draw_area(c.left, 0, c.right, 239);
    // Read without a tick in between: this is the record of the frame still being drawn.
    EXPECT_EQ(split_trace_this.left_seen, c.noted ? 1 : 0) << c.what;
  }

  // 640 wide uses a tolerance of 20.
  gpu_init();
  gpu_write_gp1(0x03000000u);
  gpu_write_gp1(0x08000003u);
  gpu_write_gp1(0x06000000u);
  // The right half starts at 320, so a left edge of 340 is the last one accepted and 341 below is
  // refused.
  draw_area(340, 0, 639, 479);
  EXPECT_EQ(split_trace_this.right_seen, 1);
  gpu_init();
  gpu_write_gp1(0x03000000u);
  gpu_write_gp1(0x08000003u);
  draw_area(341, 0, 639, 479);
  EXPECT_EQ(split_trace_this.right_seen, 0);
}

TEST_F(Vblank, TickResetsThePollCount) {
  for (int i = 0; i < 10; ++i) gpu_read_gpustat();
  EXPECT_EQ(g_gpu.gpustat_poll_count, 10);
  gpu_vblank_tick();
  EXPECT_EQ(g_gpu.gpustat_poll_count, 0);
}

TEST_F(Vblank, PollHackFiresOnlyWhenSwitchedOn) {
  // Returns bit 31, the line flag, as seen by the last of the reads.
  auto poll = [](int reads) {
    uint32_t v = 0;
    for (int i = 0; i < reads; ++i) v = gpu_read_gpustat();
    return v >> 31;
  };
  unsetenv("PSX_POLLHACK_VBLANK");
  psx_switch_reset_for_tests();
  EXPECT_EQ(poll(2500), 0u) << "without the switch bit 31 changes only at vblank";

  setenv("PSX_POLLHACK_VBLANK", "1", 1);
  psx_switch_reset_for_tests();
  // The tick sets the poll count back to 0, so the 2,500 reads above do not shift the threshold.
  gpu_vblank_tick();
  const uint32_t lcf = (uint32_t)g_gpu.lcf;
  const uint64_t events = event_ring_total();
  // Cleared so that the comparison below sees only the interrupt raised by the faked vblank.
  i_stat = 0;
  EXPECT_EQ(poll(999), lcf);
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(poll(1), lcf ^ 1) << "the 1,000th read within a frame fakes a vblank";
  EXPECT_EQ(i_stat, 1u << PSX_IRQ_VBLANK) << "and raises the vblank line";
  ASSERT_GT(event_ring_total(), events);
  EventRingEntry e;
  // The newest entry is at index total - 1.
  ASSERT_EQ(event_ring_get(event_ring_total() - 1, &e), 1);
  EXPECT_EQ(e.kind, EVENT_RING_DEQ);
  EXPECT_EQ(e.detail, 16);
  EXPECT_EQ(e.aux, 0xFFFFFFFFu);
  // The count starts over after firing, so it takes another full 1,000 reads to flip the flag
  // back.
  EXPECT_EQ(poll(999), lcf ^ 1);
  EXPECT_EQ(poll(1), lcf);

  setenv("PSX_POLLHACK_VBLANK", "yes", 1);  // only values starting with '1'
  psx_switch_reset_for_tests();
  gpu_vblank_tick();
  const uint32_t lcf2 = (uint32_t)g_gpu.lcf;
  EXPECT_EQ(poll(1000), lcf2);
  // The environment outlives the test, so the switch is removed and its state reset for whatever
  // runs next.
  unsetenv("PSX_POLLHACK_VBLANK");
  psx_switch_reset_for_tests();
}

}  // namespace
