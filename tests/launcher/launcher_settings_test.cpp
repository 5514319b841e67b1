// Settings rows: each family as a table of (value, gates) -> (value, label).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "launcher_fixture.h"

namespace {

using launcher_test::make_model;

// A model with every gate open unless a case closes it.
std::unique_ptr<LauncherModel> open_model() {
  // Starts from the shared PlayStation config and opens the gates the rows below depend on.
  // Adaptive view is not set here: the tests that need it set it on the model after this returns.
  BrenmarkLauncherCConfig cfg = launcher_test::psx_config();
  cfg.rewind_offered = 1;
  cfg.vsync_offered = 1;
  cfg.fmv_filter_offered = 1;
  cfg.sharp_fractional_offered = 1;
  cfg.affine_filter_offered = 1;
  cfg.frame_blend_offered = 1;
  cfg.widescreen_offered = 1;
  cfg.shader_presets_offered = 1;
  BrenmarkLauncherCSettings s = launcher_test::psx_settings();
  auto m = make_model();
  launcher_model_init(m.get(), &s, &cfg, nullptr);
  return m;
}

// One press of a cycling row: the stored value before it and what must be stored afterwards.
struct CycleCase {
  int before;
  int after;
  const char* label;  // label of the value after, or null when not checked
};

// Runs one press per case on a fresh model, so no case sees what another one stored. The start
// value is written straight into the field, past the model's functions, which lets values no press
// would produce, such as a fullscreen of -5, reach the code. Pass a null label function to check
// the stored value alone.
void run_cycle(const char* what, int BrenmarkLauncherCSettings::*field, void (*op)(LauncherModel*),
               const char* (*label)(const LauncherModel*), std::initializer_list<CycleCase> cases) {
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(std::string(what) + " from " + std::to_string(c.before));
    auto m = open_model();
    m.get()->settings.*field = c.before;
    op(m.get());
    EXPECT_EQ(m->settings.*field, c.after);
    if (label && c.label) {
      EXPECT_STREQ(label(m.get()), c.label);
    }
  }
}

