// The model's start from the records, its hand-back, navigation and the
// small files it reads at start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "launcher/launcher_cards.h"
#include "launcher/launcher_jobs.h"
#include "launcher_fixture.h"
#include "support/test_support.h"

namespace {

using launcher_test::make_model;
using launcher_test::psx_config;
using launcher_test::psx_settings;

// psx_settings holds values already in range, so the start has nothing to correct and any
// difference comes from the conversion into the model and back. Memory cards are one such
// conversion, because the host writes -1 for off and the model keeps 0.
TEST(LauncherModelInit, CommitWithoutEditsGivesTheRecordBackByteForByte) {
  BrenmarkLauncherCConfig cfg = psx_config();
  BrenmarkLauncherCSettings in = psx_settings();
  auto m = make_model();
  ASSERT_EQ(launcher_model_init(m.get(), &in, &cfg, nullptr), m.get());
  BrenmarkLauncherCSettings out;
  // Bytes that the commit fails to write keep this pattern and show up in the comparison.
  std::memset(&out, 0xA5, sizeof out);
  launcher_model_commit(m.get(), &out);
  EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
  launcher_model_commit(m.get(), nullptr);  // nothing for a null record
  launcher_model_commit(nullptr, &out);
}

TEST(LauncherModelInit, WithoutRecords) {
  auto m = make_model();
  // Both records and the game path may be null; the values below are the ones the model falls back
  // to by itself.
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  EXPECT_STREQ(m->title, "Unknown Game");
  EXPECT_STREQ(m->region, "");
  EXPECT_STREQ(m->media_noun, "ROM");
  EXPECT_EQ(m->player_count, 2);
  EXPECT_EQ(m->profile, &kSystemProfileSnes);
  EXPECT_EQ(m->settings.rewind_depth, 50);
  EXPECT_EQ(m->settings.rewind_interval, 15);
  EXPECT_FALSE(m->toolchain_step_offered);
  EXPECT_EQ(m->disc_selected, -1);
  EXPECT_STREQ(m->rom_display_name, "(none)");
  EXPECT_STREQ(m->rom_size_text, "--");
  EXPECT_EQ(m->view, 0);
  EXPECT_EQ(m->result, 0);
  // Step 0 is the build tools and step 1 the disc and BIOS. With no build-tools step offered the
  // dialog starts at 1.
  EXPECT_EQ(m->setup_step, 1);
  EXPECT_TRUE(m->tc_auto_download);
  EXPECT_FLOAT_EQ(m->job_progress, -1.0f);
  EXPECT_EQ(launcher_model_init(nullptr, nullptr, nullptr, nullptr), nullptr);
}

// Configuration defaults and limits, one case each.
TEST(LauncherModelInit, ConfigurationEdges) {
  // The roster ends at the first entry without a path, so the valid third file is not reached and
  // the count is 1.
  static const BrenmarkLauncherCDiscSlot cut[] = {
      {0, nullptr, "/d/one.cue"}, {0, nullptr, ""}, {0, nullptr, "/d/three.cue"}};
  // The same rule applied to the first entry leaves no roster at all, although the second entry
  // has a path.
  static const BrenmarkLauncherCDiscSlot headless[] = {{0, nullptr, nullptr}, {0, nullptr, "/d/two.cue"}};
  // The lambdas capture nothing, so they convert to plain function pointers. That is also why the
  // rosters above are static.
  struct Case {
    const char* what;
    void (*edit)(BrenmarkLauncherCConfig&);
    void (*check)(const LauncherModel&);
  };
  const Case cases[] = {
      {"null title and noun",
       [](BrenmarkLauncherCConfig& c) {
         c.title = nullptr;
         c.media_noun = nullptr;
         c.region = nullptr;
       },
       [](const LauncherModel& m) {
         EXPECT_STREQ(m.title, "Unknown Game");
         EXPECT_STREQ(m.media_noun, "ROM");
         EXPECT_STREQ(m.region, "");
       }},
      {"roster cut at an empty path",
       [](BrenmarkLauncherCConfig& c) {
         c.disc_roster = cut;
         c.disc_roster_count = 3;
       },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.disc_count, 1);
         EXPECT_EQ(launcher_model_disc_count(&m), 1);
         EXPECT_EQ(m.disc_selected, 0);
       }},
      {"no roster when the first entry has no path",
       [](BrenmarkLauncherCConfig& c) {
         c.disc_roster = headless;
         c.disc_roster_count = 2;
       },
       [](const LauncherModel& m) {
         EXPECT_EQ(launcher_model_disc_count(&m), 0);
         EXPECT_EQ(m.disc_selected, -1);
         EXPECT_EQ(launcher_model_disc_selected(&m), -1);
       }},
      {"0 players means 2", [](BrenmarkLauncherCConfig& c) { c.player_count = 0; },
       [](const LauncherModel& m) { EXPECT_EQ(m.player_count, 2); }},
      {"12 players means 8", [](BrenmarkLauncherCConfig& c) { c.player_count = 12; },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.player_count, 8);
         // The limit for netplay follows the corrected count and not the configured 12.
         EXPECT_EQ(m.np.max_players, 8);
       }},
      {"the profile's port limit", [](BrenmarkLauncherCConfig& c) {
         // The smaller of the configured count and the console's own ports is used, so 4 becomes
         // 1.
         c.console_name = "GAME BOY";
         c.player_count = 4;
       },
       [](const LauncherModel& m) { EXPECT_EQ(m.player_count, 1); }},
      {"fast-forward bounds", [](BrenmarkLauncherCConfig& c) {
         // The lower bound is raised to 2 first. An upper bound of 1 would then lie below it and
         // is raised to 2 as well, which leaves 2 as the one allowed speed.
         c.ff_speed_min = -3;
         c.ff_speed_max = 1;
       },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.ff_speed_min, 2);
         EXPECT_EQ(m.ff_speed_max, 2);
         EXPECT_EQ(m.settings.ff_speed, 2);
       }},
      {"hotkey count and default pad mode clamped", [](BrenmarkLauncherCConfig& c) {
         // The three values are limited separately: 12 to 8, 9 to 2 and 7 to 4.
         c.hotkey_count = 12;
         c.default_pad_mode = 9;
         c.tpak_slot_count = 7;
       },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.hotkey_count, 8);
         EXPECT_EQ(m.default_pad_mode, 2);
         EXPECT_EQ(m.tpak_slot_count, 4);
       }},
      {"netplay needs the flag and a table", [](BrenmarkLauncherCConfig& c) { c.netplay_enabled = 1; },
       [](const LauncherModel& m) {
         EXPECT_TRUE(m.netplay_enabled);
         EXPECT_FALSE(m.netplay_available);
       }},
      {"setup hooks only with the setup host", [](BrenmarkLauncherCConfig& c) {
         // psx_config leaves setup_host_present at 0, so the rebuild hook and its label are
         // dropped. The same function stored as pgo_optimize survives, which shows that this hook
         // does not depend on the setup host.
         c.rebuild = [](const char*, char*, size_t, char*, size_t, BrenmarkLauncherCProgressFn, void*) { return 1; };
         c.pgo_optimize = c.rebuild;
         c.generate_label = "Generate";
       },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.rebuild, nullptr);
         EXPECT_EQ(m.generate_label, nullptr);
         EXPECT_NE(m.pgo_optimize, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh records, so one edit cannot leak into the next.
    BrenmarkLauncherCConfig cfg = psx_config();
    c.edit(cfg);
    BrenmarkLauncherCSettings s = psx_settings();
    auto m = make_model();
    launcher_model_init(m.get(), &s, &cfg, nullptr);
    c.check(*m);
  }
}

