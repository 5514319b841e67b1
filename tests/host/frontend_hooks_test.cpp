// The front end's hooks by table: each mod setter's bounds and lines, the
// display settings, the savestate notifications, the frame hooks' order and
// the widescreen projection refresh.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend_hooks.h"
#include "frontend/host_config.h"
#include "frontend/host_osd.h"
#include "frontend/pad_input.h"
#include "frontend/present_cadence.h"
#include "frontend/present_frame.h"
#include "support/test_clock.h"

namespace {

struct Lines {
  std::string out, err;
};

template <typename F>
Lines capture(F f) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  f();
  Lines l;
  l.out = testing::internal::GetCapturedStdout();
  l.err = testing::internal::GetCapturedStderr();
  return l;
}

class FrontendHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    host_config_reset_for_tests();
    g_ws_adaptive_view = 0;
    g_ws_adaptive_max_num = 16;
    g_ws_adaptive_max_den = 9;
    g_ws_engaged = 0;
    g_ws_projection_mode = -1;
    g_guest_frame_period_ms = g_frame_period_ms = 1000.0 / 59.94;
    g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
    g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = -1;
    g_bezel_path.clear();
  }
};

TEST_F(FrontendHooks, DisplayAspectSetters) {
  struct Case {
    uint32_t num, den;
    bool ok;
  } cases[] = {{21, 9, true}, {4, 3, true}, {5, 4, false}, {32, 9, true}, {33, 9, false},
               {100, 56, false}, {16, 0, false}, {0, 3, false}, {99, 56, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.num) + ":" + std::to_string(c.den));
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_ws_adaptive_view = 1;
    Lines l = capture([&] { EXPECT_EQ(psx_mod_set_fixed_display_aspect(c.num, c.den), c.ok ? 1 : 0); });
    const std::string n = std::to_string(c.num) + ":" + std::to_string(c.den);
    if (c.ok) {
      EXPECT_EQ(l.out, "psxbrenmark: mod selected fixed display aspect " + n + "\n");
      EXPECT_EQ(g_video_aspect_num, static_cast<int>(c.num));
      EXPECT_EQ(g_video_aspect_den, static_cast<int>(c.den));
      EXPECT_EQ(g_ws_adaptive_view, 0);
    } else {
      EXPECT_EQ(l.err, "psxbrenmark: mod rejected invalid display aspect " + n + "\n");
      EXPECT_EQ(g_video_aspect_num, 4);
      EXPECT_EQ(g_ws_adaptive_view, 1);
    }
    g_ws_adaptive_view = 0;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    l = capture([&] { EXPECT_EQ(psx_mod_set_adaptive_display_aspect(c.num, c.den), c.ok ? 1 : 0); });
    if (c.ok) {
      EXPECT_EQ(l.out, "psxbrenmark: mod selected adaptive display aspect (initial 4:3, range 4:3 through " + n + ")\n");
      EXPECT_EQ(g_ws_adaptive_view, 1);
      EXPECT_EQ(g_ws_adaptive_max_num, static_cast<int>(c.num));
      EXPECT_EQ(g_video_aspect_num, 4);  // the current aspect stays the initial one
    } else {
      EXPECT_EQ(l.err, "psxbrenmark: mod rejected invalid adaptive display aspect " + n + "\n");
      EXPECT_EQ(g_ws_adaptive_view, 0);
    }
  }
}