TEST(LauncherSettings, Cycles) {
  // Scale runs up to 6 and wraps to 1. Zero and negative values land on 1 as well, not on 2.
  run_cycle("scale", &BrenmarkLauncherCSettings::window_scale, launcher_model_cycle_scale, launcher_model_scale_label,
            {{1, 2, "2x"}, {5, 6, "6x"}, {6, 1, "1x"}, {0, 1, "1x"}, {-4, 1, "1x"}});
  // A width that is not a stop goes to 1280, not to the first stop: 1366 moves to 1280.
  run_cycle("window size", &BrenmarkLauncherCSettings::window_width, launcher_model_cycle_window_size, nullptr,
            {{960, 1280, nullptr}, {1280, 1600, nullptr}, {1600, 1920, nullptr}, {1920, 960, nullptr},
             {1366, 1280, nullptr}});
  // Values outside 0 to 2 act as the nearest end before the step: -5 counts as 0 and moves to 1,
  // while 9 counts as 2 and wraps to 0.
  run_cycle("fullscreen", &BrenmarkLauncherCSettings::fullscreen, launcher_model_cycle_fullscreen,
            launcher_model_fullscreen_label,
            {{0, 1, "Borderless"}, {1, 2, "Exclusive"}, {2, 0, "Off"}, {-5, 1, "Borderless"}, {9, 0, "Off"}});
  // The order is not ascending: 32040 comes after 48000 and leads back to 32000. A rate that is
  // not a stop, such as 22050, restarts at 32000.
  run_cycle("freq", &BrenmarkLauncherCSettings::audio_rate, launcher_model_cycle_freq, launcher_model_freq_label,
            {{32000, 44100, "44100 Hz"},
             {44100, 48000, "48000 Hz"},
             {48000, 32040, "32040 Hz"},
             {32040, 32000, "32000 Hz"},
             {22050, 32000, "32000 Hz"}});
  // Zero counts as 1, so both move to 2. Anything from 4 up goes back to 1, as 7 shows.
  run_cycle("supersampling", &BrenmarkLauncherCSettings::supersampling, launcher_model_cycle_supersampling,
            launcher_model_supersampling_label,
            {{0, 2, "2x"}, {1, 2, "2x"}, {3, 4, "4x"}, {4, 1, "1x"}, {7, 1, "1x"}});
  // The steps double from 2 to 8. A value that is not a stop turns the setting off instead of
  // moving to a neighbour, so 1, 3 and 16 all give 0.
  run_cycle("antialiasing", &BrenmarkLauncherCSettings::antialiasing, launcher_model_cycle_aa, launcher_model_aa_label,
            {{0, 2, "2x"}, {2, 4, "4x"}, {4, 8, "8x"}, {8, 0, "Off"}, {1, 0, "Off"}, {3, 0, "Off"}, {16, 0, "Off"}});
  // Stored values start at 1, so 0 is not a stop and moves to Nearest.
  run_cycle("fmv filter", &BrenmarkLauncherCSettings::fmv_filter, launcher_model_cycle_fmv_filter,
            launcher_model_fmv_filter_label,
            {{1, 2, "Bilinear"}, {2, 3, "Sharp"}, {3, 4, "Bicubic"}, {4, 1, "Nearest"}, {0, 1, "Nearest"}});
  // 75 is not a stop and counts as 50, so the press gives 100. The label follows the same reading
  // and shows "50" for 75.
  run_cycle("rewind depth", &BrenmarkLauncherCSettings::rewind_depth, launcher_model_cycle_rewind_depth,
            launcher_model_rewind_depth_label, {{50, 100, "100"}, {200, 50, "50"}, {75, 100, "100"}});
  // A value that is not a stop counts as 15, so 7 and 0 both move on to 30, the stop after it.
  run_cycle("rewind interval", &BrenmarkLauncherCSettings::rewind_interval, launcher_model_cycle_rewind_interval,
            launcher_model_rewind_interval_label,
            {{1, 4, "4"}, {15, 30, "30"}, {30, 1, "1"}, {7, 30, "30"}, {0, 30, "30"}});
  // Off is stored as 1, not 0. Both 0 and 7 count as Off, so one press turns vsync on.
  run_cycle("vsync", &BrenmarkLauncherCSettings::vsync_mode, launcher_model_cycle_vsync, launcher_model_vsync_label,
            {{1, 2, "On"}, {2, 3, "Adaptive"}, {3, 1, "Off"}, {0, 2, "On"}, {7, 2, "On"}});
  // The lambda fits the call to the plain void function pointer run_cycle takes. Zero stands for
  // the display's own rate, and 60 is not a stop, so it moves to 90.
  run_cycle("interp fps", &BrenmarkLauncherCSettings::interp_fps,
            [](LauncherModel* m) { launcher_model_cycle_interp_fps(m); }, launcher_model_interp_fps_label,
            {{90, 120, "120 fps"}, {240, 0, "Display refresh"}, {0, 90, "90 fps"}, {60, 90, "90 fps"}});
}