// Settings the start brings back into range.
TEST(LauncherModelInit, SettingsEdges) {
  static const char* const kVulkan[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
  // A list without OpenGL, for the case where the preferred fallback is missing.
  static const char* const kNoGl[] = {"Software", "Vulkan"};
  struct Case {
    const char* what;
    void (*edit)(BrenmarkLauncherCConfig&, BrenmarkLauncherCSettings&);
    void (*check)(const LauncherModel&);
  };
  // Out-of-range values do not simply move to the nearest limit. Width 1366 becomes 960 and
  // renderer 5 becomes 1, so each expected value below names the setting's own fallback.
  const Case cases[] = {
      {"width 1366", [](BrenmarkLauncherCConfig&, BrenmarkLauncherCSettings& s) { s.window_width = 1366; },
       [](const LauncherModel& m) { EXPECT_EQ(m.settings.window_width, 960); }},
      {"aspect 2 with 16:9 only",
       [](BrenmarkLauncherCConfig& c, BrenmarkLauncherCSettings& s) {
         // The flags are bits: 1 offers index 0 and 2 offers index 1. Index 2 is offered by
         // neither case, so the choice falls on the one shape that is.
         c.aspect_flags = 2;
         s.aspect_index = 2;
       },
       [](const LauncherModel& m) { EXPECT_EQ(m.settings.aspect_index, 1); }},
      {"aspect 2 with 4:3 only",
       [](BrenmarkLauncherCConfig& c, BrenmarkLauncherCSettings& s) {
         c.aspect_flags = 1;
         s.aspect_index = 2;
       },
       [](const LauncherModel& m) { EXPECT_EQ(m.settings.aspect_index, 0); }},
      {"aspect kept while no shape is offered",
       [](BrenmarkLauncherCConfig& c, BrenmarkLauncherCSettings& s) {
         // With no shape offered there is nothing to fall back to, and the stored index passes
         // through unchanged.
         c.aspect_flags = 0;
         s.aspect_index = 1;
       },
       [](const LauncherModel& m) { EXPECT_EQ(m.settings.aspect_index, 1); }},
      {"renderer index 5",
       [](BrenmarkLauncherCConfig& c, BrenmarkLauncherCSettings& s) {
         // 5 is past the three labels, so the OpenGL entry at index 1 is taken instead of the last
         // one.
         c.renderer_labels = kVulkan;
         c.renderer_count = 3;
         s.renderer_index = 5;
       },
       [](const LauncherModel& m) { EXPECT_EQ(m.settings.renderer_index, 1); }},
      {"renderer index past a list without OpenGL",
       [](BrenmarkLauncherCConfig& c, BrenmarkLauncherCSettings& s) {
         c.renderer_labels = kNoGl;
         c.renderer_count = 2;
         // The index equals the count, one past the end. With no OpenGL entry to prefer, the first
         // label is used.
         s.renderer_index = 2;
       },
       [](const LauncherModel& m) { EXPECT_EQ(m.settings.renderer_index, 0); }},
      {"rewind 75 and 30",
       [](BrenmarkLauncherCConfig&, BrenmarkLauncherCSettings& s) {
         // Depth and interval are judged separately: 75 is not an accepted depth and becomes 50,
         // while 30 is a valid interval and stays.
         s.rewind_depth = 75;
         s.rewind_interval = 30;
       },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.settings.rewind_depth, 50);
         EXPECT_EQ(m.settings.rewind_interval, 30);
       }},
      {"rewind interval 7", [](BrenmarkLauncherCConfig&, BrenmarkLauncherCSettings& s) { s.rewind_interval = 7; },
       [](const LauncherModel& m) { EXPECT_EQ(m.settings.rewind_interval, 15); }},
      {"memory cards: -1 off, 0 and 1 on",
       [](BrenmarkLauncherCConfig&, BrenmarkLauncherCSettings& s) {
         // 0 means that the host left the field unset, which counts as on; off needs an explicit
         // -1. Inside the model the same field is a plain 0 or 1.
         s.memcard_enabled[0] = -1;
         s.memcard_enabled[1] = 0;
       },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.settings.memcard_enabled[0], 0);
         EXPECT_EQ(m.settings.memcard_enabled[1], 1);
       }},
      {"dead zone 47 rounded down and copied",
       [](BrenmarkLauncherCConfig&, BrenmarkLauncherCSettings& s) {
         // 47 goes down to 45, the next multiple of 5, and that value replaces the second port's
         // 3. The third port is outside this rule and keeps 33.
         s.deadzone_pct[0] = 47;
         s.deadzone_pct[1] = 3;
         s.deadzone_pct[2] = 33;
       },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.settings.deadzone_pct[0], 45);
         EXPECT_EQ(m.settings.deadzone_pct[1], 45);
         EXPECT_EQ(m.settings.deadzone_pct[2], 33);
       }},
      {"dead zone 80 capped", [](BrenmarkLauncherCConfig&, BrenmarkLauncherCSettings& s) { s.deadzone_pct[0] = 80; },
       [](const LauncherModel& m) { EXPECT_EQ(m.settings.deadzone_pct[1], 50); }},
      {"mouse defaults",
       [](BrenmarkLauncherCConfig& c, BrenmarkLauncherCSettings& s) {
         // Offering the mouse moves port 1 from source 2 to 1 and turns keyboard_mouse on. A
         // sensitivity of 0 counts as unset and becomes 0.06, not the lowest allowed value. Of the
         // binds checked, the first two get buttons and the third stays at -1, unbound.
         c.mouse_offered = 1;
         s.mouse_sensitivity = 0;
         s.source_kind[0] = 2;
       },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.settings.source_kind[0], 1);
         EXPECT_EQ(m.settings.keyboard_mouse, 1);
         EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.06f);
         EXPECT_EQ(m.settings.mouse_invert_x, 0);
         EXPECT_EQ(m.settings.mouse_invert_y, 1);
         EXPECT_EQ(m.settings.mouse_bind[0], 0);
         EXPECT_EQ(m.settings.mouse_bind[1], 2);
         EXPECT_EQ(m.settings.mouse_bind[2], -1);
       }},
      {"mouse sensitivity clamped",
       [](BrenmarkLauncherCConfig& c, BrenmarkLauncherCSettings& s) {
         // A value that is set but too large is limited, unlike the 0 above, which selects the
         // default.
         c.mouse_offered = 1;
         s.mouse_sensitivity = 3.0f;
       },
       [](const LauncherModel& m) { EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.5f); }},
      {"gyro", [](BrenmarkLauncherCConfig& c, BrenmarkLauncherCSettings& s) {
         c.gyro_offered = 1;
         // A negative gyro sensitivity is replaced by the neutral 1.0.
         s.gyro_sensitivity = -1.0f;
       },
       [](const LauncherModel& m) { EXPECT_FLOAT_EQ(m.settings.gyro_sensitivity, 1.0f); }},
      {"view modes clamp the aspect index",
       [](BrenmarkLauncherCConfig& c, BrenmarkLauncherCSettings& s) {
         // Static because the model is started after this lambda has returned and still has to
         // read the labels.
         static const char* const kModes[] = {"A", "B"};
         c.view_mode_labels = kModes;
         c.view_mode_count = 2;
         s.aspect_index = 9;
       },
       [](const LauncherModel& m) { EXPECT_EQ(m.settings.aspect_index, 1); }},
      {"supersampling 0, fmv filter 9, vsync 0, interp 100",
       [](BrenmarkLauncherCConfig& c, BrenmarkLauncherCSettings& s) {
         // 100 is not an accepted rate, so interpolation is switched off instead of moving to a
         // nearby rate. The other fields here are limited to their ranges: screen kind 7 to 3,
         // texture filter 5 to 1.
         c.interp_fps_offered = 1;
         s.supersampling = 0;
         s.fmv_filter = 9;
         s.vsync_mode = 0;
         s.interp_fps = 100;
         s.screen_kind = 7;
         s.texture_filter = 5;
       },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.settings.supersampling, 1);
         EXPECT_EQ(m.settings.fmv_filter, 4);
         EXPECT_EQ(m.settings.vsync_mode, 1);
         EXPECT_EQ(m.settings.interp_fps, 0);
         EXPECT_EQ(m.settings.screen_kind, 3);
         EXPECT_EQ(m.settings.texture_filter, 1);
       }},
      {"patch fields cleared, netplay request cleared",
       [](BrenmarkLauncherCConfig&, BrenmarkLauncherCSettings& s) {
         // These fields describe one launch. They are emptied at the start so that a patch or a
         // netplay request from an earlier run is not applied again.
         s.rom_patch_enabled = 1;
         std::strcpy(s.rom_patch_path, "/p.ips");
         std::strcpy(s.patched_sha1, "abc");
         s.netplay_request[0] = 1;
       },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.settings.rom_patch_enabled, 0);
         EXPECT_STREQ(m.settings.rom_patch_path, "");
         EXPECT_STREQ(m.settings.patched_sha1, "");
         EXPECT_EQ(m.settings.netplay_request[0], 0);
       }},
      {"sharp fractional only while linear is off",
       [](BrenmarkLauncherCConfig& c, BrenmarkLauncherCSettings& s) {
         c.sharp_fractional_offered = 1;
         // The 3 is first reduced to 1, meaning on. Sharp fractional scaling is then dropped even
         // though it is offered, because the two exclude each other.
         s.linear_filter = 3;
         s.sharp_fractional = 1;
       },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.settings.linear_filter, 1);
         EXPECT_EQ(m.settings.sharp_fractional, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BrenmarkLauncherCConfig cfg = psx_config();
    BrenmarkLauncherCSettings s = psx_settings();
    // The edit comes before the start, since the corrections under test are made by
    // launcher_model_init.
    c.edit(cfg, s);
    auto m = make_model();
    launcher_model_init(m.get(), &s, &cfg, nullptr);
    c.check(*m);
  }
}

