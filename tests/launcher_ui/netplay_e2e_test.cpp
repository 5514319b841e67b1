// The netplay screens end to end: the launcher_e2e host with the fake lobby
// client under the test display, driven by a script; shots read back as
// pixels, the client's log and the settings the host got back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/ui/launcher_theme.h"
#include "support/launcher_script.h"
#include "support/own_display.h"
#include "support/test_support.h"

namespace {

// Pixels within tol of colour (each channel) in the box [x0, x1) x [y0, y1).
int count_near(const launcher_test::Shot& s, int x0, int y0, int x1, int y1, const float* colour, int tol) {
  int n = 0;
  for (int y = y0; y < y1 && y < s.height; ++y) {
    for (int x = x0; x < x1 && x < s.width; ++x) {
      const unsigned char* p = s.pixel(x, y);
      bool near = true;
      for (int c = 0; c < 3; ++c) near = near && std::abs(p[c] - static_cast<int>(colour[c] * 255.0f + 0.5f)) <= tol;
      n += near;
    }
  }
  return n;
}

TEST(NetplayE2e, BrowseJoinRoomAndLaunch) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  const std::string mods = dir.file("mods");
  ASSERT_EQ(system(("mkdir -p '" + mods + "'").c_str()), 0);
  const std::vector<std::string> commands = {
      "wait:3", "view:netplay", "wait:8", "shot:" + dir.file("browser_1100.png"), "size:800x700", "wait:8",
      "shot:" + dir.file("browser_800.png"), "size:1100x880", "wait:8",
      "click:701,192",  // the lobby's Join: it is locked
      "wait:5", "click:515,432",  // the password field of "Join Lobby"
      "wait:2", "text:secret", "wait:2", "click:551,482",  // Join
      "wait:8", "shot:" + dir.file("room_1100.png"), "size:900x700", "wait:8", "shot:" + dir.file("room_900.png"),
      "lobby:launch", "wait:10"};
  std::string script;
  for (const std::string& c : commands) script += (script.empty() ? "" : ";") + c;
  psx_test::OwnDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  launcher_test::ScriptRunOptions o;
  o.cwd = dir.path();
  o.env = {{"DISPLAY", display.name()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  o.unset = {"LNG_SMOKE_FRAMES", "LNG_FORCE_SCALE", "LNG_NAV_ALWAYS"};
  o.timeout_ms = 120000;
  const launcher_test::ScriptRun r = launcher_test::run_launcher_script(
      PSX_LAUNCHER_E2E, {"--netplay", "--disc", dir.file("game.cue"), "--mods", mods}, script, o);
  ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.shots.size(), 4u) << r.err;

  const LauncherTheme& t = *launcher_theme_for_console("psx");
  // "PLAYERS ONLINE" heads a column right of the lobbies at 1100 px; at 800
  // px the lobbies take the whole width.
  const launcher_test::Shot& wide = r.shots[0];
  const launcher_test::Shot& narrow = r.shots[1];
  ASSERT_EQ(wide.width, 1100);
  ASSERT_EQ(narrow.width, 800);
  EXPECT_GT(count_near(wide, 740, 112, 1080, 138, t.accent_alt, 24), 40);
  EXPECT_EQ(count_near(narrow, 400, 112, 800, 138, t.accent_alt, 24), 0);
  EXPECT_GT(count_near(narrow, 20, 112, 120, 138, t.accent_alt, 24), 40) << "LOBBIES";

  // The join asked with the typed password and the first guest port.
  EXPECT_NE(r.err.find("[lobby] join qern:race pw=secret bind=0.0.0.0:7778\n"), std::string::npos) << r.err;

  // The room: "CHAT" heads a side panel at 1100 px, and stands below the
  // seats (left) at 900 px.
  const launcher_test::Shot& room = r.shots[2];
  const launcher_test::Shot& stacked = r.shots[3];
  EXPECT_GT(count_near(room, 680, 112, 1080, 138, t.accent_alt, 24), 20);
  EXPECT_GT(count_near(room, 20, 112, 120, 138, t.accent_alt, 24), 20) << "PLAYERS";
  EXPECT_EQ(count_near(stacked, 450, 112, 900, 138, t.accent_alt, 24), 0);
  EXPECT_GT(count_near(stacked, 20, 380, 120, 600, t.accent_alt, 24), 20);

  // The started match: the client's launch record came back in the settings
  // and the mods were cleared for a vanilla session.
  EXPECT_NE(r.out.find("result=0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("netplay_request=1 seat=1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("psxbrenmark: mods cleared for netplay (vanilla session)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("[lobby] launch taken\n"), std::string::npos);
}

}  // namespace
