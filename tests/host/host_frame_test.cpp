// The vblank host frame on a machine set up on TESTBIOS: key-downs pushed
// with SDL_PushEvent into a window under Xvfb, the quit event's exit in a
// child, headless frames that are never paced or presented, windowed frames
// paced on the test clock, the FPS readout.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frontend/host_config.h"
#include "frontend/host_frame.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/host_video.h"
#include "frontend/pad_input.h"
#include "frontend/present_cadence.h"
#include "frontend/present_frame.h"
#include "frontend/present_rings.h"
#include "frontend/savestate_menu_input.h"
#include "runtime/core/psx_switch.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/memcard_writer.h"
#include "host_window.h"
#include "support/psx_harness.h"
#include "support/test_clock.h"
#include "support/test_support.h"

namespace {

using psx_test::TestClock;

std::vector<uint32_t> toast_pixels() {
  uint32_t* px = nullptr;
  int w = 0, h = 0;
  if (!host_osd_image(&px, &w, &h)) return {};
  return std::vector<uint32_t>(px, px + static_cast<size_t>(w) * h);
}

// The toast now showing is text.
::testing::AssertionResult toast_is(const char* text) {
  const std::vector<uint32_t> shown = toast_pixels();
  host_osd_push(text, 1000);
  if (shown == toast_pixels()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the toast is not \"" << text << "\"";
}

class HostFrame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host_test::start_video(SDL_INIT_GAMECONTROLLER); }

  void SetUp() override {
    machine_ = std::make_unique<psx_test::GuestMachine>(psx_test::guest_rom("canonical"));
    host_config_reset_for_tests();
    host_frame_reset();
    host_keymap_load(nullptr);
    g_video_aa = 0;
    host_volume_set(50);
  }
  void TearDown() override {
    window_.reset();
    machine_.reset();
  }
  void open_window() {
    window_ = std::make_unique<host_test::TestWindow>();
    testing::internal::CaptureStdout();
    refresh_host_display_cadence(1, 1);  // its line out of the way
    testing::internal::GetCapturedStdout();
  }
  static void key(SDL_Keycode sym, SDL_Scancode code, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  static VblankFrameResult frame() {
    VblankFrameResult r{};
    sdl_vblank_present_body(&r);
    return r;
  }
  std::unique_ptr<psx_test::GuestMachine> machine_;
  std::unique_ptr<host_test::TestWindow> window_;
};

TEST_F(HostFrame, VolumeActsOnAutoRepeatFullscreenDoesNot) {
  TestClock clock(1000000000000ull, 1000);
  open_window();
  key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS);
  key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, KMOD_NONE, 1);
  key(SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, KMOD_NONE, 1);
  key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, KMOD_NONE, 1);
  frame();
  EXPECT_EQ(host_volume_get(), 60);
  uint32_t* px = nullptr;
  EXPECT_EQ(host_osd_volume_image(&px, nullptr, nullptr), 1);

  key(SDLK_f, SDL_SCANCODE_F, KMOD_LCTRL, 1);  // held Fullscreen: nothing
  frame();
  EXPECT_EQ(toast_pixels().size(), 0u);
  key(SDLK_f, SDL_SCANCODE_F, KMOD_LCTRL);
  frame();
  EXPECT_TRUE(toast_is("Fullscreen"));
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
  frame();
  EXPECT_TRUE(toast_is("Windowed"));
}

TEST_F(HostFrame, HotkeysInOrder) {
  TestClock clock(1000000000000ull, 1000);
  open_window();
  // Ctrl+C forces a CD reinsert, also on auto-repeat.
  for (Uint8 repeat : {0, 1}) {
    testing::internal::CaptureStdout();
    key(SDLK_c, SDL_SCANCODE_C, KMOD_RCTRL, repeat);
    frame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[DEBUG] Forzando reinserción de CD...\n");
    EXPECT_TRUE(toast_is("CD reinsert"));
  }
  key(SDLK_F6, SDL_SCANCODE_F6);
  frame();
  EXPECT_EQ(g_video_scanlines, 1);
  EXPECT_TRUE(toast_is("Scanlines on"));
  key(SDLK_F6, SDL_SCANCODE_F6);
  frame();
  EXPECT_TRUE(toast_is("Scanlines off"));

  key(SDLK_F9, SDL_SCANCODE_F9);
  frame();
  EXPECT_EQ(g_manual_turbo_latched, 1);
  key(SDLK_F9, SDL_SCANCODE_F9);
  frame();
  EXPECT_EQ(g_manual_turbo_latched, 0);

  setenv("PSX_FPS_TELEMETRY", "0", 1);
  psx_switch_reset_for_tests();
  key(SDLK_f, SDL_SCANCODE_F);
  frame();
  EXPECT_EQ(s_fps_telemetry_enabled, 1);
  EXPECT_TRUE(toast_is("FPS readout on"));
  key(SDLK_f, SDL_SCANCODE_F);
  frame();
  EXPECT_EQ(s_fps_telemetry_enabled, 0);
  EXPECT_TRUE(toast_is("FPS readout off"));
  unsetenv("PSX_FPS_TELEMETRY");
}