// Label functions must give a usable text for a stored value that is not a stop, as a settings
// file could hold one. The fallback differs by row, so it is pinned row by row.
TEST(LauncherSettings, LabelsOfOddValues) {
  auto m = open_model();
  // The label shows a plain "On" for a level it has no name for, although the next press would
  // turn it off.
  m->settings.antialiasing = 3;
  EXPECT_STREQ(launcher_model_aa_label(m.get()), "On");
  m->settings.rewind_depth = 75;
  EXPECT_STREQ(launcher_model_rewind_depth_label(m.get()), "50");
  m->settings.rewind_interval = -2;
  EXPECT_STREQ(launcher_model_rewind_interval_label(m.get()), "15");
  // Above the range the label shows the top stop: 9 reads as "4x", and a fullscreen of 7 below
  // reads as "Exclusive".
  m->settings.supersampling = 9;
  EXPECT_STREQ(launcher_model_supersampling_label(m.get()), "4x");
  m->settings.fullscreen = 7;
  EXPECT_STREQ(launcher_model_fullscreen_label(m.get()), "Exclusive");
  m->settings.vsync_mode = 0;
  EXPECT_STREQ(launcher_model_vsync_label(m.get()), "Off");
  // The height is worked out from the width and the aspect, rounded down: 1280 * 9 / 21 = 548.57
  // gives 548 at index 2, and 1280 * 9 / 16 = 720 at index 1. The escaped bytes are the UTF-8
  // multiplication sign.
  m->settings.window_width = 1280;
  m->settings.aspect_index = 2;
  EXPECT_STREQ(launcher_model_window_size_label(m.get()), "1280 \xC3\x97 548");
  m->settings.aspect_index = 1;
  EXPECT_STREQ(launcher_model_window_size_label(m.get()), "1280 \xC3\x97 720");
  // A width of 0 falls back to 960, which at 4:3 gives 960 * 3 / 4 = 720.
  m->settings.window_width = 0;
  m->settings.aspect_index = 0;
  EXPECT_STREQ(launcher_model_window_size_label(m.get()), "960 \xC3\x97 720");
  // Zero reads as the default of 8 cells, and 40 is cut to the upper limit of 16.
  m->settings.ws_cells = 0;
  EXPECT_STREQ(launcher_model_ws_cells_label(m.get()), "8 cells");
  m->settings.ws_cells = 40;
  EXPECT_STREQ(launcher_model_ws_cells_label(m.get()), "16 cells");
  // A null model reads the neutral texts.
  EXPECT_STREQ(launcher_model_vsync_label(nullptr), "On");
  EXPECT_STREQ(launcher_model_fmv_filter_label(nullptr), "Bicubic");
  EXPECT_STREQ(launcher_model_scaling_filter_label(nullptr), "Nearest");
  EXPECT_STREQ(launcher_model_view_mode_label(nullptr), "Native");
  EXPECT_STREQ(launcher_model_language_label(nullptr), "");
  EXPECT_STREQ(launcher_model_display_layout_label(nullptr), "Default");
}

// Gated rows do nothing while their configuration does not offer them.
TEST(LauncherSettings, GatesClosed) {
  // Value-initialised, so the offered flags are all 0. The console name is the one thing set.
  BrenmarkLauncherCConfig cfg{};
  cfg.console_name = "PLAYSTATION";
  BrenmarkLauncherCSettings s = launcher_test::psx_settings();
  auto m = make_model();
  launcher_model_init(m.get(), &s, &cfg, nullptr);
  // Taken after init, so whatever init does to the settings does not count as a change. Copying
  // the raw bytes brings any padding along, which the memcmp at the end also compares.
  BrenmarkLauncherCSettings before;
  std::memcpy(&before, &m->settings, sizeof before);
  launcher_model_cycle_rewind_depth(m.get());
  launcher_model_cycle_rewind_interval(m.get());
  launcher_model_toggle_rewind_enabled(m.get());
  launcher_model_cycle_vsync(m.get());
  launcher_model_toggle_vsync(m.get());
  launcher_model_cycle_fmv_filter(m.get());
  launcher_model_cycle_scaling_filter(m.get());
  launcher_model_toggle_affine_filter(m.get());
  launcher_model_toggle_frame_blend(m.get());
  launcher_model_toggle_widescreen(m.get());
  launcher_model_toggle_adaptive_view(m.get());
  // With the gate open this call also changes output_kind and renderer_index, so comparing the
  // whole record catches a gate that stops the path but lets those two through.
  launcher_model_set_shader_path(m.get(), "/s.slangp");
  launcher_model_clear_shader_path(m.get());
  launcher_model_cycle_display_layout(m.get());
  launcher_model_cycle_language(m.get());
  launcher_model_cycle_aspect(m.get());
  // The delta is not added: the call returns 8, not 11, and the comparison below shows that
  // nothing was stored.
  EXPECT_EQ(launcher_model_ws_cells_delta(m.get(), 3), 8);  // no widescreen cells on this profile
  EXPECT_EQ(std::memcmp(&before, &m->settings, sizeof before), 0);
}