TEST(LauncherModelInit, PadModesAndPads) {
  BrenmarkLauncherCConfig cfg = psx_config();
  BrenmarkLauncherCSettings s = psx_settings();
  // 0 is not a usable mode on this console and becomes 1.
  s.pad_mode[2] = 0;
  // Port 4 has the same mode 1 that other ports keep, but with source kind 1 it ends up as 2: the
  // source has a say in the mode.
  s.source_kind[3] = 1;
  s.pad_mode[3] = 1;
  auto m = make_model();
  launcher_model_init(m.get(), &s, &cfg, nullptr);
  EXPECT_EQ(m->settings.pad_mode[2], 1);
  EXPECT_EQ(m->settings.pad_mode[3], 2);
  for (int id : m->pad_instance) EXPECT_EQ(id, -1);  // no pad yet; 0 is SDL's first controller

  // Without modes per player the stored ones are ignored and all ports take the configured
  // default.
  cfg.per_player_pad_modes = 0;
  cfg.default_pad_mode = 2;
  launcher_model_init(m.get(), &s, &cfg, nullptr);
  for (int mode : m->settings.pad_mode) EXPECT_EQ(mode, 2);

  // The same model is started again with a console whose modes come from a list. Mode 1 is in that
  // list and stays, 5 is not.
  cfg = psx_config();
  cfg.console_name = "GENESIS";
  s.pad_mode[0] = 1;
  s.pad_mode[1] = 5;
  launcher_model_init(m.get(), &s, &cfg, nullptr);
  EXPECT_EQ(m->settings.pad_mode[0], 1);
  EXPECT_EQ(m->settings.pad_mode[1], 0);  // not in the list: its first entry
}

