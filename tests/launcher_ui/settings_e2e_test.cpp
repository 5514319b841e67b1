// The settings view end to end: the test flavour of the executable in a
// fresh install folder, its launcher driven by LNG_SCRIPT on an X server of
// its own (pinned 1100 x 880 window, built-in font), then what the game and
// its readers take from the files the launcher wrote.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "frontend/host_keymap.h"
#include "launcher/ui/launcher_theme.h"
#include "support/launcher_script.h"
#include "support/own_display.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

using launcher_test::kPlay;

namespace fs = std::filesystem;

// Where the settings view of an 1100 x 880 window puts its controls.
const std::vector<const char*> kCardRows = {
    "245,181",  // Window size
    "251,223",  // Renderer
    "249,265",  // Supersampling
    "220,307",  // Fullscreen
    "288,349",  // Texture filtering
    "249,433",  // FMV filtering, while antialiasing is still on
    "225,391",  // Antialiasing
    "274,476",  // Perspective textures
    "290,517",  // Screen model
    "172,559",  // VSync
    "139,601",  // Rewind, which enables its two rows
    "239,643",  // Rewind buffer
    "259,685",  // Rewind interval
    "815,181",  // Sample rate
};
const char* const kFullscreenHotkey = "818,558";  // below the SYSTEM panel