// One model serves the whole test and s refers to its settings, so writes through s set up the
// next call and reads see its result. Steps without a write of their own depend on the state left
// before them.
TEST(LauncherSettings, Toggles) {
  auto m = open_model();
  BrenmarkLauncherCSettings& s = m->settings;
  // Exclusive counts as on, so the first toggle gives 0. The second gives 1, Borderless: the
  // earlier 2 is not remembered.
  s.fullscreen = 2;
  EXPECT_EQ(launcher_model_toggle_fullscreen(m.get()), 0);
  EXPECT_EQ(launcher_model_toggle_fullscreen(m.get()), 1);
  s.geometry_correction = 0;
  EXPECT_EQ(launcher_model_toggle_geometry_correction(m.get()), 1);
  // Geometry correction is on at this point, yet it is reported as having no effect until
  // supersampling rises above 1.
  s.supersampling = 1;
  EXPECT_EQ(launcher_model_geometry_correction_inert(m.get()), 1);
  s.supersampling = 2;
  EXPECT_EQ(launcher_model_geometry_correction_inert(m.get()), 0);
  s.spu_hq = 5;  // any non-zero reads as on
  EXPECT_EQ(launcher_model_toggle_spu_hq(m.get()), 0);
  // These three calls expect 1, so the fixture's settings must start with all three off.
  EXPECT_EQ(launcher_model_toggle_frame_interp(m.get()), 1);
  EXPECT_EQ(launcher_model_toggle_skip_fmv(m.get()), 1);
  EXPECT_EQ(launcher_model_toggle_turbo_loads(m.get()), 1);
  // Expects Nearest after the first toggle, so the fixture must start on Bilinear.
  launcher_model_toggle_texture_filter(m.get());
  EXPECT_STREQ(launcher_model_texture_filter_label(m.get()), "Nearest");
  launcher_model_toggle_texture_filter(m.get());
  EXPECT_STREQ(launcher_model_texture_filter_label(m.get()), "Bilinear");
  launcher_model_toggle_perspective_texturing(m.get());
  EXPECT_EQ(s.perspective_texturing, 1);
  // The toggle moves between Off (1) and On (2). From Adaptive (3) it goes to On, not Off, unlike
  // the cycle, where 3 leads to 1.
  s.vsync_mode = 2;
  launcher_model_toggle_vsync(m.get());
  EXPECT_EQ(s.vsync_mode, 1);
  s.vsync_mode = 3;
  launcher_model_toggle_vsync(m.get());
  EXPECT_EQ(s.vsync_mode, 2);

  // Scaling filter: nearest -> linear -> sharp fractional -> nearest.
  s.linear_filter = 0;
  // Two flags hold one choice of three, so both have to be cleared to start from Nearest.
  s.sharp_fractional = 0;
  // Four presses over three choices, so the last one shows that the cycle starts again.
  const char* labels[] = {"Linear", "Sharp fractional", "Nearest", "Linear"};
  for (const char* label : labels) {
    launcher_model_cycle_scaling_filter(m.get());
    EXPECT_STREQ(launcher_model_scaling_filter_label(m.get()), label);
  }
  s.sharp_fractional = 1;
  s.linear_filter = 0;
  launcher_model_toggle_filter(m.get());  // linear on clears sharp fractional
  EXPECT_EQ(s.linear_filter, 1);
  EXPECT_EQ(s.sharp_fractional, 0);

  // A null path is stored as an empty string.
  launcher_model_set_shader_path(m.get(), nullptr);
  EXPECT_STREQ(s.shader_path, "");
  s.output_kind = 0;
  s.renderer_index = 0;
  // 600 characters are cut to 511, which leaves room for the terminator. Setting a path also moves
  // output_kind and renderer_index, which were zeroed above so that the change shows.
  std::string longp(600, 's');
  launcher_model_set_shader_path(m.get(), longp.c_str());
  EXPECT_EQ(std::strlen(s.shader_path), 511u);
  EXPECT_EQ(s.output_kind, 2);
  EXPECT_EQ(s.renderer_index, 1);
  launcher_model_clear_shader_path(m.get());
  EXPECT_STREQ(s.shader_path, "");
}