TEST(LauncherModelInit, HotkeyDefaults) {
  static const int kKeys[8] = {10, 11, 12, 13, 14, 15, 16, 17};
  static const int kPads[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  BrenmarkLauncherCConfig cfg = psx_config();
  BrenmarkLauncherCSettings s = psx_settings();
  auto m = make_model();
  // The configuration has no default tables here, so the bindings found in the settings are
  // remembered as the defaults for a later reset.
  launcher_model_init(m.get(), &s, &cfg, nullptr);
  EXPECT_EQ(m->default_hotkey_keys[0], 42);  // the settings' own values
  EXPECT_EQ(m->default_hotkey_pads[2], 7);

  cfg.default_hotkey_keys = &kKeys;
  cfg.default_hotkey_pads = &kPads;
  launcher_model_init(m.get(), &s, &cfg, nullptr);
  // Now the configuration's tables are the defaults, but they fill just the unset entries below
  // hotkey_count, which is 4. Key 0 keeps its 42, key 1 is empty and gets 11, and key 4 lies past
  // the count.
  EXPECT_EQ(m->settings.hotkey_key[0], 42);  // set: kept
  EXPECT_EQ(m->settings.hotkey_key[1], 11);  // zero below the count: filled
  EXPECT_EQ(m->settings.hotkey_key[4], 0);   // past the count: untouched
  EXPECT_EQ(m->settings.hotkey_pad[0], 1);
  EXPECT_EQ(m->settings.hotkey_pad[2], 7);
  // The remembered table is copied in full, including entries past the count.
  EXPECT_EQ(m->default_hotkey_keys[7], 17);

  m->settings.hotkey_key[0] = 99;
  launcher_model_reset_assist_bindings(m.get());
  // The reset uses the configured 10, not the 42 that came with the settings.
  EXPECT_EQ(m->settings.hotkey_key[0], 10);
}

TEST(LauncherModelInit, BindingLabelsAndLobbyDefaults) {
  BrenmarkLauncherCConfig cfg = psx_config();
  BrenmarkLauncherCSettings s = psx_settings();
  auto m = make_model();
  launcher_model_init(m.get(), &s, &cfg, nullptr);
  // The default names of the first 12 buttons. The rest of the 24 start unbound, and the loops
  // check that the eight ports receive the same labels.
  const char* keys[] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};
  for (int port = 0; port < 8; ++port) {
    for (int i = 0; i < 24; ++i) {
      EXPECT_STREQ(m->key_label[port][i], i < 12 ? keys[i] : "(unbound)");
      EXPECT_STREQ(m->alt_key_label[port][i], "(unbound)");
      EXPECT_STREQ(m->pad_label[port][i], "(unbound)");
    }
  }
  EXPECT_STREQ(m->camera_label[11], "(unbound)");
  EXPECT_STREQ(m->hotkey_label[0], "");
  EXPECT_STREQ(m->np.player_name, "Ada");
  // Derived from the player name in the settings, "Ada".
  EXPECT_STREQ(m->np.lobby_name, "Ada's Lobby");
  EXPECT_STREQ(m->np.port_text, "7777");
  EXPECT_STREQ(m->np.host_address, "127.0.0.1");
  EXPECT_STREQ(m->np.public_address, "Detecting...");
  // The room's seats do not follow the game's player limit, which is 2 on the next line.
  EXPECT_EQ(m->np.room_seats, 6);
  EXPECT_EQ(m->np.max_players, 2);
  EXPECT_EQ(m->np.selected_row, -1);
  EXPECT_STREQ(m->platform_label, "PLAYSTATION");
}