TEST_F(FrontendHooks, PacingAndBlendingSetters) {
  Lines l = capture([] { EXPECT_EQ(psx_mod_set_native_vblank_rate(60), 1); });
  EXPECT_EQ(l.out, "psxbrenmark: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n");
  EXPECT_EQ(g_video_vsync, 1);  // 60 keeps the vsync setting
  EXPECT_DOUBLE_EQ(g_guest_frame_period_ms, 1000.0 / 60);
  EXPECT_DOUBLE_EQ(g_frame_period_ms, 1000.0 / 60);
  capture([] { EXPECT_EQ(psx_mod_set_native_vblank_rate(61), 1); });
  EXPECT_EQ(g_video_vsync, 0);
  g_video_vsync = 1;
  l = capture([] { EXPECT_EQ(psx_mod_set_native_vblank_rate(59), 0); });
  EXPECT_EQ(l.err, "psxbrenmark: mod rejected invalid native VBlank rate 59 FPS\n");
  EXPECT_EQ(g_video_vsync, 1);
  EXPECT_DOUBLE_EQ(g_frame_period_ms, 1000.0 / 61);
  capture([] { EXPECT_EQ(psx_mod_set_native_vblank_rate(1001), 0); });
  l = capture([] { EXPECT_EQ(psx_mod_set_native_vblank_rate(0), 1); });
  EXPECT_EQ(l.out, "psxbrenmark: mod selected uncapped native guest VBlank pacing\n");
  EXPECT_EQ(g_frame_period_ms, 0.0);
  EXPECT_EQ(g_video_vsync, 0);

  g_video_renderer = 0;
  g_video_vsync = 1;
  l = capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation(120), 1); });
  EXPECT_EQ(l.out,
            "psxbrenmark: mod selected presentation-only temporal blending at 120 presents/s; guest timing remains "
            "stock (no motion vectors)\n");
  EXPECT_EQ(g_video_renderer, 1);
  EXPECT_EQ(g_video_vsync, 0);
  EXPECT_EQ(g_frame_interpolation, 1);
  EXPECT_EQ(g_frame_interpolation_fps, 120);
  l = capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation(0), 1); });
  EXPECT_EQ(l.out,
            "psxbrenmark: mod selected display-refresh presentation-only temporal blending; guest timing remains "
            "stock (no motion vectors)\n");
  l = capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation(30), 0); });
  EXPECT_EQ(l.err, "psxbrenmark: mod rejected invalid interpolated frame rate 30 FPS\n");
  EXPECT_EQ(g_frame_interpolation_fps, 0);

  l = capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation_blend(1), 1); });
  EXPECT_EQ(l.out, "psxbrenmark: frame-interpolation blend = motion-adaptive clarity\n");
  l = capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation_blend(0), 1); });
  EXPECT_EQ(l.out, "psxbrenmark: frame-interpolation blend = linear crossfade\n");
  l = capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation_blend(2), 0); });
  EXPECT_EQ(l.err, "psxbrenmark: mod rejected invalid frame-interpolation blend 2\n");
}

