// Guest programs on TESTBIOS under the real host frame: the game's rumble
// motors reach a virtual controller once per frame, then stop once (in a
// window under Xvfb); a movie being decoded is skipped by pressing START on
// pad 1 alone, or through the game's movie table (headless).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <vector>

#include "frontend/frontend_hooks.h"
#include "frontend/host_config.h"
#include "frontend/host_frame.h"
#include "frontend/host_input.h"
#include "frontend/host_osd.h"
#include "frontend/host_video.h"
#include "frontend/pad_input.h"
#include "frontend/present_frame.h"
#include "host_window.h"
#include "input/guest_input.h"
#include "input/virtual_pads.h"
#include "runtime/core/interrupts.h"
#include "runtime/gpu/gpu.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"
#include "support/test_clock.h"

namespace {

using input_test::VirtualPad;

constexpr uint32_t kResult = 0x1F0000u;

TEST(FrameGuest, RumbleRenewedEachFrameThenOneStop) {
  host_test::start_video(SDL_INIT_GAMECONTROLLER);
  testing::internal::CaptureStdout();
  input_test::IdleHostInput input;

  psx_test::GuestMachine m(psx_test::guest_rom("rumble_frames"));
  VirtualPad a("Virtual A", 0x1234);
  input_test::player1_on_controller();
  ASSERT_NE(g_players[0].controller, nullptr);
  g_headless = 0;
  host_frame_reset();
  host_test::TestWindow window;
  testing::internal::GetCapturedStdout();
  {
    // Short guest frames: SDL ends a rumble by itself when 100 ms of real
    // time pass without a renewal, which a whole interpreted frame of
    // waiting for the vblank would take under the sanitizers.
    interrupts_set_vblank_cycles(PSX_VBLANK_CYCLES_NTSC / 16);
    psx_test::TestClock clock(1000000000000ull, 1000);
    gpu_set_vblank_callback(sdl_vblank_present);
    m.run();
    gpu_set_vblank_callback(nullptr);
  }
  const std::vector<input_test::Rumble> seen = a.rumbles;
  close_controller();

  // The guest's motors of frames 0-5: small on, large 0x40 + 16 f; then off.
  ASSERT_EQ(seen.size(), 7u);
  for (int f = 0; f < 6; ++f) {
    EXPECT_EQ(seen[size_t(f)].low, (0x40 + 16 * f) * 257) << f;
    EXPECT_EQ(seen[size_t(f)].high, 65535) << f;
  }
  EXPECT_EQ(seen[6].low, 0);
  EXPECT_EQ(seen[6].high, 0);
}

struct PadWords {
  std::vector<uint16_t> pad1, pad2;
};

PadWords run_fmv(uint32_t table, uint32_t movie_id) {
  psx_test::GuestMachine m(psx_test::guest_rom("fmv_frames"));
  g_headless = 1;
  g_auto_skip_fmv = 1;
  g_fmv_skip_no_xa = 1;
  g_fmv_skip_no_xa_hold = 4;
  g_fmv_skip_total_table = static_cast<int>(table);
  g_fmv_skip_movie_id = static_cast<int>(movie_id);
  host_frame_reset();
  gpu_set_vblank_callback(sdl_vblank_present);
  m.run();
  gpu_set_vblank_callback(nullptr);
  PadWords w;
  const uint8_t* r = memory_get_ram_ptr() + kResult;
  for (int f = 0; f < 10; ++f) {
    w.pad1.push_back(static_cast<uint16_t>(r[4 * f] | r[4 * f + 1] << 8));
    w.pad2.push_back(static_cast<uint16_t>(r[4 * f + 2] | r[4 * f + 3] << 8));
  }
  return w;
}

TEST(FrameGuest, MovieSkippedWithStartOnPadOne) {
  const PadWords w = run_fmv(0, 0);
  // Decoded after the poll of frame 2: START from the next vblank and the
  // three after it (the no-XA hold of 4), pad 2 untouched.
  const std::vector<uint16_t> pad1 = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFF7, 0xFFF7,
                                      0xFFF7, 0xFFF7, 0xFFFF, 0xFFFF, 0xFFFF};
  EXPECT_EQ(w.pad1, pad1);
  EXPECT_EQ(w.pad2, std::vector<uint16_t>(10, 0xFFFF));
}

TEST(FrameGuest, MovieSkippedThroughTheMovieTable) {
  const PadWords w = run_fmv(0x80100000u, 0x80100100u);
  EXPECT_EQ(w.pad1, std::vector<uint16_t>(10, 0xFFFF));
  uint16_t table[8];
  std::memcpy(table, memory_get_ram_ptr() + 0x100000u, sizeof table);
  // The end total (3) at table + 2 x the movie byte (2).
  EXPECT_EQ(table[2], 3);
  for (int i : {0, 1, 3, 4, 5, 6, 7}) EXPECT_EQ(table[i], 0) << i;
}

}  // namespace
