// The mod-owned settings by table: each setter's bounds, effects and lines,
// and the frame hooks' order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/host_config.h"
#include "frontend/host_widescreen.h"
#include "frontend/mod_settings.h"
#include "frontend/pad_input.h"
#include "frontend/present_cadence.h"

namespace {

struct Lines {
  std::string out, err;
};

// Runs f with both output streams redirected and returns what it printed. Calls must not be
// nested, since gtest allows one capture per stream at a time. A failing EXPECT inside f prints
// its message into the captured output.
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

// The setters write process-wide globals, so each test starts from the same values here.
class ModSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    host_config_reset_for_tests();
    g_ws_adaptive_view = 0;
    g_ws_adaptive_max_num = 16;
    g_ws_adaptive_max_den = 9;
    // The stock rate of 59.94 differs from every rate a test selects, so a setter that failed to
    // store its period would be noticed.
    g_guest_frame_period_ms = g_frame_period_ms = 1000.0 / 59.94;
    // For these overrides -1 means that no mod has chosen a value. Zero cannot serve as the
    // marker, because 0 is a valid choice for some of them.
    g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
    g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = -1;
    g_bezel_path.clear();
  }
};

TEST_F(ModSettings, DisplayAspectSetters) {
  // The accepted range runs from 4:3 to 32:9 inclusive: 5:4 is too narrow and 33:9 too wide.
  // 100:56 lies inside the range but is refused for its size, while 99:56 passes. A zero in either
  // place is refused as well.
  struct Case {
    uint32_t num, den;
    bool ok;
  } cases[] = {{21, 9, true}, {4, 3, true}, {5, 4, false}, {32, 9, true}, {33, 9, false},
               {100, 56, false}, {16, 0, false}, {0, 3, false}, {99, 56, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.num) + ":" + std::to_string(c.den));
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    // Starts with the adaptive view on, so that an accepted fixed aspect can be seen to switch it
    // off and a rejected one to leave it alone.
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
    // The adaptive setter gets the opposite start, because it must switch the view on.
    g_ws_adaptive_view = 0;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    l = capture([&] { EXPECT_EQ(psx_mod_set_adaptive_display_aspect(c.num, c.den), c.ok ? 1 : 0); });
    if (c.ok) {
      EXPECT_EQ(l.out, "psxbrenmark: mod selected adaptive display aspect (initial 4:3, range 4:3 through " + n + ")\n");
      EXPECT_EQ(g_ws_adaptive_view, 1);
      // The requested aspect becomes only the upper limit of the range.
      EXPECT_EQ(g_ws_adaptive_max_num, static_cast<int>(c.num));
      EXPECT_EQ(g_video_aspect_num, 4);  // the current aspect stays the initial one
    } else {
      EXPECT_EQ(l.err, "psxbrenmark: mod rejected invalid adaptive display aspect " + n + "\n");
      EXPECT_EQ(g_ws_adaptive_view, 0);
    }
  }
}

