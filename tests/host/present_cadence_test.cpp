// The presentation cadence by table: the panel probe on the test clock with
// a stand-in panel (real-panel vsync cannot be seen under Xvfb), the cadence
// rule, the log lines, the slow-present rule and the window size rule.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "frontend/host_config.h"
#include "frontend/host_video.h"
#include "frontend/present_cadence.h"
#include "support/test_clock.h"

namespace {

using psx_test::TestClock;

// Tests what times the frames: the driver's vsync or the wall-clock pacer. probe() fakes a panel
// and runs the refresh, which updates the global frame period and panel rate; the cadence,
// swap-interval and log functions are then checked against that state. Because the state is
// global, SetUp() puts it back before each test, and the tests change single values directly.
constexpr double kNtsc = 1000.0 / 59.94;

class PresentCadence : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
  static void TearDownTestSuite() { SDL_Quit(); }

  void SetUp() override {
    host_config_reset_for_tests();
    g_guest_frame_period_ms = g_frame_period_ms = kNtsc;
    g_host_refresh_hz = 0;
    // No SDL display has index -2, so no display counts as already probed.
    g_host_refresh_display_idx = -2;
    g_host_refresh_last_probe_ms = 0;
    g_present_vsync_disabled = 0;
    g_present_slow_count = 0;
    g_netplay_vsync_forced_off = 0;
    // Kept apart from sdl_window, which a test may clear, so TearDown() can still destroy it.
    window_ = SDL_CreateWindow("cadence", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    sdl_window = window_;
  }
  void TearDown() override {
    present_cadence_set_panel_for_tests(-1, 0);
    // The renderer goes before the window. A test that destroys its own must clear sdl_renderer,
    // or it would be destroyed twice here.
    if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
    sdl_renderer = nullptr;
    sdl_window = nullptr;
    SDL_DestroyWindow(window_);
  }
  // Probes with the panel at hz; returns what was printed.
  std::string probe(double hz, int force_apply = 0, int force_probe = 0, int display = 0) {
    present_cadence_set_panel_for_tests(display, hz);
    testing::internal::CaptureStdout();
    refresh_host_display_cadence(force_apply, force_probe);
    return testing::internal::GetCapturedStdout();
  }
  static std::string log_line() {
    testing::internal::CaptureStdout();
    log_present_cadence();
    return testing::internal::GetCapturedStdout();
  }
  SDL_Window* window_ = nullptr;
  TestClock clock_;
};

TEST_F(PresentCadence, PanelsAgainstTheGuestRate) {
  // The table brackets the match limit from below: 59.0 Hz is 0.94 away from 59.94 and accepted,
  // 58.7 Hz is 1.24 away and refused. A refused or unknown panel leaves the guest's 16.6834 ms
  // period.
  struct Case {
    double hz;
    bool owns;
    double period;
    const char* line;
  } cases[] = {
      {60.0, true, 1000.0 / 60, "psxbrenmark: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n"},
      {59.0, true, 1000.0 / 59, "psxbrenmark: sync-to-host-refresh: pacing to 59.0 Hz panel (16.9492 ms/frame)\n"},
      {58.7, false, kNtsc, "psxbrenmark: host panel 58.7 Hz does not match guest cadence; keeping 59.94 Hz pacing\n"},
      {144.0, false, kNtsc, "psxbrenmark: host panel 144.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n"},
      {50.0, false, kNtsc, "psxbrenmark: host panel 50.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n"},
      {0.0, false, kNtsc, "psxbrenmark: host refresh unknown; keeping 59.94 Hz pacing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    // The probe is forced because the clock stands still between cases; otherwise the one-second
    // rule would skip the panels after the first.
    EXPECT_EQ(probe(c.hz, 1, 1), c.line);
    EXPECT_EQ(psx_present_vsync_owns_cadence(), c.owns ? 1 : 0);
    EXPECT_EQ(present_effective_swap_interval(), c.owns ? 1 : 0);
    EXPECT_DOUBLE_EQ(g_frame_period_ms, c.period);
    EXPECT_EQ(g_host_refresh_hz, c.hz);
  }
}

TEST_F(PresentCadence, ProbeScheduleAndHysteresis) {
  EXPECT_NE(probe(60.0, 1, 1), "");
  clock_.advance_ms(500);
  EXPECT_EQ(probe(144.0), "");  // within a second on the same display: not probed
  EXPECT_EQ(g_host_refresh_hz, 60.0);
  clock_.advance_ms(600);
  EXPECT_EQ(probe(60.04), "");  // probed, but a change of 0.05 Hz or less is ignored
  EXPECT_EQ(g_host_refresh_hz, 60.0);
  // Now 2100 ms after the start and exactly 1000 ms after the ignored 60.04 Hz reading, which is
  // already enough for a new probe.
  clock_.advance_ms(1000);
  EXPECT_EQ(probe(144.0), "psxbrenmark: host panel 144.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n");
  clock_.advance_ms(10);
  // Another display is probed at once.
  EXPECT_EQ(probe(60.0, 0, 0, 1), "psxbrenmark: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n");
  EXPECT_EQ(g_host_refresh_display_idx, 1);
  // Without a window nothing is probed.
  sdl_window = nullptr;
  EXPECT_EQ(probe(50.0, 1, 1), "");
}

TEST_F(PresentCadence, CadenceRuleConditions) {
  probe(60.0, 1, 1);
  ASSERT_EQ(psx_present_vsync_owns_cadence(), 1);
  // While vsync owns the cadence, the setting itself becomes the swap interval, so 2 passes
  // through.
  g_video_vsync = 2;
  EXPECT_EQ(present_effective_swap_interval(), 2);
  // Each case changes one flag through its pointer and restores it, so that flag alone explains
  // the loss of the cadence.
  struct Case {
    const char* name;
    int* flag;
    int value;
  } cases[] = {{"vsync off", &g_video_vsync, 0},
               {"self-disabled", &g_present_vsync_disabled, 1},
               {"interpolation", &g_frame_interpolation, 1}};
  for (const Case& c : cases) {
    const int old = *c.flag;
    *c.flag = c.value;
    EXPECT_EQ(psx_present_vsync_owns_cadence(), 0) << c.name;
    EXPECT_EQ(present_effective_swap_interval(), 0) << c.name;
    *c.flag = old;
  }
  g_netplay_vsync_forced_off = 1;
  EXPECT_EQ(psx_present_vsync_owns_cadence(), 0);
  g_netplay_vsync_forced_off = 0;
  // A zero period means no cap: neither vsync nor the pacer may then time the frames.
  g_frame_period_ms = 0;
  EXPECT_EQ(psx_present_vsync_owns_cadence(), 0);
  EXPECT_EQ(present_should_wall_pace(), 0);
  g_frame_period_ms = 1000.0 / 60;
  // The wall-clock pacer also runs while vsync owns the cadence.
  EXPECT_EQ(present_should_wall_pace(), 1);
  g_frame_interpolation = 1;  // without the OpenGL renderer's blending the pacer still paces
  EXPECT_EQ(present_should_wall_pace(), 1);
}

TEST_F(PresentCadence, LogLines) {
  probe(60.0, 1, 1);
  EXPECT_EQ(log_line(), "psxbrenmark: present cadence: driver vsync (60.0 Hz panel; wall-clock cap 16.6667 ms/frame)\n");
  // Only the setting changes and nothing is probed again, so the period stays at the panel's
  // 16.6667 ms.
  g_video_vsync = 0;
  EXPECT_EQ(log_line(), "psxbrenmark: present cadence: wall-clock pacer (16.6667 ms/frame)\n");
  g_video_vsync = 1;
  probe(144.0, 1, 1);
  EXPECT_EQ(log_line(),
            "psxbrenmark: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off on 144 Hz panel\n");
  probe(0.0, 1, 1);
  EXPECT_EQ(log_line(),
            "psxbrenmark: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off (host refresh "
            "unknown)\n");
  g_frame_period_ms = 0;
  EXPECT_EQ(log_line(), "psxbrenmark: present cadence: uncapped (no pacer, no vsync)\n");
}

TEST_F(PresentCadence, ThreeSlowPresentsTurnVsyncOffForGood) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_ARGB8888);
  sdl_renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(sdl_renderer, nullptr) << SDL_GetError();
  probe(60.0, 1, 1);
  ASSERT_EQ(psx_present_vsync_owns_cadence(), 1);
  // Only presents above 250 ms count. Of 250, 251, 16 and 400 that leaves 251 and 400, and the
  // quick 16 in between does not reset the count; 1000 then makes three and switches vsync off.
  present_note_slow_present(250);  // not slow
  present_note_slow_present(251);
  present_note_slow_present(16);
  present_note_slow_present(400);
  EXPECT_EQ(g_present_vsync_disabled, 0);
  EXPECT_EQ(g_present_slow_count, 2u);
  present_note_slow_present(1000);
  EXPECT_EQ(g_present_vsync_disabled, 1);
  EXPECT_EQ(psx_present_vsync_owns_cadence(), 0);
  present_note_slow_present(1000);  // counted no further once off
  EXPECT_EQ(g_present_slow_count, 3u);
  // Even a forced probe of a matching panel does not bring vsync back.
  probe(60.0, 1, 1);
  EXPECT_EQ(present_effective_swap_interval(), 0);
  // The renderer draws into the surface, so it goes first; clearing the pointer keeps TearDown()
  // from destroying it again.
  SDL_DestroyRenderer(sdl_renderer);
  sdl_renderer = nullptr;
  SDL_FreeSurface(surface);
}

