// Steps of the main road between the launcher and the guest: the disc of the
// run and its number in the game's set, the mod commit's reset of what mods
// own, and PSX_LOAD_SLOT.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/disc_choice.h"
#include "frontend/guest_start.h"
#include "frontend/host_config.h"
#include "frontend/mod_settings.h"
#include "frontend/pad_input.h"
#include "runtime/state/netplay.h"
#include "runtime/state/savestate.h"
#include "support/test_support.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

TEST(LaunchSteps, DiscNumberIsThatOfTheChosenDisc) {
  const std::vector<std::string> set = {"/games/Kelv (Disc 1).cue", "/games/Kelv (Disc 2).cue"};
  const struct {
    const char* disc;
    int fallback, want;
  } cases[] = {
      {"/games/Kelv (Disc 2).cue", 1, 2},
      {"/elsewhere/kelv (disc 2).CUE", 1, 2},  // by name, letters in any case
      {"/games/Kelv (Disc 1).bin", 2, 1},
      {"/games/Other.cue", 2, 2},              // not in the set: the earlier number
      {"", 2, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(disc_number_in_set(set, c.disc, c.fallback), c.want) << c.disc;
  EXPECT_EQ(disc_number_in_set({}, "/games/Kelv (Disc 2).cue", 1), 1);
}

// Discs of a set that share a file name, each in a folder of its own: told
// apart by the image each mounts; their name alone tells nothing.
TEST(LaunchSteps, SameNamedDiscsAreToldApartByTheImageTheyMount) {
  psx_test::TempDir dir;
  std::vector<std::string> set;
  for (const char* n : {"1", "2"}) {
    const std::string folder = dir.file(std::string("Disc") + n);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(psx_test::write_file(folder + "/game.bin", std::string(2352 * 4, '\0')));
    ASSERT_TRUE(psx_test::write_file(folder + "/game.cue",
                                     "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"));
    set.push_back(folder + "/game.cue");
  }
  const struct {
    std::string disc;
    int want;
  } cases[] = {
      {dir.file("Disc2/game.cue"), 2},
      {dir.file("Disc2/game.bin"), 2},  // mounted through its cue sheet
      {dir.file("Disc1/../Disc2/game.cue"), 2},
      {dir.file("Disc1/game.cue"), 1},
      {dir.file("Elsewhere/game.cue"), 7},  // two entries of that name: the earlier number
  };
  for (const auto& c : cases) EXPECT_EQ(disc_number_in_set(set, c.disc, 7), c.want) << c.disc;
}

// The launcher's selection and the chosen disc's place in the set disagree:
// the selection stands for the disc it was made for, the disc that boots
// (given on the command line) takes its own number otherwise.
TEST(LaunchSteps, TheLaunchersDiscNumberStandsForTheDiscItHandedOn) {
  const std::vector<std::string> set = {"/games/Kelv (Disc 1).cue", "/games/Kelv (Disc 2).cue"};
  const auto mounted = [](const char* p) { return normalize_disc_path_for_launch(p); };
  const struct {
    const char* what;
    int number;
    bool from_launcher;
    const char* numbered;  // the disc the number is for
    const char* chosen;    // the disc that boots
    int want;
  } cases[] = {
      {"disc 1 picked, disc 2 given on the command line", 1, true, set[0].c_str(), set[1].c_str(), 2},
      {"disc 2 picked, disc 1 given on the command line", 2, true, set[1].c_str(), set[0].c_str(), 1},
      {"disc 2 picked as a copy named like disc 1", 2, true, "/copies/Kelv (Disc 1).cue", "/copies/Kelv (Disc 1).cue",
       2},
      {"disc 2 picked, booting", 2, true, set[1].c_str(), set[1].c_str(), 2},
      {"no launcher: the chosen disc's place", 1, false, set[0].c_str(), set[1].c_str(), 2},
      {"no launcher, a copy named like disc 1", 2, false, "/copies/Kelv (Disc 1).cue", "/copies/Kelv (Disc 1).cue", 1},
      {"a disc the set does not tell", 2, true, set[0].c_str(), "/games/Other.cue", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(disc_number_for_launch(set, c.number, c.from_launcher, c.numbered, mounted(c.chosen)), c.want)
        << c.what;
  }
}

uint32_t no_policy(const ControllerPolicyRequest*) { return 2; }

TEST(LaunchSteps, TheModCommitResetsWhatModsOwn) {
  g_mod_controller_policy[0] = {no_policy, 2, 1};
  g_mod_controller_policy[1] = {no_policy, 2, 1};
  g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = 2;
  g_mod_load_wall_multiplier = 4;
  g_mod_disc_speed_divisor = 0;
  int pad_mode[2] = {1, 1};
  // No mod runtime here: the commit succeeds with no plan, whose plugins set
  // nothing again.
  ASSERT_TRUE(commit_mods_for_launch(false, "", pad_mode));
  for (const ModControllerPolicy& p : g_mod_controller_policy) {
    EXPECT_EQ(p.fn, nullptr);
    EXPECT_EQ(p.initial_mode, 1);
    EXPECT_EQ(p.config_capable, 0);
  }
  EXPECT_EQ(g_mod_controller_mode_override[0], -1);
  EXPECT_EQ(g_mod_controller_mode_override[1], -1);
  EXPECT_EQ(g_mod_load_wall_multiplier, -1);
  EXPECT_EQ(g_mod_disc_speed_divisor, -1);
  EXPECT_EQ(pad_mode[0], 1);
}

TEST(LaunchSteps, ARefusedDiscLeavesAnEmptyDriveOnlyWithoutAGame) {
  psx_test::TempDir dir;
  ASSERT_TRUE(psx_test::write_file(dir.file("broken.chd"), std::string(4096, '\x5A')));
  g_headless = 1;
  DiscChoiceInputs in;
  in.disc_option = dir.file("broken.chd");
  in.configured = "/never/tried.cue";  // --disc alone is tried
  for (const bool game : {false, true}) {
    in.game_loaded = game;
    std::filesystem::path chosen = "stale";
    CaptureStderr();
    EXPECT_EQ(choose_disc_for_launch(in, &chosen), !game);
    const std::string err = GetCapturedStderr();
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(err.rfind("Disc Image Not Found: ", 0), 0u) << err;
    EXPECT_EQ(err.find("psxbrenmark: no disc image selected; exiting.\n") != std::string::npos, game) << err;
  }
}

TEST(LaunchSteps, LoadSlotIsADecimalSlotNumber) {
  const struct {
    const char* text;
    int want;
  } cases[] = {
      {"0", 0},   {"11", 11}, {"011", 11}, {"7", 7},  {"12", -1}, {"99999999999999999999", -1},
      {"", -1},   {"x", -1},  {"3x", -1},  {" 3", -1}, {"3 ", -1}, {"-1", -1},
      {"+3", -1}, {"0x3", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(guest_start_load_slot(c.text), c.want) << '"' << c.text << '"';
  EXPECT_EQ(guest_start_load_slot(nullptr), -1);
}

TEST(LaunchSteps, LoadSlotIsStagedOrIgnoredUnderNetplay) {
  psx_test::TempDir dir;
  savestate_configure(dir.path().c_str(), 0x1234u, 0x80010000u, "openbios", 0);
  const auto stage = [](const char* value) {
    setenv("PSX_LOAD_SLOT", value, 1);
    CaptureStdout();
    guest_start_stage_load_slot();
    unsetenv("PSX_LOAD_SLOT");
    return GetCapturedStdout();
  };
  EXPECT_EQ(stage(""), "");
  EXPECT_EQ(stage("abc"), "");
  EXPECT_EQ(stage("12"), "");
  EXPECT_EQ(savestate_pending(), 0) << "nothing staged";
  g_psx_netplay_active = 1;
  EXPECT_EQ(stage("4"), "psxbrenmark: PSX_LOAD_SLOT=4 ignored (use the save-state menu after netplay starts)\n");
  g_psx_netplay_active = 0;
  EXPECT_EQ(savestate_pending(), 0);
  EXPECT_EQ(stage("0"), "psxbrenmark: PSX_LOAD_SLOT=0 staged\n");
  EXPECT_EQ(savestate_pending(), 1);
  char status[160];
  savestate_status_json(status, sizeof status);
  EXPECT_NE(std::string(status).find("\"last_op\":\"load\",\"last_slot\":0"), std::string::npos) << status;
}

}  // namespace