TEST_F(FrontendHooks, MovieBezelLoadDiscAndControllerSetters) {
  Lines l = capture([] { EXPECT_EQ(psx_mod_set_auto_skip_fmv(1), 1); });
  EXPECT_EQ(l.out, "psxbrenmark: mod enabled automatic FMV skipping\n");
  EXPECT_EQ(g_auto_skip_fmv, 1);
  l = capture([] { EXPECT_EQ(psx_mod_set_auto_skip_fmv(0), 1); });
  EXPECT_EQ(l.out, "psxbrenmark: mod disabled automatic FMV skipping\n");
  l = capture([] { EXPECT_EQ(psx_mod_set_auto_skip_fmv(2), 0); });
  EXPECT_EQ(l.err, "psxbrenmark: mod rejected invalid auto-skip-FMV value 2\n");

  g_video_renderer = 0;
  l = capture([] { EXPECT_EQ(psx_mod_set_bezel_artwork(""), 0); });
  EXPECT_EQ(l.err, "psxbrenmark: mod rejected empty bezel artwork path\n");
  EXPECT_EQ(psx_mod_set_bezel_artwork(nullptr), 0);
  l = capture([] { EXPECT_EQ(psx_mod_set_bezel_artwork("bezel.png"), 1); });
  EXPECT_EQ(l.out, "psxbrenmark: mod selected bezel artwork bezel.png\n");
  EXPECT_EQ(g_bezel_path, "bezel.png");
  EXPECT_EQ(g_video_renderer, 1);
  // A headless run stays on the software renderer it was set up with.
  g_video_renderer = 0;
  g_headless = 1;
  capture([] { EXPECT_EQ(psx_mod_set_bezel_artwork("other.png"), 1); });
  capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation(60), 1); });
  EXPECT_EQ(g_video_renderer, 0);
  g_headless = 0;

  struct Load {
    uint32_t m, r;
    bool ok;
  } loads[] = {{0, 0, true}, {1024, 60, true}, {1025, 6, false}, {4, 61, false}};
  for (const Load& c : loads) {
    g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
    l = capture([&] { EXPECT_EQ(psx_mod_set_load_acceleration(c.m, c.r), c.ok ? 1 : 0); });
    if (c.ok) {
      EXPECT_EQ(l.out + l.err, "");
      EXPECT_EQ(g_mod_load_wall_multiplier, static_cast<int>(c.m));
      EXPECT_EQ(g_mod_load_release_frames, static_cast<int>(c.r));
    } else {
      EXPECT_EQ(l.err, "psxbrenmark: mod rejected load acceleration (multiplier " + std::to_string(c.m) +
                           ", release frames " + std::to_string(c.r) + ")\n");
      EXPECT_EQ(g_mod_load_wall_multiplier, -1);
    }
  }

  struct Disc {
    uint32_t div, budget;
    bool ok;
    int want_div, want_rate;
  } discs[] = {{0, 0, false, -1, -1},   {1025, 0, false, -1, -1}, {0, 256, true, 0, 256},
               {0, 257, false, -1, -1}, {2, 50, true, 2, -1},     {1024, 0, true, 1024, -1}};
  for (const Disc& c : discs) {
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
    l = capture([&] { EXPECT_EQ(psx_mod_set_disc_speed(c.div, c.budget), c.ok ? 1 : 0); });
    EXPECT_EQ(g_mod_disc_speed_divisor, c.want_div);
    EXPECT_EQ(g_mod_disc_instant_rate, c.want_rate);
    if (!c.ok) {
      EXPECT_EQ(l.err, "psxbrenmark: mod rejected disc speed (divisor " + std::to_string(c.div) + ", instant budget " +
                           std::to_string(c.budget) + ")\n");
    }
  }

  EXPECT_EQ(psx_mod_set_controller_mode_override(1, 2), 1);
  EXPECT_EQ(g_mod_controller_mode_override[1], 2);
  l = capture([] { EXPECT_EQ(psx_mod_set_controller_mode_override(2, 1), 0); });
  EXPECT_EQ(l.err, "psxbrenmark: mod rejected controller-mode override (player 2, mode 1)\n");
  l = capture([] { EXPECT_EQ(psx_mod_set_controller_mode_override(0, 3), 0); });
  EXPECT_EQ(g_mod_controller_mode_override[0], -1);

  auto policy = [](const ControllerPolicyRequest*) -> uint32_t { return 2; };
  EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, policy, 2, 7), 1);
  EXPECT_EQ(g_mod_controller_policy[0].fn, static_cast<ControllerPolicyFn>(policy));
  EXPECT_EQ(g_mod_controller_policy[0].initial_mode, 2);
  EXPECT_EQ(g_mod_controller_policy[0].config_capable, 1);
  l = capture([] { EXPECT_EQ(psx_mod_set_controller_presentation_policy(1, nullptr, 1, 0), 0); });
  EXPECT_EQ(l.err, "psxbrenmark: mod rejected controller-presentation policy (player 1, initial mode 1)\n");
  g_mod_controller_policy[0] = {nullptr, 1, 0};
}