// The delta functions return the sum before the upper limit is applied but store the limited
// value: 80 + 30 returns 110 and stores 100. At the lower limit both agree: 100 - 300 returns and
// stores 0.
TEST(LauncherSettings, Deltas) {
  auto m = open_model();
  m->settings.volume = 80;
  EXPECT_EQ(launcher_model_volume_delta(m.get(), 30), 110);
  EXPECT_EQ(m->settings.volume, 100);
  EXPECT_EQ(launcher_model_volume_delta(m.get(), -300), 0);
  EXPECT_EQ(m->settings.volume, 0);
  m->settings.volume = 50;
  EXPECT_EQ(launcher_model_volume_delta(m.get(), INT_MAX), INT_MAX);  // no wrap
  EXPECT_EQ(m->settings.volume, 100);
  EXPECT_EQ(launcher_model_volume_delta(m.get(), INT_MIN), 0);
  EXPECT_EQ(m->settings.volume, 0);

  // A copy of the profile, so switching widescreen cells on leaves the shared one as it is. The
  // model is given its address, so the copy must live as long as the calls below.
  LauncherSystemProfile cells = kSystemProfileSnes;
  cells.ws_cells = 1;
  m->profile = &cells;
  m->settings.ws_cells = 0;
  // The stored 0 counts as 8, so adding 1 gives 9. The range is 1 to 16: 9 + 20 returns 29 and
  // stores 16, then 16 - 40 returns and stores 1.
  EXPECT_EQ(launcher_model_ws_cells_delta(m.get(), 1), 9);
  EXPECT_EQ(m->settings.ws_cells, 9);
  EXPECT_EQ(launcher_model_ws_cells_delta(m.get(), 20), 29);
  EXPECT_EQ(m->settings.ws_cells, 16);
  EXPECT_EQ(launcher_model_ws_cells_delta(m.get(), -40), 1);
  EXPECT_EQ(m->settings.ws_cells, 1);
  EXPECT_EQ(launcher_model_ws_cells_delta(m.get(), INT_MAX), INT_MAX);
  EXPECT_EQ(m->settings.ws_cells, 16);

  // The press works from port 0 and writes the result to port 1 too. Stops are 5 apart and end at
  // 50, so 47 goes to 50 and the next press wraps to 0. A negative value counts as 0 and moves to
  // 5.
  m->settings.deadzone_pct[0] = 47;
  EXPECT_EQ(launcher_model_cycle_deadzone_pct(m.get()), 50);
  EXPECT_EQ(m->settings.deadzone_pct[1], 50);
  EXPECT_STREQ(launcher_model_deadzone_pct_label(m.get()), "50%");
  EXPECT_EQ(launcher_model_cycle_deadzone_pct(m.get()), 0);
  m->settings.deadzone_pct[0] = -8;
  EXPECT_EQ(launcher_model_cycle_deadzone_pct(m.get()), 5);
  m->settings.deadzone_pct[0] = 90;
  EXPECT_STREQ(launcher_model_deadzone_pct_label(m.get()), "50%");
}