// The setup dialog's opening rule and its first step.
TEST(LauncherModelInit, SetupDialog) {
  psx_test::TempDir dir;
  std::string disc = dir.file("game.cue");
  ASSERT_TRUE(psx_test::write_file(disc, "FILE \"game.bin\" BINARY\n"));
  // Static so that the toolchain_is_ready lambda can read it without capturing. It is set before
  // each start, because the start asks for it.
  static bool s_ready = false;
  // "GAME" in the game column is replaced by the path of the file created above, which is known
  // only at run time. Null means that no game is passed.
  struct Case {
    const char* what;
    bool step_offered;
    bool ready;
    const char* game;
    bool open_at_start;
    bool open;
    int step;
  };
  // Two things open the dialog: a game that is absent or whose file is missing, and an explicit
  // request. The readiness of the toolchain decides just the first step, and only while the
  // build-tools step is offered.
  const Case cases[] = {
      {"no game opens it", true, true, nullptr, false, true, 1},
      {"a missing file opens it", true, true, "/nonexistent/x.cue", false, true, 1},
      {"a present game keeps it closed", true, true, "GAME", false, false, 1},
      {"asked to open", true, true, "GAME", true, true, 1},
      {"toolchain not ready: build tools first", true, false, nullptr, false, true, 0},
      {"no build-tools step", false, false, nullptr, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s_ready = c.ready;
    BrenmarkLauncherCConfig cfg = psx_config();
    cfg.setup_host_present = 1;
    cfg.toolchain_step_offered = c.step_offered;
    cfg.open_setup_at_start = c.open_at_start;
    cfg.toolchain_is_ready = [] { return s_ready ? 1 : 0; };
    cfg.toolchain_repair_note = []() -> const char* { return "Removed a broken toolchain."; };
    BrenmarkLauncherCSettings s = psx_settings();
    auto m = make_model();
    std::string game = c.game && std::strcmp(c.game, "GAME") == 0 ? disc : (c.game ? c.game : "");
    launcher_model_init(m.get(), &s, &cfg, game.empty() ? nullptr : game.c_str());
    EXPECT_EQ(m->setup_open, c.open);
    EXPECT_EQ(m->setup_step, c.step);
    // A host without the build-tools step counts as ready, so the dialog cannot wait for tools it
    // never offers.
    EXPECT_EQ(m->tc_ready, c.ready || !c.step_offered);
    // The repair note is shown only when the tools are wanted and not ready; in the other cases
    // the status line stays empty.
    if (c.step_offered && !c.ready) {
      EXPECT_STREQ(m->status_text, "Removed a broken toolchain.");
    } else {
      EXPECT_STREQ(m->status_text, "");
    }
    if (!c.step_offered) {
      // The hook was configured but is dropped with its step.
      EXPECT_EQ(m->toolchain_is_ready, nullptr);
    }
  }
}

// The update check's result as the worker hands it over.
TEST(LauncherModelInit, UpdateCheckResult) {
  BrenmarkLauncherCConfig cfg = psx_config();
  BrenmarkLauncherCSettings s = psx_settings();
  auto m = make_model();
  launcher_model_init(m.get(), &s, &cfg, nullptr);
  // Sets up the state in which a result moves the dialog by hand: open, with a ready toolchain, on
  // step 0.
  m->setup_open = true;
  m->tc_ready = true;

  m->setup_step = 0;
  // The arguments are the update flag, the installed version and the latest one.
  lm_take_update_check(m.get(), 1, "1.2", "1.3");
  EXPECT_TRUE(m->tc_update_checked);
  EXPECT_TRUE(m->tc_update_available);
  EXPECT_EQ(m->setup_step, 0);  // an update: the build-tools step stays
  EXPECT_STREQ(m->tc_current_version, "1.2");
  EXPECT_STREQ(m->tc_latest_version, "1.3");

  m->setup_step = 0;
  lm_take_update_check(m.get(), 0, "1.3", "");
  EXPECT_FALSE(m->tc_update_available);
  EXPECT_EQ(m->setup_step, 1);  // no update: on to disc and BIOS
  EXPECT_STREQ(m->tc_current_version, "1.3");
  EXPECT_STREQ(m->tc_latest_version, "1.3");  // an empty text keeps the last

  m->setup_step = 1;  // the player pressed Next before the result
  // The result is still recorded, but it must not pull the player back to the build tools.
  lm_take_update_check(m.get(), 1, "1.3", "1.4");
  EXPECT_EQ(m->setup_step, 1);

  m->setup_step = 0;
  m->job_running = true;
  // Without an update this would move on to step 1, as it did above; the running job is the one
  // difference.
  lm_take_update_check(m.get(), 0, "", "");
  EXPECT_EQ(m->setup_step, 0);  // a running job keeps the step
  std::string long_text(100, 'v');
  // Of the 100 characters 63 are kept. A null latest version is accepted like an empty one.
  lm_take_update_check(m.get(), 0, long_text.c_str(), nullptr);
  EXPECT_EQ(std::strlen(m->tc_current_version), 63u);
}

TEST(LauncherModel, ViewsAndDefaults) {
  BrenmarkLauncherCConfig cfg = psx_config();
  BrenmarkLauncherCSettings s = psx_settings();
  BrenmarkLauncherCSettings factory = psx_settings();
  factory.rewind_depth = 75;
  factory.rewind_interval = 30;
  factory.volume = 33;
  auto m = make_model();
  launcher_model_init(m.get(), &s, &cfg, nullptr);
  // Restoring needs a defaults record in the configuration. Without one the request does not even
  // open the confirmation.
  EXPECT_EQ(launcher_model_can_restore_defaults(m.get()), 0);
  launcher_model_request_restore_defaults(m.get());
  EXPECT_FALSE(m->restore_confirm);

  cfg.defaults = &factory;
  launcher_model_init(m.get(), &s, &cfg, nullptr);
  EXPECT_EQ(launcher_model_can_restore_defaults(m.get()), 1);
  launcher_model_request_restore_defaults(m.get());
  EXPECT_TRUE(m->restore_confirm);
  // The defaults pass through the same corrections as the start: depth 75 becomes 50, interval 30
  // is valid and stays, and the volume is taken as given.
  launcher_model_restore_defaults(m.get());
  EXPECT_FALSE(m->restore_confirm);
  EXPECT_EQ(m->settings.volume, 33);
  EXPECT_EQ(m->settings.rewind_depth, 50);
  EXPECT_EQ(m->settings.rewind_interval, 30);

  launcher_model_set_view(m.get(), 3);
  // Set by hand to see which view changes reset it. The out-of-range views 8 and -1 and a repeat
  // of view 3 leave it alone, while really leaving view 3 for 4 clears it.
  m->np.list_requested = true;
  launcher_model_set_view(m.get(), 8);
  EXPECT_EQ(m->view, 3);
  launcher_model_set_view(m.get(), -1);
  EXPECT_EQ(m->view, 3);
  launcher_model_set_view(m.get(), 3);
  EXPECT_TRUE(m->np.list_requested);
  launcher_model_set_view(m.get(), 4);
  EXPECT_EQ(m->view, 4);
  EXPECT_FALSE(m->np.list_requested);
  // Player 11 is limited to the last index, 7, and the call switches to view 2 as well.
  launcher_model_open_config(m.get(), 11);
  EXPECT_EQ(m->config_player, 7);
  EXPECT_EQ(m->view, 2);

  EXPECT_EQ(launcher_model_can_restore_defaults(nullptr), 0);
  EXPECT_STREQ(launcher_model_effective_rom_path(nullptr), "");
  EXPECT_STREQ(launcher_model_rom_path(nullptr), "");
  // With a prepared file present, that path is the one in effect, whatever game is selected.
  std::strcpy(m->prepared_rom_path, "/cache/x.sfc");
  EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), "/cache/x.sfc");
}

