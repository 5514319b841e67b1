// The start-up's game configuration and settings phases: what game.toml,
// settings.toml and the environment leave in the front-end globals and the
// kept values, and the lines the phases write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "runtime/state/game_options_store.h"
#include "frontend/frontend_hooks.h"
#include "frontend/game_config_phase.h"
#include "frontend/host_config.h"
#include "frontend/settings_phase.h"
#include "launcher/launcher_notices.h"
#include "platform/message_box.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/timebase.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace PSXBrenmarkV4;

namespace {

// What record_box() last received. The case that uses it clears it first.
std::string g_box;

// The environment variables unset before and after each case. All cases share one process
// environment, so a variable that a new case sets belongs in this list too, or it would leak into
// the next.
const char* const kSwitches[] = {"PSX_IDLE_SKIP", "PSX_OVERLAY_REGION_FLOOR", "PSX_GL_FORCE_CPU_PRESENT",
                                 "PSX_LOW_LATENCY_INPUT", "PSX_VSYNC", "PSX_SMOOTH_60FPS",
                                 "PSX_FRAME_INTERPOLATION", "PSX_FRAME_INTERPOLATION_FPS"};

// Builds a complete game.toml. game_extra is inserted while [game] is still the open table, so it
// takes bare keys; tables comes after [recompiler], so it has to start with a table header of its
// own. The text ends at 80010000 + 88000 = 80098000, which gives the floor 0x98000 seen below.
std::string game_toml(const std::string& game_extra = "", const std::string& tables = "") {
  return "[game]\nname = \"Test Game\"\nid = \"SLUS-00001\"\nexe = \"GAME.EXE\"\nload_address = \"80010000\"\n"
         "entry_pc = \"80010010\"\ntext_size = \"88000\"\nstack_base = \"801FFF00\"\n" +
         game_extra + "\n[recompiler]\nseeds = \"seeds.toml\"\n" + tables;
}

// The cases run in the test's own process, so front-end globals outlive them and are reset on both
// sides. The executable's folder and the project's folder are separate, which lets a case tell
// against which one a relative path was resolved.
class StartupPhases : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kSwitches) unsetenv(name);
    reset();
    fs::create_directory(fs::path(project_.path()) / ".git");
    // Headless, so errors open no message box; the one case that checks the box switches this off
    // for itself.
    g_headless = 1;
  }
  void TearDown() override {
    for (const char* name : kSwitches) unsetenv(name);
    reset();
    // Notices queue up in the launcher, and a case may leave some undismissed.
    launcher_notices_clear();
  }
  // Resets globals only. The environment, the files written and kept_ stay as they are, so a case
  // that runs the phases again has to renew those itself where they matter.
  static void reset() {
    psx_switch_reset_for_tests();
    host_config_reset_for_tests();
    game_options_reset_for_tests();
  }

  // The name is always game.toml, so a second call replaces the first text.
  std::string write_game(const std::string& toml) {
    const std::string path = project_.file("game.toml");
    EXPECT_TRUE(psx_test::write_file(path, toml));
    return path;
  }
  // Written beside the executable, where the settings phase looks because run() passes that folder
  // as exe_dir.
  void write_settings(const std::string& toml) {
    EXPECT_TRUE(psx_test::write_file(exe_.file("settings.toml"), toml));
  }

  // Runs phase 4 (with the game.toml text, if any) and phase 5; the lines
  // both wrote go to out_ and err_.
  int run(const std::optional<std::string>& game, HostSettingsArgs args = {}) {
    // Set here for every run, so callers fill in only the arguments they are about.
    args.exe_dir = exe_.path();
    // An empty path means that no game.toml is given. The file is written before the capture
    // starts, so a failed write is still reported on the real output.
    const std::string path = game ? write_game(*game) : std::string();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = host_game_config_phase(path, kept_);
    // The settings phase runs only after a successful configuration phase; otherwise the first
    // status is returned and no settings are read.
    if (status == 0) status = host_settings_phase(args, kept_);
    // Fetching the text also ends the capture, which has to happen before the caller's checks
    // print anything. Each run replaces the lines of the one before.
    out_ = testing::internal::GetCapturedStdout();
    err_ = testing::internal::GetCapturedStderr();
    return status;
  }

  // The executable's folder: settings.toml, memory cards and option files.
  psx_test::TempDir exe_;
  // The folder of game.toml, against which the game's disc paths are resolved.
  psx_test::TempDir project_;
  // Carried from one run to the next within a case, so a value left by an earlier run can hide one
  // that was never set.
  HostStartValues kept_;
  std::string out_, err_;
};