TEST(LauncherSettings, ListsAndRenderers) {
  // The null entry checks that a gap in the list stays a stop of its own, with an empty label,
  // instead of being skipped or read as a string.
  static const char* const kLangs[] = {"English", nullptr, "Deutsch"};
  static const char* const kLayouts[] = {"Stacked", "Side by side"};
  static const char* const kTwo[] = {"Software", "OpenGL"};
  auto m = open_model();
  m->language_labels = kLangs;
  m->language_count = 3;
  m->settings.language_index = 0;
  launcher_model_cycle_language(m.get());
  EXPECT_EQ(m->settings.language_index, 1);
  EXPECT_STREQ(launcher_model_language_label(m.get()), "");  // a null entry
  launcher_model_cycle_language(m.get());
  launcher_model_cycle_language(m.get());
  EXPECT_EQ(m->settings.language_index, 0);
  // An index past the end shows the last entry and is not an error.
  m->settings.language_index = 9;
  EXPECT_STREQ(launcher_model_language_label(m.get()), "Deutsch");

  EXPECT_STREQ(launcher_model_display_layout_label(m.get()), "Default");
  m->display_layout_labels = kLayouts;
  m->display_layout_count = 2;
  // A negative index counts as 0, so the press moves to 1 and the next one wraps to 0.
  m->settings.display_layout = -3;
  launcher_model_cycle_display_layout(m.get());
  EXPECT_EQ(m->settings.display_layout, 1);
  launcher_model_cycle_display_layout(m.get());
  EXPECT_EQ(m->settings.display_layout, 0);
  EXPECT_STREQ(launcher_model_display_layout_label(m.get()), "Stacked");

  m->renderer_labels = kTwo;
  m->renderer_count = 2;
  m->settings.renderer_index = 1;
  launcher_model_toggle_renderer(m.get());
  EXPECT_EQ(m->settings.renderer_index, 0);
  EXPECT_STREQ(launcher_model_renderer_label(m.get()), "Software");
  m->settings.renderer_index = 8;
  EXPECT_STREQ(launcher_model_renderer_label(m.get()), "OpenGL");
  // Without a renderer list the toggle still flips between 0 and 1, and the names depend on the
  // profile: index 1 is "OpenGL" here but "Software" on the NES profile, whose list begins with
  // "Accelerated".
  m->renderer_labels = nullptr;
  m->renderer_count = 0;
  m->settings.renderer_index = 0;
  launcher_model_toggle_renderer(m.get());
  EXPECT_EQ(m->settings.renderer_index, 1);
  EXPECT_STREQ(launcher_model_renderer_label(m.get()), "OpenGL");
  m->profile = &kSystemProfileNes;
  EXPECT_STREQ(launcher_model_renderer_label(m.get()), "Software");
  m->settings.renderer_index = 0;
  EXPECT_STREQ(launcher_model_renderer_label(m.get()), "Accelerated");

  // Screen models: the built-in four, then a profile's own list.
  m->profile = &kSystemProfilePsx;
  // The return value tells whether the press wrapped: moving from 2 to 3 returns 0, and from 3
  // back to 0 returns 1. A start of -1 counts as 0, so it moves to 1 without wrapping.
  m->settings.screen_kind = 2;
  EXPECT_EQ(launcher_model_cycle_screen_kind(m.get()), 0);
  EXPECT_STREQ(launcher_model_screen_kind_label(m.get()), "Trinitron");
  EXPECT_EQ(launcher_model_cycle_screen_kind(m.get()), 1);  // wrapped
  EXPECT_STREQ(launcher_model_screen_kind_label(m.get()), "Raw");
  m->settings.screen_kind = -1;
  EXPECT_EQ(launcher_model_cycle_screen_kind(m.get()), 0);
  EXPECT_EQ(m->settings.screen_kind, 1);
  m->profile = &kSystemProfileGba;
  // This profile has five screen kinds, so 4 is the last and the press wraps. With the built-in
  // four, the wrap came at 3.
  m->settings.screen_kind = 4;
  EXPECT_EQ(launcher_model_cycle_screen_kind(m.get()), 1);
  m->settings.screen_kind = 3;
  EXPECT_STREQ(launcher_model_screen_kind_label(m.get()), "Backlit");
  m->settings.screen_kind = 30;
  EXPECT_STREQ(launcher_model_screen_kind_label(m.get()), "Classic");
}