TEST_F(PresentCadence, WindowSizeForAnAspect) {
  // The fourth and fifth columns bound the window, and zeros there mean no bounds. For 4:3 within
  // 1920 x 1040 the height decides: 1040 * 4 / 3 gives 1386, and 1386 * 3 / 4 gives 1039, both
  // rounded down. A request of 320 comes out as 640; one of 0 gets the largest fit or, without
  // bounds, 1280.
  struct Case {
    int request, num, den, bw, bh, w, h;
  } cases[] = {
      {0, 4, 3, 1920, 1040, 1386, 1039},
      {320, 4, 3, 1920, 1040, 640, 480},
      {2560, 4, 3, 1920, 1040, 1386, 1039},
      {800, 16, 9, 1920, 1040, 800, 450},
      {0, 4, 3, 0, 0, 1280, 960},
      {320, 4, 3, 0, 0, 640, 480},
      {3000, 4, 3, 0, 0, 3000, 2250},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    window_size_for_aspect(c.request, c.num, c.den, c.bw, c.bh, &w, &h);
    EXPECT_EQ(w, c.w) << c.request << " " << c.bw;
    EXPECT_EQ(h, c.h) << c.request << " " << c.bw;
  }
}

// No context is created here, so the values read back are those set for the next one: a 3.3 core
// profile.
TEST_F(PresentCadence, CoreContextAttributes) {
  configure_core_gl_context_attributes();
  int v = 0;
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &v);
  EXPECT_EQ(v, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &v);
  EXPECT_EQ(v, 3);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &v);
  EXPECT_EQ(v, 3);
}

}  // namespace
