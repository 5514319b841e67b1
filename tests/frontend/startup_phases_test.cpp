// The start-up's game configuration and settings phases: what game.toml,
// settings.toml and the environment leave in the front-end globals and the
// kept values, and the lines the phases write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "config/game_options_store.h"
#include "frontend/frontend_hooks.h"
#include "frontend/game_config_phase.h"
#include "frontend/host_config.h"
#include "frontend/settings_phase.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/timebase.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace PSXBrenmarkV4;

namespace {

const char* const kSwitches[] = {"PSX_IDLE_SKIP", "PSX_OVERLAY_REGION_FLOOR", "PSX_GL_FORCE_CPU_PRESENT",
                                 "PSX_LOW_LATENCY_INPUT", "PSX_VSYNC", "PSX_SMOOTH_60FPS",
                                 "PSX_FRAME_INTERPOLATION", "PSX_FRAME_INTERPOLATION_FPS"};

std::string game_toml(const std::string& game_extra = "", const std::string& tables = "") {
  return "[game]\nname = \"Test Game\"\nid = \"SLUS-00001\"\nexe = \"GAME.EXE\"\nload_address = \"80010000\"\n"
         "entry_pc = \"80010010\"\ntext_size = \"88000\"\nstack_base = \"801FFF00\"\n" +
         game_extra + "\n[recompiler]\nseeds = \"seeds.toml\"\n" + tables;
}

class StartupPhases : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kSwitches) unsetenv(name);
    reset();
    fs::create_directory(fs::path(project_.path()) / ".git");
    g_headless = 1;
  }
  void TearDown() override {
    for (const char* name : kSwitches) unsetenv(name);
    reset();
  }
  static void reset() {
    psx_switch_reset_for_tests();
    host_config_reset_for_tests();
    game_options_reset_for_tests();
  }

  std::string write_game(const std::string& toml) {
    const std::string path = project_.file("game.toml");
    EXPECT_TRUE(psx_test::write_file(path, toml));
    return path;
  }
  void write_settings(const std::string& toml) {
    EXPECT_TRUE(psx_test::write_file(exe_.file("settings.toml"), toml));
  }

  // Runs phase 4 (with the game.toml text, if any) and phase 5; the lines
  // both wrote go to out_ and err_.
  int run(const std::optional<std::string>& game, HostSettingsArgs args = {}) {
    args.exe_dir = exe_.path();
    const std::string path = game ? write_game(*game) : std::string();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = host_game_config_phase(path, kept_);
    if (status == 0) status = host_settings_phase(args, kept_);
    out_ = testing::internal::GetCapturedStdout();
    err_ = testing::internal::GetCapturedStderr();
    return status;
  }

  psx_test::TempDir exe_;
  psx_test::TempDir project_;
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
  EXPECT_EQ(g_overlay_region_floor, 0x98000u);
  EXPECT_EQ(g_text_image_lo, 0x10000u);
  EXPECT_EQ(g_idle_skip_enabled, -1);
  EXPECT_EQ(g_video_renderer, 1);
  EXPECT_EQ(g_offline_pad_count, 1);
  EXPECT_EQ(kept_.memcard_dir, exe_.path());
  EXPECT_EQ(s_picker_game_name, "PSXBrenmark");
  EXPECT_EQ(g_lnch_settings_path, exe_.file("settings.toml"));
}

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
  EXPECT_NE(out_.find("psxbrenmark: overlay_region_floor = 0x98000 (game text end), text_image_lo = 0x10000\n"),
            std::string::npos);
  EXPECT_EQ(kept_.window_title, "Custom");
  EXPECT_EQ(g_idle_skip_enabled, 1);
  EXPECT_EQ(g_video_scale, 3);
  EXPECT_EQ(g_video_win_w, 1920);
  EXPECT_EQ(g_video_win_w_explicit, 1);
  EXPECT_EQ(g_video_vsync, 0);
  EXPECT_EQ(g_offline_pad_count, 2);
  EXPECT_EQ(g_netplay_local_viewport, 1);
  EXPECT_EQ(g_netplay_local_viewport_aspect, 2);
  EXPECT_EQ(kept_.effective_pad_mode[0], 2);
  EXPECT_EQ(kept_.pad_device[1], "pad");
  EXPECT_EQ(kept_.deadzone, 4000);
  EXPECT_EQ(kept_.effective_pad_deadzone[1], 4000);
  EXPECT_EQ(s_picker_game_name, "Test Game");
  // Stems differing only in case share one entry: the later disc wins.
  EXPECT_EQ(g_disc_serials.size(), 1u);
  EXPECT_EQ(g_disc_serials["DISC1"], "SLUS-00002");
  EXPECT_EQ(kept_.default_disc_path, (fs::path(project_.path()) / "d/Disc1.cue").string());
}

TEST_F(StartupPhases, ABrokenGameTomlEndsTheRun) {
  EXPECT_EQ(run("[game]\nname = \"x\"\n"), 1);
  EXPECT_EQ(err_, "psxbrenmark: failed to load --game " + project_.file("game.toml") + ": " +
                      project_.file("game.toml") + ": [game] missing 'exe' or 'rom' field\n");
  EXPECT_EQ(out_, "");
}

}  // namespace