// The dashboard's picture-shape row in its three modes.
TEST(LauncherSettings, ViewModes) {
  static const char* const kModes[] = {"Original", "Wide", "Stretch"};
  // One setup of the row, the label it starts with and the label expected after each press in
  // turn.
  struct Case {
    const char* what;
    int aspect_flags;
    bool list;
    bool widescreen_offered;
    bool adaptive_offered;
    const char* start;
    std::initializer_list<const char*> presses;
  };
  // Bit n of aspect_flags offers aspect index n, so 6 (2 + 4) offers 16:9 and 21:9, while 4 skips
  // 16:9. The native shape needs no bit. Adaptive, when offered, comes last before the row returns
  // to its start.
  const Case cases[] = {
      {"simple, widescreen only", 0, false, true, false, "Native", {"16:9 fixed", "Native", "16:9 fixed"}},
      {"simple with adaptive", 0, false, true, true, "Native", {"16:9 fixed", "Adaptive", "Native"}},
      {"simple, nothing offered", 0, false, false, false, "Native", {"Native", "Native"}},
      {"flags 16:9 and 21:9", 6, false, false, false, "4:3 (Native)",
       {"16:9 (Widescreen)", "21:9 (Ultrawide)", "4:3 (Native)"}},
      {"flags 21:9 only, adaptive", 4, false, false, true, "4:3 (Native)",
       {"21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"}},
      {"list", 0, true, false, false, "Original", {"Wide", "Stretch", "Original"}},
      {"list with adaptive", 0, true, false, true, "Original", {"Wide", "Stretch", "Adaptive", "Original"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = open_model();
    m->aspect_flags = c.aspect_flags;
    m->view_mode_labels = c.list ? kModes : nullptr;
    m->view_mode_count = c.list ? 3 : 0;
    m->widescreen_offered = c.widescreen_offered;
    m->adaptive_view_offered = c.adaptive_offered;
    // The row's position is spread over these three fields, so all of them are cleared to begin at
    // the first label.
    m->settings.aspect_index = 0;
    m->settings.widescreen = 0;
    m->settings.adaptive_view = 0;
    EXPECT_STREQ(launcher_model_view_mode_label(m.get()), c.start);
    int n = 0;
    for (const char* label : c.presses) {
      launcher_model_cycle_view_mode(m.get());
      EXPECT_STREQ(launcher_model_view_mode_label(m.get()), label) << "press " << ++n;
    }
  }
}

TEST(LauncherSettings, AspectCycle) {
  static const char* const kModes[] = {"Original", "Wide"};
  struct Case {
    int flags;
    int from;
    int to;
  };
  // The same bits drive the aspect cycle: with flags 4, index 0 jumps to 2 because bit 1 is clear.
  // With flags 0 there is nowhere to go, and even a stored 2 stays.
  const Case cases[] = {{2, 0, 1}, {2, 1, 0}, {4, 0, 2}, {4, 2, 0}, {6, 0, 1}, {6, 1, 2}, {6, 2, 0}, {0, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " from " << c.from);
    auto m = open_model();
    m->aspect_flags = c.flags;
    m->settings.aspect_index = c.from;
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.aspect_index, c.to);
  }
  auto m = open_model();
  EXPECT_EQ(launcher_model_aspect_offered(m.get(), 0), 1);
  // Only bit 1 is set, so index 1 is offered while 2 and 3 are refused.
  m->aspect_flags = 2;
  EXPECT_EQ(launcher_model_aspect_offered(m.get(), 1), 1);
  EXPECT_EQ(launcher_model_aspect_offered(m.get(), 2), 0);
  EXPECT_EQ(launcher_model_aspect_offered(m.get(), 3), 0);
  m->view_mode_labels = kModes;
  m->view_mode_count = 2;
  // A negative index counts as 0, so the first press gives 1 and the second wraps around the two
  // entries.
  m->settings.aspect_index = -1;
  launcher_model_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.aspect_index, 1);
  launcher_model_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.aspect_index, 0);
  EXPECT_STREQ(launcher_model_aspect_label(m.get()), "Original");
  // Fullscreen with adaptive view on: the aspect stays.
  m->adaptive_view_offered = true;
  // The hold needs adaptive view offered, switched on and fullscreen. Without it this press would
  // move the aspect from 0 to 1.
  m->settings.adaptive_view = 1;
  m->settings.fullscreen = 1;
  launcher_model_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.aspect_index, 0);
}

}  // namespace