TEST_F(FrontendHooks, ScanlinesSmoothingAndFmvConfig) {
  g_video_scanline_strength = 0.5f;
  psx_video_set_scanlines(1, 2.0f);  // out of range: the stored strength stays
  float s = 0;
  EXPECT_EQ(psx_video_get_scanlines(&s), 1);
  EXPECT_FLOAT_EQ(s, 0.5f);
  psx_video_set_scanlines(0, 0.25f);
  EXPECT_EQ(psx_video_get_scanlines(nullptr), 0);
  EXPECT_FLOAT_EQ(g_video_scanline_strength, 0.25f);
  EXPECT_EQ(psx_smooth_60fps_set(5), 1);
  EXPECT_EQ(g_smooth_60fps, 1);
  EXPECT_EQ(psx_smooth_60fps_set(0), 0);

  g_auto_skip_fmv = 1;
  g_fmv_skip_total_table = 0x80012340;
  g_fmv_skip_movie_id = 0x80012300;
  g_fmv_skip_no_xa_hold = 6;
  int a = 0, t = 0, m = 0, h = 0;
  const char* path = nullptr;
  debug_get_fmv_config(&a, &t, &m, &h, &path);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(static_cast<uint32_t>(t), 0x80012340u);
  EXPECT_EQ(static_cast<uint32_t>(m), 0x80012300u);
  EXPECT_EQ(h, 6);
  EXPECT_STREQ(path, "(null)");
  debug_get_fmv_config(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(FrontendHooks, SavestateNotificationsAndTheLoadRestart) {
  psx_test::TestClock clock;
  struct Case {
    int load, slot, ok;
    const char* text;
  } cases[] = {{0, 0, 1, "Saved slot 1"}, {1, 4, 1, "Loaded slot 5"}, {0, 2, 0, "Save failed slot 3"},
               {1, 11, 0, "Load failed slot 12"}};
  for (const Case& c : cases) {
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    psx_frontend_on_savestate_notify(c.load, c.slot, c.ok);
    uint32_t* px = nullptr;
    int w = 0;
    ASSERT_EQ(host_osd_image(&px, &w, nullptr), 1);
    EXPECT_EQ(w, static_cast<int>(std::string(c.text).size()) * 16 + 8) << c.text;
    host_osd_push(c.text, 1);  // the same text again renders the same image
    EXPECT_EQ(host_osd_image(nullptr, &w, nullptr), 1);
    const bool guard = c.load && c.ok;
    EXPECT_EQ(g_savestate_input_guard_min_until != 0, guard) << c.text;
    if (guard) {
      EXPECT_EQ(g_savestate_input_guard_min_until, clock.now_ns() / 1000000 + 90);
      EXPECT_EQ(g_savestate_input_guard_max_until, clock.now_ns() / 1000000 + 700);
    }
  }

  s_frame_pacer.deadline = 123;
  s_disabled_frame_presented = 1;
  s_force_present_after_load = 0;
  s_d24_cutover_blank = 2;
  s_d24_saw_gap = 1;
  psx_frontend_on_savestate_loaded();
  EXPECT_EQ(s_frame_pacer.deadline, 0u);
  EXPECT_EQ(s_disabled_frame_presented, 0);
  EXPECT_EQ(s_force_present_after_load, 1);
  EXPECT_EQ(s_d24_cutover_blank, 0);
  EXPECT_EQ(s_d24_saw_gap, 0);
}

std::vector<int> s_hook_calls;

TEST_F(FrontendHooks, FrameHooksRunInRegistrationOrder) {
  mod_register_frame_hook([] { s_hook_calls.push_back(1); });
  mod_register_frame_hook(nullptr);
  mod_register_frame_hook([] { s_hook_calls.push_back(2); });
  mod_register_frame_hook([] { s_hook_calls.push_back(3); });
  mod_run_frame_hooks();
  mod_run_frame_hooks();
  EXPECT_EQ(s_hook_calls, (std::vector<int>{1, 2, 3, 1, 2, 3}));
}

TEST_F(FrontendHooks, WidescreenProjection) {
  struct Case {
    int num, den, native, engaged, mode;
  } cases[] = {
      {4, 3, 1, 0, 0},   // 4:3: plain
      {16, 9, 1, 0, 2},  // native wide
      {16, 9, 0, 0, 1},  // GTE squash
      {16, 9, 1, 1, -1}, // pending until game entry: nothing
  };
  for (const Case& c : cases) {
    g_ws_projection_mode = -1;
    g_video_aspect_num = c.num;
    g_video_aspect_den = c.den;
    g_ws_native_wide = c.native;
    g_ws_engaged = c.engaged;
    refresh_widescreen_projection();
    EXPECT_EQ(g_ws_projection_mode, c.mode) << c.num << ":" << c.den << " native " << c.native;
    if (c.mode >= 0) {
      EXPECT_EQ(g_ws_projection_num, c.num);
      EXPECT_EQ(g_ws_projection_den, c.den);
    }
  }
  // Native wide off while 16:9 is active: squash from the next refresh.
  g_ws_engaged = 0;
  g_video_aspect_num = 16;
  g_video_aspect_den = 9;
  psx_ws_set_native_wide(1);
  EXPECT_EQ(g_ws_projection_mode, 2);
  psx_ws_set_native_wide(0);
  EXPECT_EQ(psx_ws_get_native_wide(), 0);
  EXPECT_EQ(g_ws_projection_mode, 1);
}

// The console's host table: a console without a host until the front end
// fills it, and for every entry a host leaves null.
using Slot = void (*)(void);

std::vector<Slot> entries(const PsxHostHooks& table) {
  std::vector<Slot> slots(sizeof table / sizeof(Slot));
  std::memcpy(slots.data(), &table, sizeof table);
  return slots;
}

std::vector<Slot> no_host_entries() {
  psx_host_set_hooks(nullptr);
  return entries(g_psx_host);
}

TEST(HostTable, AnswersAsAConsoleWithoutAHostUntilFilled) {
  psx_host_set_hooks(nullptr);
  for (Slot entry : entries(g_psx_host)) EXPECT_NE(entry, nullptr);
  EXPECT_EQ(g_psx_host.diag.shot_request("shot.png"), 0);
  char label[8] = "F11";
  EXPECT_EQ(g_psx_host.savestate.key_label(6, label, sizeof label), label);
  EXPECT_STREQ(label, "");
  const char* path = nullptr;
  int auto_skip = 7;
  g_psx_host.debug_settings.fmv_config(&auto_skip, nullptr, nullptr, nullptr, &path);
  EXPECT_EQ(auto_skip, 0);
  EXPECT_STREQ(path, "(null)");
  EXPECT_EQ(g_psx_host.diag.present_ring_total(), 0u);
  EXPECT_EQ(g_psx_host.mod_settings.set_bezel_artwork("bezel.png"), 0);
  EXPECT_EQ(g_psx_host.diag.present_slow_count(), 0u);
  // The debug server may still flip the switches.
  EXPECT_EQ(g_psx_host.debug_settings.turbo_loads(), 0);
  g_psx_host.debug_settings.set_turbo_loads(1);
  EXPECT_EQ(g_psx_host.debug_settings.turbo_loads(), 1);
  g_psx_host.debug_settings.set_turbo_loads(0);
}

int test_needs_present() { return 7; }

TEST(HostTable, AnEntryTheHostLeavesNullKeepsTheNoHostAnswer) {
  const std::vector<Slot> none = no_host_entries();
  PsxHostHooks partial = {};
  partial.presenter.osd_needs_present = test_needs_present;
  psx_host_set_hooks(&partial);
  const std::vector<Slot> installed = entries(g_psx_host);
  const Slot mine = reinterpret_cast<Slot>(&test_needs_present);
  ASSERT_EQ(installed.size(), none.size());
  int kept = 0;
  for (size_t i = 0; i < installed.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    if (installed[i] == mine) {
      ++kept;
    } else {
      EXPECT_EQ(installed[i], none[i]);
    }
  }
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(g_psx_host.presenter.osd_needs_present(), 7);
  uint32_t* pixels = nullptr;
  int w = 5, h = 5;
  EXPECT_EQ(g_psx_host.presenter.osd_image(&pixels, &w, &h), 0);
  EXPECT_EQ(w, 0);
  psx_host_set_hooks(nullptr);
}

TEST(HostTable, TheFrontEndFillsEveryEntryWithItsOwn) {
  const std::vector<Slot> none = no_host_entries();
  frontend_hooks_install();
  const std::vector<Slot> installed = entries(g_psx_host);
  ASSERT_EQ(installed.size(), none.size());
  for (size_t i = 0; i < installed.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_NE(installed[i], nullptr);
    EXPECT_NE(installed[i], none[i]);  // not left to the no-host answer
  }
  EXPECT_EQ(g_psx_host.savestate.notify, &psx_frontend_on_savestate_notify);
  EXPECT_EQ(g_psx_host.presenter.osd_image, &host_osd_image);
  EXPECT_EQ(g_psx_host.presenter.vsync_owns_cadence, &psx_present_vsync_owns_cadence);
  EXPECT_EQ(g_psx_host.mod_settings.set_disc_speed, &psx_mod_set_disc_speed);
  // The accessors read and set the front end's own state.
  g_turbo_loads_enabled = 0;
  g_psx_host.debug_settings.set_turbo_loads(1);
  EXPECT_EQ(g_turbo_loads_enabled, 1);
  g_turbo_audio_sink_enabled = 1;
  EXPECT_EQ(g_psx_host.debug_settings.turbo_audio_sink(), 1);
  g_present_slow_count = 3;
  g_present_vsync_disabled = 1;
  EXPECT_EQ(g_psx_host.diag.present_slow_count(), 3u);
  EXPECT_EQ(g_psx_host.diag.present_vsync_disabled(), 1);
  g_turbo_loads_enabled = g_turbo_audio_sink_enabled = 0;
  g_present_slow_count = 0;
  g_present_vsync_disabled = 0;
  psx_host_set_hooks(nullptr);
  EXPECT_NE(g_psx_host.savestate.notify, &psx_frontend_on_savestate_notify);
}

}  // namespace