TEST_F(ModSettings, PacingAndBlendingSetters) {
  Lines l = capture([] { EXPECT_EQ(psx_mod_set_native_vblank_rate(60), 1); });
  EXPECT_EQ(l.out, "psxbrenmark: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n");
  EXPECT_EQ(g_video_vsync, 1);  // 60 keeps the vsync setting
  EXPECT_DOUBLE_EQ(g_guest_frame_period_ms, 1000.0 / 60);
  EXPECT_DOUBLE_EQ(g_frame_period_ms, 1000.0 / 60);
  // Any accepted rate other than 60 turns vsync off, as 61 shows here and 0 further down.
  capture([] { EXPECT_EQ(psx_mod_set_native_vblank_rate(61), 1); });
  EXPECT_EQ(g_video_vsync, 0);
  // Turned on again by hand, so the check below can tell that a rejected rate leaves it unchanged.
  g_video_vsync = 1;
  l = capture([] { EXPECT_EQ(psx_mod_set_native_vblank_rate(59), 0); });
  EXPECT_EQ(l.err, "psxbrenmark: mod rejected invalid native VBlank rate 59 FPS\n");
  EXPECT_EQ(g_video_vsync, 1);
  // Still the period of the last accepted rate, 61, and not of the refused 59.
  EXPECT_DOUBLE_EQ(g_frame_period_ms, 1000.0 / 61);
  capture([] { EXPECT_EQ(psx_mod_set_native_vblank_rate(1001), 0); });
  // Zero is accepted although 59 is too low: it means no pacing, stored as a period of 0.0.
  l = capture([] { EXPECT_EQ(psx_mod_set_native_vblank_rate(0), 1); });
  EXPECT_EQ(l.out, "psxbrenmark: mod selected uncapped native guest VBlank pacing\n");
  EXPECT_EQ(g_frame_period_ms, 0.0);
  EXPECT_EQ(g_video_vsync, 0);

  // The renderer and vsync begin at the values that blending must change, so both switches are
  // visible.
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
  // Zero again has a meaning of its own: follow the display's refresh rate.
  l = capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation(0), 1); });
  EXPECT_EQ(l.out,
            "psxbrenmark: mod selected display-refresh presentation-only temporal blending; guest timing remains "
            "stock (no motion vectors)\n");
  l = capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation(30), 0); });
  EXPECT_EQ(l.err, "psxbrenmark: mod rejected invalid interpolated frame rate 30 FPS\n");
  // The value is the 0 stored by the previous accepted call; the refused 30 did not replace it.
  EXPECT_EQ(g_frame_interpolation_fps, 0);

  l = capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation_blend(1), 1); });
  EXPECT_EQ(l.out, "psxbrenmark: frame-interpolation blend = motion-adaptive clarity\n");
  l = capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation_blend(0), 1); });
  EXPECT_EQ(l.out, "psxbrenmark: frame-interpolation blend = linear crossfade\n");
  l = capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation_blend(2), 0); });
  EXPECT_EQ(l.err, "psxbrenmark: mod rejected invalid frame-interpolation blend 2\n");
}