// A 22-byte "KZPPASS" record inside the password save file.
std::string password_record(const unsigned char digits[12], int version = 1, int check_delta = 0) {
  // The length of 8 takes in the terminator after the 7 letters. With the version byte, 12 digits
  // and the check byte that makes 8 + 1 + 12 + 1 = 22.
  std::string rec("KZPPASS", 8);
  rec.push_back(static_cast<char>(version));
  rec.append(reinterpret_cast<const char*>(digits), 12);
  // A delta of 1 gives a record that is right except for its check byte.
  rec.push_back(static_cast<char>(lm_password_check_byte(digits) + check_delta));
  return rec;
}

TEST(LauncherModel, PasswordReload) {
  psx_test::TempDir dir;
  const unsigned char digits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5};
  unsigned char nine[12];
  std::memcpy(nine, digits, 12);
  // The check byte is computed over these changed digits too, so it matches, and the record can be
  // refused only for the 9 itself.
  nine[4] = 9;
  std::string save = dir.file("save.bin");
  std::string text = dir.file("password.txt");
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string save_bytes;  // empty: no save path
    int offset;
    std::string text_bytes;
    const char* path_override;
    const char* shown;
  };
  // Zero bytes in front of the record, so that it is found only if the configured offset is used.
  const std::string pad(100, '\0');
  // Each refused record differs from the valid one in a single point: the check byte, the version,
  // one digit, the length or the magic. The cut one has 21 bytes and so lacks just its check byte.
  // A refusal leaves the shown text empty.
  const Case cases[] = {
      {"a whole record", password_record(digits), 0, "", nullptr, "1234-5678-8765"},
      {"at its offset", pad + password_record(digits), 100, "", nullptr, "1234-5678-8765"},
      {"a wrong check byte", password_record(digits, 1, 1), 0, "", nullptr, ""},
      {"another version", password_record(digits, 2), 0, "", nullptr, ""},
      {"a digit out of range", password_record(nine), 0, "", nullptr, ""},
      {"a cut record", password_record(digits).substr(0, 21), 0, "", nullptr, ""},
      {"another magic", "KZPPASX" + password_record(digits).substr(7), 0, "", nullptr, ""},
      {"the text file's first line", "", 0, "ABCD-EFGH\r\nsecond\n", nullptr, "ABCD-EFGH"},
      {"a FIFO never blocks", "", 0, "", "FIFO", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BrenmarkLauncherCConfig cfg = psx_config();
    // Each case sets one source only, either the save file with its offset or the text file, so
    // the two cannot hide each other.
    if (!c.save_bytes.empty()) {
      ASSERT_TRUE(psx_test::write_file(save, c.save_bytes));
      cfg.password_save_path = save.c_str();
      cfg.password_offset = c.offset;
    } else {
      ASSERT_TRUE(psx_test::write_file(text, c.text_bytes));
      // The override sends the model to the FIFO, where an ordinary open for reading would wait
      // for a writer that never comes.
      cfg.password_text_path = c.path_override ? fifo.c_str() : text.c_str();
    }
    BrenmarkLauncherCSettings s = psx_settings();
    auto m = make_model();
    launcher_model_init(m.get(), &s, &cfg, nullptr);
    EXPECT_STREQ(m->password_text, c.shown);
  }
  // A single line of 300 characters without a line break: the end of the file closes it, and 127
  // characters are kept.
  std::string long_line(300, 'p');
  ASSERT_TRUE(psx_test::write_file(text, long_line));
  BrenmarkLauncherCConfig cfg = psx_config();
  cfg.password_text_path = text.c_str();
  auto m = make_model();
  launcher_model_init(m.get(), nullptr, &cfg, nullptr);
  EXPECT_EQ(std::strlen(m->password_text), 127u);
}