TEST_F(StartupPhases, WithoutGameTomlTheDefaultsStand) {
  ASSERT_EQ(run(std::nullopt), 0);
  EXPECT_EQ(out_.find("loaded game config"), std::string::npos);
  EXPECT_EQ(out_.find("idle_skip"), std::string::npos);
  EXPECT_FALSE(kept_.game_loaded);
  EXPECT_EQ(kept_.window_title, "Kelvenmoor");
  EXPECT_EQ(kept_.language, "en");
  EXPECT_EQ(kept_.pad_device[0], "keyboard");
  EXPECT_EQ(kept_.pad_device[1], "none");
  // The same floor and start that the standard game.toml text leads to, so these two values alone
  // do not show whether a game was loaded.
  EXPECT_EQ(g_overlay_region_floor, 0x98000u);
  EXPECT_EQ(g_text_image_lo, 0x10000u);
  // -1 means that nothing decided it; a loaded game.toml leaves 0 or 1.
  EXPECT_EQ(g_idle_skip_enabled, -1);
  EXPECT_EQ(g_video_renderer, 1);
  EXPECT_EQ(g_offline_pad_count, 1);
  EXPECT_EQ(kept_.memcard_dir, exe_.path());
  EXPECT_EQ(s_picker_game_name, "PSXBrenmark");
  EXPECT_EQ(g_lnch_settings_path, exe_.file("settings.toml"));
}

// One value for most tables of game.toml, followed to the global or kept field it ends in. Names
// become numbers on the way: vsync "off" is 0, "vertical_split" is 1, "21:9" is 2 and "digital" is
// 2.
TEST_F(StartupPhases, GameTomlValuesReachTheirOwners) {
  ASSERT_EQ(run(game_toml("players = 4\ndiscs = [\"d/Disc1.cue\", \"d/disc1.bin\", \"d/Disc2.cue\"]\n"
                          "disc_serials = [\"SLUS-00001\", \"SLUS-00002\", \"\"]\n",
                          "[runtime]\nwindow_title = \"Custom\"\nidle_skip = true\nturbo_audio_sink = true\n"
                          "[video]\nsupersampling = 3\nwindow_width = 1920\nvsync = \"off\"\n"
                          "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"21:9\"\n"
                          "[controller]\np1_mode = \"digital\"\np2_mode = \"digital\"\np2_device = \"pad\"\n"
                          "deadzone = 4000\n")),
            0);
  EXPECT_NE(out_.find("psxbrenmark: loaded game config " + project_.file("game.toml") + " (Test Game, SLUS-00001)\n"),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find("psxbrenmark: turbo_audio_sink enabled (opt-in)\n"), std::string::npos);
  EXPECT_NE(out_.find("psxbrenmark: idle_skip enabled\n"), std::string::npos);
  // 80010000 + 88000 = 80098000, of which the low 29 bits are kept: 0x98000.
  EXPECT_NE(out_.find("psxbrenmark: overlay_region_floor = 0x98000 (game text end), text_image_lo = 0x10000\n"),
            std::string::npos);
  EXPECT_EQ(kept_.window_title, "Custom");
  EXPECT_EQ(g_idle_skip_enabled, 1);
  EXPECT_EQ(g_video_scale, 3);
  EXPECT_EQ(g_video_win_w, 1920);
  EXPECT_EQ(g_video_win_w_explicit, 1);
  EXPECT_EQ(g_video_vsync, 0);
  // players = 4 in the file gives 2 here, not 4.
  EXPECT_EQ(g_offline_pad_count, 2);
  EXPECT_EQ(g_netplay_local_viewport, 1);
  EXPECT_EQ(g_netplay_local_viewport_aspect, 2);
  EXPECT_EQ(kept_.effective_pad_mode[0], 2);
  EXPECT_EQ(kept_.pad_device[1], "pad");
  // The one deadzone key fills both the common value and each player's own.
  EXPECT_EQ(kept_.deadzone, 4000);
  EXPECT_EQ(kept_.effective_pad_deadzone[1], 4000);
  EXPECT_EQ(s_picker_game_name, "Test Game");
  // Stems differing only in case share one entry: the later disc wins.
  EXPECT_EQ(g_disc_serials.size(), 1u);
  // The key is the file name without its extension, in capitals. Disc1.cue stores SLUS-00001, then
  // disc1.bin replaces it with SLUS-00002, and Disc2 has an empty serial and gets no entry. The
  // size is checked first, because indexing the map can add an entry.
  EXPECT_EQ(g_disc_serials["DISC1"], "SLUS-00002");
  // The first disc of the list is the default, resolved against the folder of game.toml.
  EXPECT_EQ(kept_.default_disc_path, (fs::path(project_.path()) / "d/Disc1.cue").string());
}