TEST_F(HostFrame, SaveStateMenuKeyOpensTheModalLoop) {
  TestClock clock(1000000000000ull, 1000);
  open_window();
  // F7 opens the menu and its loop runs in this same frame; Escape, pushed
  // once the loop is running, closes it from inside.
  std::atomic<bool> done{false};
  std::thread closer([&done] {
    for (int i = 0; i < 5000 && !done; ++i) {
      if (savestate_menu_open) {
        key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  key(SDLK_F7, SDL_SCANCODE_F7);
  frame();
  done = true;
  closer.join();
  EXPECT_EQ(savestate_menu_open, 0);
  EXPECT_TRUE(toast_is("Save states closed"));
}

TEST_F(HostFrame, QuitOutsideNetplayExitsZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TestClock clock(1000000000000ull, 1000);
  open_window();
  EXPECT_EXIT(
      {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
        frame();
        std::exit(3);  // not reached
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(HostFrame, HeadlessFramesAreNeitherPacedNorPresented) {
  TestClock clock(1000000000000ull, 1000);
  g_headless = 1;
  const uint64_t presents = present_ring_total();
  const uint64_t frames = s_frame_count;
  for (int i = 0; i < 3; ++i) {
    const VblankFrameResult r = frame();
    EXPECT_EQ(r.skip_tail, 1);
    EXPECT_EQ(r.netplay_frame, 0);
    EXPECT_EQ(r.admit_word, -1);
  }
  EXPECT_EQ(s_frame_count, frames + 3);
  EXPECT_EQ(present_ring_total(), presents);
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_EQ(s_frame_pacer.deadline, 0u);
}

// A card whose write-back starts failing is shown to the player on the
// OSD, once for the failing streak, not only in stderr.
TEST_F(HostFrame, FailedCardWriteBackShowsOnTheOsd) {
  TestClock clock(1000000000000ull, 1000);
  g_headless = 1;
  psx_test::TempDir dir;
  const std::string folder = dir.file("cards");
  memcard_init_slots(folder.c_str(), nullptr);
  memcard_writer_take_failures();
  ASSERT_EQ(std::rename(folder.c_str(), dir.file("gone").c_str()), 0);
  ASSERT_TRUE(psx_test::write_file(folder, "not a folder"));
  uint8_t sector[MEMCARD_SECTOR_SIZE] = {0x5A};
  ASSERT_EQ(memcard_write_sector(1, 9, sector), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(memcard_flush(1), -1);
  EXPECT_EQ(memcard_flush(1), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("memcard: card 2: write-back failed"), std::string::npos) << err;
  frame();
  EXPECT_TRUE(toast_is("Memory card 2 could not be saved"));
  host_osd_push("something else", 1000);
  frame();
  EXPECT_TRUE(toast_is("something else")) << "one toast for the streak";
  std::remove(folder.c_str());
  memcard_init_slots(nullptr, nullptr);
}

TEST_F(HostFrame, WindowedFramesArePacedAndPresented) {
  TestClock clock(1000000000000ull, 1000);
  open_window();
  g_low_latency_input = 0;
  const uint64_t presents = present_ring_total();
  frame();
  const uint64_t t1 = clock.now_ns();
  frame();
  frame();
  EXPECT_EQ(present_ring_total(), presents + 3);
  EXPECT_FALSE(clock.sleeps().empty());
  // Two paced frames: two periods of the pacer, give or take the spin.
  EXPECT_NEAR(static_cast<double>(clock.now_ns() - t1) / 1e6, 2 * g_frame_period_ms, 1.0);
}

TEST_F(HostFrame, FpsReadoutLines) {
  setenv("PSX_FPS_TELEMETRY", "1", 1);
  psx_switch_reset_for_tests();
  TestClock clock(1000000000000ull, 0);
  open_window();
  SDL_SetWindowTitle(sdl_window, "Game");
  g_low_latency_input = 0;
  g_guest_frame_period_ms = g_frame_period_ms = 0;  // no pacing: the test moves the clock
  testing::internal::CaptureStderr();
  frame();  // captures the base title only
  for (int i = 0; i < 60; ++i) {
    clock.advance_ns(1000000000ull / 60 + 1);
    frame();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[FPS] game: 60.0 fps (1.00x) | frames: 61\n"), std::string::npos) << err;
  EXPECT_STREQ(SDL_GetWindowTitle(sdl_window), "Game  [Game 60 fps 1.00x]");
  EXPECT_TRUE(toast_is("Game 60 FPS  1.00x"));  // the status line, rendered the same way
  unsetenv("PSX_FPS_TELEMETRY");
  g_guest_frame_period_ms = g_frame_period_ms = 1000.0 / 59.94;
}

}  // namespace