TEST(LauncherModel, MemoryCardInspection) {
  static int s_calls = 0;
  BrenmarkLauncherCConfig cfg = psx_config();
  cfg.memcard_inspect = [](const char* path, BrenmarkLauncherCMemcard* out) {
    ++s_calls;
    // A failed inspection for the second card, which must leave that slot marked as not inspected.
    if (std::strcmp(path, "/cards/bad.mcr") == 0) return 0;
    out->formatted = 1;
    out->block_used[0] = 1;
    // Any nonzero value marks a block as used; the 3 must set one bit like the 1 does.
    out->block_used[14] = 3;
    return 1;
  };
  BrenmarkLauncherCSettings s = psx_settings();
  std::strcpy(s.memcard_path[0], "/cards/a.mcr");
  std::strcpy(s.memcard_path[1], "/cards/bad.mcr");
  auto m = make_model();
  launcher_model_init(m.get(), &s, &cfg, nullptr);
  // One call per card path, made during the start.
  EXPECT_EQ(s_calls, 2);
  EXPECT_TRUE(m->memcard_inspected[0]);
  EXPECT_TRUE(m->memcard_formatted[0]);
  // Blocks 0 and 14 are used: 1 + 0x4000 = 0x4001.
  EXPECT_EQ(m->memcard_block_mask[0], 0x4001);
  EXPECT_FALSE(m->memcard_inspected[1]);
  s.memcard_path[0][0] = 0;
  launcher_model_init(m.get(), &s, &cfg, nullptr);
  // The slot was marked as inspected by the first start, so the second one has to clear it. Only
  // the other card is asked again, which brings the calls from 2 to 3.
  EXPECT_FALSE(m->memcard_inspected[0]);  // no path: not asked
  EXPECT_EQ(s_calls, 3);
}

}  // namespace
