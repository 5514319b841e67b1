// The controller screens in the product as a player meets them: the test
// flavour of the executable that carries the driver's virtual-pad commands,
// on the demo disc in a fresh install folder with an X server of its own,
// driven by LNG_SCRIPT; what PLAY handed on read back by the game's own
// settings reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "support/launcher_script.h"
#include "support/own_display.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

using launcher_test::kTallWindow;
using launcher_test::kSourceCombo;
using launcher_test::kThirdSourceItem;
using launcher_test::kDeadzonePlus;
using launcher_test::kRewindPadCell;
using launcher_test::kTallPlay;
using launcher_test::kRunEnd;

namespace fs = std::filesystem;

std::string demo_file(const char* name) { return std::string(PSX_DEMO_DIR) + "/disc/" + name; }

// Pixels of light text in a box of the shot.
int ink(const launcher_test::Shot& s, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const unsigned char* px = s.pixel(x, y);
      n += px[0] + px[1] + px[2] > 400;
    }
  }
  return n;
}

// A virtual pad chosen as player 1's source, Rewind's controller cell
// pressed with the pad's A, Deadzone + once, then PLAY: the game's reader
// finds Rewind on pad code 1 (A) and player 1's dead zone at
// 4915 (3277 and 5 %), and the demo runs to its end.
TEST(ControllerRoad, PadShortcutAndDeadzoneReachTheGamesSettingsReader) {
  psx_test::TempDir dir;
  for (const char* sub : {"install", "work", "game"}) fs::create_directories(dir.file(sub));
  const std::string exe = dir.file("install/psxbrenmark");
  fs::copy_file(PSX_VPADS_EXE, exe);
  std::string toml = psx_test::read_file(demo_file("game.toml"));
  const size_t disc = toml.find("\ndisc = ");
  if (disc != std::string::npos) toml.erase(disc + 1, toml.find('\n', disc + 1) - disc);
  ASSERT_TRUE(psx_test::write_file(dir.file("game/game.toml"), toml));

  const std::string waiting = dir.file("waiting.png");
  const std::string bound = dir.file("bound.png");
  const std::string script = launcher_test::join_script(
      {"vpad:add Test Pad", kTallWindow, "view:controller", "wait:12", kSourceCombo, "wait:3", kThirdSourceItem,
       "wait:5", kRewindPadCell, "wait:3", "shot:" + waiting, "vpad:button 0 0 1", "wait:3", "vpad:button 0 0 0",
       "wait:3", kDeadzonePlus, "wait:3", "shot:" + bound, kTallPlay, "wait:5"});
  psx_test::OwnDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  launcher_test::ScriptRunOptions o;
  o.cwd = dir.file("work");
  o.env = {{"DISPLAY", display.name()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  o.unset = launcher_test::kProductRoadUnset;
  o.timeout_ms = 240000;
  const launcher_test::ScriptRun r = launcher_test::run_launcher_script(
      exe,
      {"--game", dir.file("game/game.toml"), "--bios", psx_test::guest_rom("discboot"), "--disc",
       demo_file("demo.cue")},
      script, o);
  ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(kRunEnd), std::string::npos) << r.out;

  // Rewind's controller cell: its long prompt ("[ button... ]") while it
  // waits, then the one-letter label of A.
  const launcher_test::Shot w = launcher_test::decode_shot(waiting);
  const launcher_test::Shot b = launcher_test::decode_shot(bound);
  ASSERT_EQ(w.width, 1100) << r.err;
  ASSERT_EQ(b.width, 1100) << r.err;
  ASSERT_EQ(b.height, 1024);
  const int prompt = ink(w, 726, 796, 1034, 821), label = ink(b, 726, 796, 1034, 821);
  EXPECT_GT(label, 0) << "no label on the Rewind cell";
  EXPECT_GT(prompt, 4 * label) << "the Rewind cell showed no prompt, or keeps it";

  const PSXBrenmarkV4::UserSettings u = PSXBrenmarkV4::load_user_settings(dir.file("install/settings.toml"));
  EXPECT_TRUE(u.has_rewind_pad);
  EXPECT_EQ(u.rewind_pad, 1);
  EXPECT_TRUE(u.has_pad_deadzone[0]);
  EXPECT_EQ(u.pad_deadzone[0], 4915);
}

}  // namespace