// The executable copied into <tmp>/install, run from <tmp>/work.
class Install {
 public:
  Install() {
    fs::create_directories(dir_.file("install"));
    fs::create_directories(dir_.file("work"));
    fs::copy_file(PSX_TESTBIOS_EXE, dir_.file("install/psxbrenmark"));
  }
  launcher_test::ScriptRun run(const std::vector<std::string>& commands) const {
    std::string script = "size:1100x880;wait:3;view:settings;wait:6";
    for (const std::string& c : commands) script += ";" + c;
    psx_test::OwnDisplay display;
    EXPECT_FALSE(display.name().empty()) << "Xvfb did not start";
    launcher_test::ScriptRunOptions o;
    o.cwd = dir_.file("work");
    // Mesa's software driver keeps allocations no suppression can name.
    o.env = {{"DISPLAY", display.name()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    o.unset = {"PSX_NO_LAUNCHER", "PSX_HEADLESS", "LNG_SCRIPT_NEXT", "LNG_SMOKE_FRAMES", "LNG_FORCE_SCALE"};
    o.timeout_ms = 240000;
    const std::string demo = std::string(PSX_DEMO_DIR) + "/disc";
    return launcher_test::run_launcher_script(
        dir_.file("install/psxbrenmark"),
        {"--launcher", "--game", demo + "/game.toml", "--bios", psx_test::guest_rom("discboot")}, script, o);
  }
  std::string file(const std::string& rel) const { return dir_.file("install/" + rel); }
  const std::string& root() const { return dir_.path(); }

 private:
  psx_test::TempDir dir_;
};

// settings.toml's "key = value" lines by section.key, the run's own
// folder written as <root>.
std::map<std::string, std::string> toml_lines(const Install& in) {
  std::map<std::string, std::string> out;
  std::istringstream text(psx_test::read_file(in.file("settings.toml")));
  std::string line, section;
  while (std::getline(text, line)) {
    if (!line.empty() && line[0] == '[') section = line;
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    std::string key = line.substr(0, line.find_first_of(" =")), value = line.substr(eq + 1);
    for (size_t at; (at = value.find(in.root())) != std::string::npos;) value.replace(at, in.root().size(), "<root>");
    out[section + key] = value;
  }
  return out;
}

TEST(SettingsE2e, EveryDisplayRowAndTheSampleRateReachTheGame) {
  Install clicked, plain;
  std::vector<std::string> commands;
  for (const char* at : kCardRows) {
    commands.push_back(std::string("click:") + at);
    commands.push_back("wait:2");
  }
  commands.push_back(kPlay);
  commands.push_back("wait:5");
  const launcher_test::ScriptRun r = clicked.run(commands);
  ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_NE(r.out.find("psxbrenmark runtime: execution completed"), std::string::npos) << r.out;

  const PSXBrenmarkV4::UserSettings s = PSXBrenmarkV4::load_user_settings(clicked.file("settings.toml"));
  EXPECT_EQ(s.window_width, 1280);  // one step on from the host's 960
  EXPECT_EQ(s.renderer, 0);
  EXPECT_EQ(s.supersampling, 2);
  EXPECT_EQ(s.fullscreen, 1);
  EXPECT_EQ(s.texture_filtering, 1);
  EXPECT_EQ(s.fmv_filter, 1);
  EXPECT_FALSE(s.antialiasing);
  EXPECT_TRUE(s.perspective_texturing);
  EXPECT_EQ(s.crt_filter, 1);
  EXPECT_EQ(s.vsync, -1);
  EXPECT_TRUE(s.rewind);
  EXPECT_EQ(s.rewind_depth, 100);
  // The launcher's step after 15 is 30; the game's reader snaps what it
  // reads to its own set, so the written line is what is checked here.
  EXPECT_EQ(toml_lines(clicked)["[video]rewind_interval"], " 30");
  EXPECT_EQ(s.frequency, 48000);

  // A run that only presses PLAY differs in those rows and nowhere else.
  const launcher_test::ScriptRun p = plain.run({kPlay, "wait:5"});
  ASSERT_EQ(p.exit_code, 0) << p.err;
  const std::map<std::string, std::string> a = toml_lines(clicked), b = toml_lines(plain);
  ASSERT_FALSE(b.empty());
  const std::vector<std::string> rows = {
      "[video]renderer",      "[video]supersampling", "[video]window_width",          "[video]antialiasing",
      "[video]texture_filtering", "[video]fmv_filter", "[video]perspective_texturing", "[video]crt_filter",
      "[video]fullscreen",    "[video]vsync",         "[video]rewind",                "[video]rewind_depth",
      "[video]rewind_interval", "[audio]frequency"};
  std::vector<std::string> differing;
  for (const auto& [key, value] : a) {
    const auto other = b.find(key);
    if (other == b.end() || other->second != value) differing.push_back(key);
  }
  for (const auto& [key, value] : b) {
    if (!a.count(key)) differing.push_back(key);
  }
  std::sort(differing.begin(), differing.end());
  std::vector<std::string> want = rows;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(differing, want);
}

TEST(SettingsE2e, FullscreenHotkeyTakesTheNextKey) {
  Install in;
  const std::string shot = in.root() + "/capture.png";
  const launcher_test::ScriptRun r = in.run(
      {std::string("click:") + kFullscreenHotkey, "wait:2", "shot:" + shot, "key:F11", "wait:2", "quit"});
  ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
  ASSERT_EQ(r.shots.size(), 1u) << r.err;
  // The capturing button in the accent colour; the one below it is not.
  const launcher_test::Shot& s = r.shots[0];
  ASSERT_EQ(s.width, 1100);
  const float* accent = launcher_theme_for_console("psx")->accent;
  auto near_accent = [&](int x, int y) {
    const unsigned char* px = s.pixel(x, y);
    for (int c = 0; c < 3; ++c) {
      if (std::abs(px[c] - static_cast<int>(accent[c] * 255.0f + 0.5f)) > 3) return false;
    }
    return true;
  };
  EXPECT_TRUE(near_accent(758, 558));
  EXPECT_FALSE(near_accent(758, 596));

  // config.ini's [KeyMap] names F11, which the game's key map matches alone.
  const std::string ini = psx_test::read_file(in.file("config.ini"));
  EXPECT_NE(ini.find("Fullscreen = F11"), std::string::npos) << ini;
  host_keymap_load(in.file("config.ini").c_str());
  EXPECT_EQ(host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_F11, SDL_SCANCODE_F11, KMOD_NONE), 1);
  EXPECT_EQ(host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT), 0);
}

}  // namespace