TEST_F(ModSettings, MovieBezelLoadDiscAndControllerSetters) {
  Lines l = capture([] { EXPECT_EQ(psx_mod_set_auto_skip_fmv(1), 1); });
  EXPECT_EQ(l.out, "psxbrenmark: mod enabled automatic FMV skipping\n");
  EXPECT_EQ(g_auto_skip_fmv, 1);
  l = capture([] { EXPECT_EQ(psx_mod_set_auto_skip_fmv(0), 1); });
  EXPECT_EQ(l.out, "psxbrenmark: mod disabled automatic FMV skipping\n");
  // Only 0 and 1 are valid. Another nonzero value is refused instead of being taken as on.
  l = capture([] { EXPECT_EQ(psx_mod_set_auto_skip_fmv(2), 0); });
  EXPECT_EQ(l.err, "psxbrenmark: mod rejected invalid auto-skip-FMV value 2\n");

  g_video_renderer = 0;
  l = capture([] { EXPECT_EQ(psx_mod_set_bezel_artwork(""), 0); });
  EXPECT_EQ(l.err, "psxbrenmark: mod rejected empty bezel artwork path\n");
  // A null path is refused like an empty one, and must not be read as a string.
  EXPECT_EQ(psx_mod_set_bezel_artwork(nullptr), 0);
  l = capture([] { EXPECT_EQ(psx_mod_set_bezel_artwork("bezel.png"), 1); });
  EXPECT_EQ(l.out, "psxbrenmark: mod selected bezel artwork bezel.png\n");
  EXPECT_EQ(g_bezel_path, "bezel.png");
  EXPECT_EQ(g_video_renderer, 1);
  // A headless run stays on the software renderer it was set up with.
  g_video_renderer = 0;
  // Both setters that otherwise select renderer 1 are tried with the headless flag set; they still
  // succeed but leave the renderer at 0.
  g_headless = 1;
  capture([] { EXPECT_EQ(psx_mod_set_bezel_artwork("other.png"), 1); });
  capture([] { EXPECT_EQ(psx_mod_set_frame_interpolation(60), 1); });
  EXPECT_EQ(g_video_renderer, 0);
  g_headless = 0;

  // Both limits are inclusive, 1024 for the multiplier and 60 for the release frames. The two bad
  // rows exceed one limit each, so each check is tested separately.
  struct Load {
    uint32_t m, r;
    bool ok;
  } loads[] = {{0, 0, true}, {1024, 60, true}, {1025, 6, false}, {4, 61, false}};
  for (const Load& c : loads) {
    g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
    l = capture([&] { EXPECT_EQ(psx_mod_set_load_acceleration(c.m, c.r), c.ok ? 1 : 0); });
    if (c.ok) {
      // Success prints nothing on either stream, unlike the display setters.
      EXPECT_EQ(l.out + l.err, "");
      EXPECT_EQ(g_mod_load_wall_multiplier, static_cast<int>(c.m));
      EXPECT_EQ(g_mod_load_release_frames, static_cast<int>(c.r));
    } else {
      EXPECT_EQ(l.err, "psxbrenmark: mod rejected load acceleration (multiplier " + std::to_string(c.m) +
                           ", release frames " + std::to_string(c.r) + ")\n");
      // A refused pair stores nothing, even when one of its values was valid.
      EXPECT_EQ(g_mod_load_wall_multiplier, -1);
    }
  }

  // The divisor decides how the budget is used. With 0 the budget must be 1 to 256 and is stored
  // as the instant rate; with 1 to 1024 the budget is ignored, so {2, 50} stores 2 and leaves the
  // rate at -1.
  struct Disc {
    uint32_t div, budget;
    bool ok;
    int want_div, want_rate;
  } discs[] = {{0, 0, false, -1, -1},   {1025, 0, false, -1, -1}, {0, 256, true, 0, 256},
               {0, 257, false, -1, -1}, {2, 50, true, 2, -1},     {1024, 0, true, 1024, -1}};
  for (const Disc& c : discs) {
    // Cleared for each row, so a value left by an accepted row cannot hide a wrong store.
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
  // Players are numbered 0 and 1, so 2 is out of range even with a valid mode. The next call has a
  // valid player but a mode above 2.
  l = capture([] { EXPECT_EQ(psx_mod_set_controller_mode_override(2, 1), 0); });
  EXPECT_EQ(l.err, "psxbrenmark: mod rejected controller-mode override (player 2, mode 1)\n");
  l = capture([] { EXPECT_EQ(psx_mod_set_controller_mode_override(0, 3), 0); });
  EXPECT_EQ(g_mod_controller_mode_override[0], -1);

  // The lambda captures nothing, so it converts to a plain function pointer, which the cast below
  // needs for the comparison.
  auto policy = [](const ControllerPolicyRequest*) -> uint32_t { return 2; };
  EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, policy, 2, 7), 1);
  EXPECT_EQ(g_mod_controller_policy[0].fn, static_cast<ControllerPolicyFn>(policy));
  EXPECT_EQ(g_mod_controller_policy[0].initial_mode, 2);
  // The 7 passed in is stored as 1: any nonzero value is reduced to a plain flag.
  EXPECT_EQ(g_mod_controller_policy[0].config_capable, 1);
  // The player and mode are valid here, so the missing function alone causes the refusal.
  l = capture([] { EXPECT_EQ(psx_mod_set_controller_presentation_policy(1, nullptr, 1, 0), 0); });
  EXPECT_EQ(l.err, "psxbrenmark: mod rejected controller-presentation policy (player 1, initial mode 1)\n");
  // Put back by hand, because the assignments in SetUp do not include the policy table.
  g_mod_controller_policy[0] = {nullptr, 1, 0};
}

// The hooks capture nothing, so they record their calls through this variable at namespace scope.
std::vector<int> s_hook_calls;

TEST_F(ModSettings, FrameHooksRunInRegistrationOrder) {
  mod_register_frame_hook([] { s_hook_calls.push_back(1); });
  // A null hook must take no place in the order and must not be called.
  mod_register_frame_hook(nullptr);
  mod_register_frame_hook([] { s_hook_calls.push_back(2); });
  mod_register_frame_hook([] { s_hook_calls.push_back(3); });
  mod_run_frame_hooks();
  // The second run repeats the sequence, which shows that hooks stay registered after they have
  // run. Nothing here removes them again.
  mod_run_frame_hooks();
  EXPECT_EQ(s_hook_calls, (std::vector<int>{1, 2, 3, 1, 2, 3}));
}

}  // namespace