// The path appears twice, once from the phase and once from the reader's own message. Empty
// standard output shows that the run stopped before it announced anything.
TEST_F(StartupPhases, ABrokenGameTomlEndsTheRun) {
  EXPECT_EQ(run("[game]\nname = \"x\"\n"), 1);
  EXPECT_EQ(err_, "psxbrenmark: failed to load --game " + project_.file("game.toml") + ": " +
                      project_.file("game.toml") + ": [game] missing 'exe' or 'rom' field\n");
  EXPECT_EQ(out_, "");
}

// Takes the place of the real message box. It joins caption and text in the form of the stderr
// line, so that one expected string serves for both.
bool record_box(platform::BoxKind, const char* caption, const char* text) {
  g_box = std::string(caption) + ": " + text + "\n";
  return true;
}

// A game.toml nobody named (found by the start-up) that cannot be loaded is
// named with where it was found, on stderr and in a box, never as --game.
TEST_F(StartupPhases, AFoundGameTomlThatCannotBeLoadedIsNamedWithWhereItWasFound) {
  // An empty file exists and can be opened but has no [game] table, which is the failure wanted
  // here.
  const std::string path = write_game("");
  g_headless = 0;
  g_box.clear();
  platform::set_message_box_hook_for_tests(record_box);
  testing::internal::CaptureStderr();
  // Called directly, because run() does not pass the third argument that says where the file was
  // found.
  EXPECT_EQ(host_game_config_phase(path, kept_, "the executable's folder"), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  // The hook and the headless flag are global; both are put back before the checks.
  platform::set_message_box_hook_for_tests(nullptr);
  g_headless = 1;
  const std::string line = "Game configuration not loaded: could not load " + path +
                           ", found in the executable's folder: " + path + ": missing [game] (or [program]) block\n";
  EXPECT_EQ(err, line);
  EXPECT_EQ(g_box, line);
}

// settings.toml's BIOS and disc: a relative path is the install's own
// (beside the executable when it is there, else left to the search).
TEST_F(StartupPhases, RememberedPathsOfSettingsInTheInstall) {
  // The files have to exist: only then is a relative path turned into one under the executable's
  // folder.
  fs::create_directories(exe_.file("bios"));
  fs::create_directories(exe_.file("discs"));
  ASSERT_TRUE(psx_test::write_file(exe_.file("bios/SCPH1001.BIN"), "b"));
  ASSERT_TRUE(psx_test::write_file(exe_.file("discs/game.iso"), "c"));
  write_settings("[bios]\npath = \"bios/SCPH1001.BIN\"\n[disc]\npath = \"discs/game.iso\"\n");
  ASSERT_EQ(run(game_toml("disc = \"d/Disc1.cue\"\n")), 0);
  EXPECT_EQ(kept_.settings_bios_path.value_or(""), exe_.file("bios/SCPH1001.BIN"));
  // The disc remembered in the settings wins over the one named in game.toml.
  EXPECT_EQ(kept_.default_disc_path, exe_.file("discs/game.iso"));

  write_settings("[bios]\npath = \"elsewhere/SCPH1001.BIN\"\n[disc]\npath = \"elsewhere/game.iso\"\n");
  ASSERT_EQ(run(game_toml("disc = \"d/Disc1.cue\"\n")), 0);
  // Nothing is found beside the executable, so the BIOS path stays exactly as written, for the
  // later search. For the disc only the file name is compared.
  EXPECT_EQ(kept_.settings_bios_path.value_or(""), "elsewhere/SCPH1001.BIN");
  EXPECT_EQ(fs::path(kept_.default_disc_path).filename(), "game.iso");
  // A relative path that is not found yet is no reason to notify the player, unlike a missing full
  // path.
  EXPECT_EQ(launcher_notice_front(nullptr, nullptr), 0);
}

// A full path that is gone does not hide the next source: game.toml's own
// disc, bios.cfg or the built-in BIOS; the launcher is told which it was.
TEST_F(StartupPhases, GoneRememberedPathsOfSettingsGiveWay) {
  write_settings("[bios]\npath = \"/gone/SCPH1001.BIN\"\n[disc]\npath = \"/gone/game.cue\"\n");
  ASSERT_EQ(run(game_toml("disc = \"d/Disc1.cue\"\n")), 0);
  EXPECT_FALSE(kept_.settings_bios_path.has_value());
  // The game's disc is taken although no such file was created here; only the remembered path is
  // tested for being gone.
  EXPECT_EQ(kept_.default_disc_path, project_.file("d/Disc1.cue"));
  EXPECT_NE(err_.find("psxbrenmark: WARNING: the disc remembered in settings.toml ([disc] path) is gone: "
                      "/gone/game.cue. The game's own disc is used instead.\n"),
            std::string::npos)
      << err_;
  const char* caption = nullptr;
  const char* text = nullptr;
  // The notices wait in order, the BIOS before the disc, and only dismissing the first brings up
  // the second. ASSERT stops the case before unset pointers would be compared.
  ASSERT_EQ(launcher_notice_front(&caption, &text), 1);
  EXPECT_STREQ(caption, "Remembered BIOS not found");
  EXPECT_STREQ(text,
               "The BIOS remembered in settings.toml ([bios] path) is gone:\n/gone/SCPH1001.BIN\n\nThe one bios.cfg "
               "remembers, else the built-in one, is used instead.");
  launcher_notice_dismiss();
  ASSERT_EQ(launcher_notice_front(&caption, nullptr), 1);
  EXPECT_STREQ(caption, "Remembered disc not found");
}

// Both keys are present with opposite values; the line is about their presence, not about what
// they are set to.
TEST_F(StartupPhases, DeprecatedTurboKeysShareOneLine) {
  ASSERT_EQ(run(game_toml("", "[runtime]\nturbo_loads = true\noffer_turbo_loads = false\n")), 0);
  EXPECT_NE(out_.find("psxbrenmark: game.toml [runtime] turbo_loads / offer_turbo_loads is DEPRECATED and ignored; "
                      "load acceleration is off unless the player enables the \"Fast Loading (host pacing)\" mod. "
                      "Remove the key from game.toml.\n"),
            std::string::npos)
      << out_;
}

// The environment wins over game.toml whenever the variable exists, even when it is empty. Of the
// forms tried only "1" enables; "yes" counts as off. The log line names the override only when the
// environment decided.
TEST_F(StartupPhases, IdleSkipEnvironmentForms) {
  struct Case {
    const char* env;  // null: unset
    bool config;
    const char* line;
  };
  const Case cases[] = {
      {nullptr, true, "psxbrenmark: idle_skip enabled\n"},
      {nullptr, false, "psxbrenmark: idle_skip disabled\n"},
      {"1", false, "psxbrenmark: idle_skip enabled (environment override)\n"},
      {"0", true, "psxbrenmark: idle_skip disabled (environment override)\n"},
      {"", true, "psxbrenmark: idle_skip disabled (environment override)\n"},
      {"yes", true, "psxbrenmark: idle_skip disabled (environment override)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "(unset)");
    // Each row starts from clean globals, so the previous row's switch value cannot carry over.
    reset();
    if (c.env) setenv("PSX_IDLE_SKIP", c.env, 1);
    else unsetenv("PSX_IDLE_SKIP");
    ASSERT_EQ(run(game_toml("", std::string("[runtime]\nidle_skip = ") + (c.config ? "true" : "false") + "\n")), 0);
    EXPECT_NE(out_.find(c.line), std::string::npos) << out_;
    // The expected flag is read from the expected line. This works because "disabled" does not
    // contain "enabled".
    EXPECT_EQ(g_idle_skip_enabled, std::string(c.line).find("enabled") != std::string::npos ? 1 : 0);
  }
}

// The floor normally follows from load address plus text size, cut to 29 bits: 80020000 + 10000
// gives 0x30000, and the image starts at 0x20000. game.toml can name another floor, and so can the
// environment if its value is not below 0x10000. A text end of 0x8000 is too low, so both defaults
// stay.
TEST_F(StartupPhases, CodeRegionFloors) {
  struct Case {
    const char* load;
    const char* text_size;
    const char* runtime;
    const char* env;
    uint32_t floor, lo;
  };
  const Case cases[] = {
      {"80010000", "88000", "", nullptr, 0x98000, 0x10000},
      {"80010000", "88000", "", "0x8000", 0x98000, 0x10000},       // below 0x10000: ignored
      {"80010000", "88000", "", "0xA0000", 0xA0000, 0x10000},
      {"80010000", "88000", "", "0x800B0000", 0xB0000, 0x10000},   // low 29 bits
      {"80020000", "10000", "", nullptr, 0x30000, 0x20000},
      {"80020000", "10000", "overlay_region_floor = \"0x80040000\"\n", nullptr, 0x40000, 0x20000},
      {"80000000", "8000", "", nullptr, 0x98000, 0x10000},         // text end at or below 0x10000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.load) + " " + c.text_size + " " + c.runtime + (c.env ? c.env : ""));
    reset();
    if (c.env) setenv("PSX_OVERLAY_REGION_FLOOR", c.env, 1);
    else unsetenv("PSX_OVERLAY_REGION_FLOOR");
    // Written out here because game_toml() has a fixed load address and size. [runtime] comes last
    // so that the row's extra key falls into it; with an empty string the table is simply empty.
    const std::string toml = "[game]\nname = \"g\"\nexe = \"G.EXE\"\nload_address = \"" + std::string(c.load) +
                             "\"\nentry_pc = \"" + c.load + "\"\ntext_size = \"" + c.text_size +
                             "\"\nstack_base = \"801FFF00\"\n[recompiler]\nseeds = \"s\"\n[runtime]\n" + c.runtime;
    ASSERT_EQ(run(toml), 0) << err_;
    EXPECT_EQ(g_overlay_region_floor, c.floor);
    EXPECT_EQ(g_text_image_lo, c.lo);
    char line[128];
    // The wording is the same in every row, whichever source set the floor.
    std::snprintf(line, sizeof line,
                  "psxbrenmark: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n", c.floor,
                  c.lo);
    EXPECT_NE(out_.find(line), std::string::npos) << out_;
  }
}

TEST_F(StartupPhases, VulkanOnlyWhereTheGameOffersIt) {
  write_settings("[video]\nrenderer = \"vulkan\"\n");
  ASSERT_EQ(run(game_toml()), 0);
  EXPECT_EQ(g_video_renderer, 1);
  // The player did choose a renderer, and that stays recorded although another one is used.
  EXPECT_TRUE(kept_.renderer_set);
  EXPECT_NE(out_.find("psxbrenmark: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                      "using OpenGL.\n"),
            std::string::npos);
  reset();
  // settings.toml is unchanged from the first run; only the game's offer differs.
  ASSERT_EQ(run(game_toml("", "[video]\noffer_vulkan = true\n")), 0);
  EXPECT_EQ(g_video_renderer, 2);
  EXPECT_EQ(out_.find("Vulkan"), std::string::npos);
}

// settings.toml is applied over game.toml key by key: supersampling becomes 2 instead of 3, while
// bios_hle, which the settings do not name, keeps the game's value. Keys count players and cards
// from 1, the arrays from 0, so enable2 lands in card_enabled[1].
TEST_F(StartupPhases, SettingsOverGameToml) {
  write_settings(
      "[video]\nwindow_width = 0\nsupersampling = 2\nscanline_strength = 0.25\nfast_boot = true\nvsync = \"off\"\n"
      "[audio]\nfrequency = 48000\n[netplay]\nplayer_name = \"ann\"\nlobby_url = \"lobby\"\n"
      "[launcher]\nskip_launcher = true\n[localization]\nlanguage = \"de\"\n"
      "[memcard]\ncard1 = \"a.mcd\"\nenable2 = false\n"
      "[controller]\np1_device = \"Pad\"\np2_mode = \"digital\"\np1_deadzone = 100\nmultitap = false\n");
  ASSERT_EQ(run(game_toml("", "[runtime]\nbios_hle = true\n[video]\nsupersampling = 3\n"
                              "[controller]\ndeadzone = 4000\n")),
            0);
  EXPECT_EQ(g_video_win_w, 0);  // 0 is not a width: automatic stays
  EXPECT_EQ(g_video_win_w_explicit, 0);
  EXPECT_EQ(g_video_scale, 2);
  EXPECT_FLOAT_EQ(g_video_scanline_strength, 0.25f);
  EXPECT_EQ(g_video_vsync, 0);
  EXPECT_EQ(g_audio_freq, 48000);
  EXPECT_TRUE(kept_.effective_fast_boot);
  EXPECT_TRUE(kept_.effective_bios_hle);  // from game.toml
  EXPECT_TRUE(kept_.has_player_name);
  EXPECT_EQ(kept_.player_name, "ann");
  EXPECT_EQ(g_lnch_lobby_url, "lobby");
  EXPECT_TRUE(kept_.skip_launcher);
  EXPECT_EQ(kept_.language, "de");
  EXPECT_EQ(kept_.card_path[0], exe_.file("a.mcd"));  // beside the executable
  EXPECT_FALSE(kept_.card_enabled[1]);
  EXPECT_EQ(kept_.pad_device[0], "Pad");
  // Neither file names a mode for player 1, so the default 1 stays; "digital" gives player 2 the
  // value 2.
  EXPECT_EQ(kept_.effective_pad_mode[0], 1);
  EXPECT_EQ(kept_.effective_pad_mode[1], 2);
  // p1_deadzone changes player 1 alone. The common value and player 2 keep the game's 4000.
  EXPECT_EQ(kept_.effective_pad_deadzone[0], 100);
  EXPECT_EQ(kept_.effective_pad_deadzone[1], 4000);  // the game's per-player default
  EXPECT_EQ(kept_.deadzone, 4000);
  EXPECT_FALSE(kept_.multitap);
}

// Each pair is a code in settings.toml and what the menu hotkey then holds. In this table 0, 21,
// 100, 111 and 1001 are accepted, while 22, 50, 112 and 1000 fall back to the default 2040. The
// same code is written for all four hotkeys, since each has a default of its own.
TEST_F(StartupPhases, PadHotkeyCodes) {
  const std::pair<int, int> menu[] = {{50, 2040}, {0, 0}, {1001, 1001}, {1000, 2040}, {21, 21},
                                      {22, 2040}, {100, 100}, {111, 111}, {112, 2040}, {-3, 2040}};
  for (const auto& [code, stored] : menu) {
    SCOPED_TRACE(code);
    reset();
    write_settings("[hotkeys]\nsave_state_menu_pad = " + std::to_string(code) + "\nrewind_pad = " +
                   std::to_string(code) + "\nfast_forward_pad = " + std::to_string(code) +
                   "\nfast_forward_toggle_pad = " + std::to_string(code) + "\n");
    ASSERT_EQ(run(std::nullopt), 0);
    if (code < 0) {  // refused by the reader: the defaults stand
      EXPECT_EQ(g_hotkey_pad_save_state_menu, 2040);
      continue;
    }
    // A refused code gives each hotkey its own default: 22 leaves 2040 for the menu, 1272 for
    // rewind, 1528 for fast forward and 0 for its toggle.
    const bool kept_code = stored == code;
    EXPECT_EQ(g_hotkey_pad_save_state_menu, stored);
    EXPECT_EQ(g_hotkey_pad_rewind, kept_code ? code : 1272);
    EXPECT_EQ(g_hotkey_pad_fast_forward, kept_code ? code : 1528);
    EXPECT_EQ(g_hotkey_pad_fast_forward_toggle, kept_code ? code : 0);
  }
  // Asked directly, because a negative number in the file is already refused by the reader and
  // does not get this far. The second argument is the fallback.
  EXPECT_EQ(host_pad_hotkey_code(-3, 7), 7);
}

// Shows the order of the sources. The settings are applied, the values owned by mods are cleared
// with one line each, and the environment comes last, so it can switch on again what was just
// cleared.
TEST_F(StartupPhases, ModOwnedSettingsThenTheEnvironment) {
  write_settings("[video]\nauto_skip_fmv = true\nframe_interpolation = true\naspect_ratio = \"16:9\"\n"
                 "low_latency_input = false\n");
  setenv("PSX_FRAME_INTERPOLATION", "1", 1);
  setenv("PSX_FRAME_INTERPOLATION_FPS", "60", 1);
  setenv("PSX_VSYNC", "", 1);
  setenv("PSX_LOW_LATENCY_INPUT", "7", 1);
  ASSERT_EQ(run(std::nullopt), 0);
  // One search string for all three lines, so they must follow each other directly and in this
  // order.
  EXPECT_NE(out_.find("psxbrenmark: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n"
                      "psxbrenmark: Frame interpolation is mod-owned for this title; ignoring the legacy Settings "
                      "value\n"
                      "psxbrenmark: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n"),
            std::string::npos)
      << out_;
  EXPECT_EQ(g_auto_skip_fmv, 0);
  EXPECT_EQ(g_video_aspect_num, 4);
  EXPECT_EQ(g_video_aspect_den, 3);
  EXPECT_EQ(g_frame_interpolation, 1);    // the environment after the clearing
  EXPECT_EQ(g_frame_interpolation_fps, 0);  // 60 refused
  EXPECT_EQ(g_video_vsync, 0);            // present and empty reads 0
  // "7" counts as on here and overrides the false in settings.toml.
  EXPECT_EQ(g_low_latency_input, 1);

  // reset() leaves the environment alone, so PSX_FRAME_INTERPOLATION is still 1 in the second run.
  // Only the rate changes, from the refused 60 to the accepted 120.
  reset();
  setenv("PSX_FRAME_INTERPOLATION_FPS", "120", 1);
  ASSERT_EQ(run(std::nullopt), 0);
  EXPECT_EQ(g_frame_interpolation_fps, 120);
}

TEST_F(StartupPhases, BiosPathOnlyWithoutACommandLineBios) {
  write_settings("[bios]\npath = \"bios/custom.bin\"\n");
  ASSERT_EQ(run(std::nullopt), 0);
  ASSERT_TRUE(kept_.settings_bios_path);
  EXPECT_EQ(*kept_.settings_bios_path, "bios/custom.bin");
  // A fresh value, or the path kept by the first run would still be there and the last check would
  // fail.
  kept_ = HostStartValues();
  HostSettingsArgs args;
  // The command line has already chosen a BIOS, so the one in the settings is not kept at all.
  args.bios_selected = true;
  ASSERT_EQ(run(std::nullopt, args), 0);
  EXPECT_FALSE(kept_.settings_bios_path);
}

// How number and path are settled for a set of two discs. A number outside the set is moved to the
// nearest end: 0 becomes 1 and 5 becomes 2. A remembered path that belongs to the set decides the
// number, so the path of Game2.bin gives 2; a path outside the set is used as it is and the number
// stays 1.
TEST_F(StartupPhases, DiscNumberAndDiscPath) {
  const std::string two = game_toml("discs = [\"d/Game1.bin\", \"d/Game2.bin\"]\n");
  const std::string disc1 = (fs::path(project_.path()) / "d/Game1.bin").string();
  const std::string disc2 = (fs::path(project_.path()) / "d/Game2.bin").string();
  struct Case {
    std::string settings;
    bool disc_given;
    int number;
    std::string path;
  };
  const Case cases[] = {
      {"", false, 1, disc1},
      {"[disc]\nselected = 0\n", false, 1, disc1},
      {"[disc]\nselected = 5\n", false, 2, disc2},
      {"[disc]\nselected = 2\n", true, 2, disc1},  // --disc: the set is not consulted for the path
      {"[disc]\npath = \"" + disc2 + "\"\n", false, 2, disc2},
      {"[disc]\npath = \"" + project_.file("other.bin") + "\"\n", false, 1, project_.file("other.bin")},
      {"[disc]\npath = \"" + project_.file("other.bin") + "\"\n", true, 1, disc1},
  };
  // The files must exist, because a remembered full path that is gone gives way to the game's own
  // disc and the rows with a path would test something else.
  fs::create_directories(project_.file("d"));
  for (const std::string& disc : {disc1, disc2, project_.file("other.bin")}) {
    ASSERT_TRUE(psx_test::write_file(disc, "x"));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings + (c.disc_given ? " --disc" : ""));
    reset();
    kept_ = HostStartValues();
    // Also written when the text is empty, so that the previous row's settings do not remain.
    write_settings(c.settings);
    HostSettingsArgs args;
    args.disc_given = c.disc_given;
    ASSERT_EQ(run(two, args), 0);
    EXPECT_EQ(kept_.disc_number, c.number);
    EXPECT_EQ(kept_.default_disc_path, c.path);
  }
}

// With lock_mode the game's digital pads hold against the settings: "analog" for player 1 is
// ignored, and multitap_analog = true ends up false because analog is not allowed there either.
TEST_F(StartupPhases, LockModeKeepsDigitalPads) {
  write_settings("[controller]\np1_mode = \"analog\"\nmultitap_analog = true\n");
  ASSERT_EQ(run(game_toml("", "[controller]\nlock_mode = true\np1_mode = \"digital\"\np2_mode = \"digital\"\n")),
            0);
  EXPECT_EQ(kept_.effective_pad_mode[0], 2);
  EXPECT_EQ(kept_.effective_pad_mode[1], 2);
  EXPECT_TRUE(kept_.pads_locked_digital);
  EXPECT_FALSE(kept_.multitap_analog_allowed);
  EXPECT_FALSE(kept_.multitap_analog);
}

// An unreadable settings.toml is set aside under a name no later start
// removes or replaces, and the warning gives the reader's reason.
TEST_F(StartupPhases, BrokenSettingsBesideAnOldBadFile) {
  const std::string settings = exe_.file("settings.toml");
  // This name is taken by an older file below, so the broken settings must go to the next free
  // one, .bad.2.
  const std::string bad = settings + ".bad";
  write_settings("[video]\nrenderer = \"software\"\n[audio\n");
  ASSERT_TRUE(psx_test::write_file(bad, "older"));
  ASSERT_EQ(run(std::nullopt), 0);
  // The renderer line comes before the unclosed [audio header and would be valid alone, yet the
  // default 1 stays: a file that does not parse counts for nothing.
  EXPECT_EQ(g_video_renderer, 1);  // nothing of the file applied
  EXPECT_FALSE(psx_test::file_exists(settings));
  EXPECT_EQ(psx_test::read_file(bad), "older");
  // The content is kept exactly as written, so the player can repair it.
  EXPECT_EQ(psx_test::read_file(bad + ".2"), "[video]\nrenderer = \"software\"\n[audio\n");
  EXPECT_NE(err_.find("Settings file ignored: settings.toml could not be read, so ALL settings in it were ignored "
                      "this run (renderer, BIOS/disc paths, memory cards, everything).\n\nReason: "),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("The file was kept as:\n" + bad + ".2\n\nFix the file and restore it, or set your options "
                      "again from the launcher (a fresh settings.toml will be written).\n"),
            std::string::npos)
      << err_;
  // Text that is not UTF-8: the reason says so, and both older copies stay.
  write_settings("[bios]\npath = \"/x/bios\xE9\xFF.bin\"\n");
  err_.clear();
  ASSERT_EQ(run(std::nullopt), 0);
  // The byte FF cannot occur in UTF-8, and E9 would need continuation bytes after it.
  EXPECT_NE(err_.find("Reason: TOML text is not valid UTF-8\n"), std::string::npos) << err_;
  EXPECT_EQ(psx_test::read_file(bad), "older");
  EXPECT_EQ(psx_test::read_file(bad + ".2"), "[video]\nrenderer = \"software\"\n[audio\n");
  // .bad and .bad.2 are both taken by now, so this copy gets .bad.3, again with its bytes
  // unchanged.
  EXPECT_EQ(psx_test::read_file(bad + ".3"), "[bios]\npath = \"/x/bios\xE9\xFF.bin\"\n");
}

TEST_F(StartupPhases, MemcardFolder) {
  HostSettingsArgs args;
  // A relative folder is taken from the executable's folder, and the detour is resolved:
  // cards/../state becomes state.
  args.memcard_dir = "cards/../state";
  write_settings("[memcard]\ncard1 = \"x.mcd\"\n");
  ASSERT_EQ(run(std::nullopt, args), 0);
  const std::string folder = exe_.file("state");
  EXPECT_EQ(kept_.memcard_dir, folder);
  EXPECT_TRUE(fs::is_directory(folder));
  // With the folder given on the command line, the card path in settings.toml is not used.
  EXPECT_EQ(kept_.card_path[0], "");
  EXPECT_NE(out_.find("psxbrenmark: CLI writable-state directory = " + folder + "\n"), std::string::npos);

  // Relative [memcard] paths are the install's: under the executable's
  // folder, wherever the run starts.
  reset();
  write_settings("[memcard]\ndir = \".\"\ncard1 = \"card1.mcd\"\ncard2 = \"cards/two.mcd\"\n");
  ASSERT_EQ(run(std::nullopt), 0);
  // "." resolves to the folder itself, with no trailing dot left in the path.
  EXPECT_EQ(kept_.memcard_dir, exe_.path());
  EXPECT_EQ(kept_.card_path[0], exe_.file("card1.mcd"));
  EXPECT_EQ(kept_.card_path[1], exe_.file("cards/two.mcd"));

  // Under a file: the folder cannot be created and the run ends.
  ASSERT_TRUE(psx_test::write_file(exe_.file("plain"), "x"));
  // The parent is an ordinary file, so creating the folder fails with the system's "Not a
  // directory", and the phase ends the run with status 1 instead of going on without a place for
  // cards.
  args.memcard_dir = exe_.file("plain") + "/cards";
  EXPECT_EQ(run(std::nullopt, args), 1);
  EXPECT_EQ(err_, "psxbrenmark: cannot create --memcard-dir " + exe_.file("plain") + "/cards: Not a directory\n");
}

// The option values are stored beside the executable under the game's id. An empty id, or one
// containing a slash or backslash, would not give a plain file name there, so game.options is used
// instead.
TEST_F(StartupPhases, GameOptionsValueFile) {
  // One option, which is the "1 field(s)" in the expected line.
  const std::string options = "[[option]]\nname = \"speed\"\naddr = \"800A0000\"\nsize = 1\n";
  ASSERT_TRUE(psx_test::write_file(project_.file("game_options.toml"), options));
  struct Case {
    const char* id;
    const char* file;
  };
  const Case cases[] = {{"SLUS-00001", "SLUS-00001.options"}, {"", "game.options"},
                        {"../x", "game.options"}, {"a/b", "game.options"},
                        {"a\\\\b", "game.options"}};  // TOML "a\\\\b": a backslash
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    reset();
    kept_ = HostStartValues();
    const std::string id_line = "id = \"SLUS-00001\"";
    std::string toml = game_toml();
    // The id is replaced rather than added, because a key given twice in one table is an error in
    // TOML.
    toml.replace(toml.find(id_line), id_line.size(), std::string("id = \"") + c.id + "\"");
    ASSERT_EQ(run(toml), 0) << err_;
    EXPECT_NE(out_.find("psxbrenmark: game options persistence armed (1 field(s)) -> " + exe_.file(c.file) + "\n"),
              std::string::npos)
        << out_;
  }
  // A broken file is reported and the run goes on without options.
  reset();
  // The added line repeats size within the same option, so the file no longer parses.
  ASSERT_TRUE(psx_test::write_file(project_.file("game_options.toml"), options + "size = 2\n"));
  ASSERT_EQ(run(game_toml()), 0);
  EXPECT_EQ(out_.find("persistence armed"), std::string::npos);
  // rfind() with position 0 can only match at the very start, so this checks that the message
  // begins with the text; the reader's reason follows and is left open.
  EXPECT_EQ(err_.rfind("psxbrenmark: game_options.toml ignored: ", 0), 0u) << err_;
}

}  // namespace
