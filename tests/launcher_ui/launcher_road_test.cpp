// The launcher as a player meets it: the test flavour of the executable on
// the demo disc, started with the demo's arguments (game, BIOS, disc) in a
// fresh install folder on an X server of its own, driven by LNG_SCRIPT; what
// the window showed read back from its shots, what PLAY handed on read back
// by the game's own readers in a later run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "launcher/ui/launcher_theme.h"
#include "platform/hash.h"
#include "support/launcher_script.h"
#include "support/own_display.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

using launcher_test::kPlay;
using launcher_test::kRunEnd;

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

// Where the dashboard of an 1100 x 880 window puts its controls.
const char* const kSkipBox = "40,818";
// The game panel's disc-set combo, and its second entry once open.
const char* const kDiscCombo = "click:224,490";
const char* const kSecondDisc = "click:200,566";
// The skip question's two buttons.
const char* const kSkipOnBoot = "547,510";
const char* const kCancelSkip = "400,510";
// The settings view's SYSTEM Browse, and the built-in browser's "Use
// selected file".
const char* const kSystemBrowse = "click:989,390";
const char* const kBrowserUse = "click:303,725";

const char* const kClosed = "psxbrenmark: launcher closed; exiting.\n";

// The first-run setup dialog of an 1100 x 880 window, as the product opens
// it far from its project (only Quit, under the reason).
const char* const kSetupUseOpenBios = "click:800,260";
const char* const kSetupQuit = "click:303,806";

std::string demo_file(const char* name) { return std::string(PSX_DEMO_DIR) + "/disc/" + name; }

// The executable copied into <tmp>/install, run from <tmp>/work, with the
// demo's game.toml copied to <tmp>/game without its disc line: the disc
// comes from the command line, the launcher or disc.cfg.
class Install {
 public:
  explicit Install(const std::string& exe = PSX_TESTBIOS_EXE) {
    fs::create_directories(dir_.file("install"));
    fs::create_directories(dir_.file("work"));
    fs::create_directories(dir_.file("game"));
    fs::copy_file(exe, file("psxbrenmark"));
    std::string toml = psx_test::read_file(demo_file("game.toml"));
    const size_t disc = toml.find("\ndisc = ");
    if (disc != std::string::npos) toml.erase(disc + 1, toml.find('\n', disc + 1) - disc);
    psx_test::write_file(game(), toml);
  }

  // The demo's arguments, then more.
  std::vector<std::string> args(std::vector<std::string> more = {}) const {
    std::vector<std::string> a = {"--game", game(), "--bios", psx_test::guest_rom("discboot"), "--disc",
                                  demo_file("demo.cue")};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }

  // A run with the launcher's window possible: an X server of its own.
  launcher_test::ScriptRun run_window(const std::vector<std::string>& args, const std::string& script,
                                      Env env = {}, int signal = 0, const std::string& signal_when = "") const {
    return run_window_of(file("psxbrenmark"), args, script, env, signal, signal_when);
  }
  // The same for the executable at exe (the install moved elsewhere).
  launcher_test::ScriptRun run_window_of(const std::string& exe, const std::vector<std::string>& args,
                                         const std::string& script, Env env = {}, int signal = 0,
                                         const std::string& signal_when = "") const {
    psx_test::OwnDisplay display;
    EXPECT_FALSE(display.name().empty()) << "Xvfb did not start";
    launcher_test::ScriptRunOptions o;
    o.cwd = dir_.file("work");
    // Mesa's software driver keeps allocations no suppression can name.
    o.env = {{"DISPLAY", display.name()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    for (const auto& [k, v] : env) o.env[k] = v;
    o.unset = launcher_test::kProductRoadUnset;
    o.timeout_ms = 240000;
    o.signal = signal;
    o.signal_when = signal_when;
    return launcher_test::run_launcher_script(exe, args, script, o);
  }

  // A run without a display; one still running after two minutes waits for
  // what cannot come and is killed.
  psx_test::RunResult run_plain(const std::vector<std::string>& args, Env env = {}) const {
    env.emplace("XDG_RUNTIME_DIR", dir_.path());
    std::vector<std::string> unset = launcher_test::kProductRoadUnset;
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "LNG_SCRIPT"}) unset.push_back(v);
    for (const auto& [k, v] : env) unset.erase(std::remove(unset.begin(), unset.end(), k), unset.end());
    return psx_test::run_process_signalled(file("psxbrenmark"), args, env, dir_.file("work"), unset,
                                           [] { return false; }, 0, 120000);
  }

  std::string file(const std::string& rel) const { return dir_.file("install/" + rel); }
  std::string work(const std::string& rel) const { return dir_.file("work/" + rel); }
  std::string game() const { return dir_.file("game/game.toml"); }

  // The files of the launcher's hand-off beside the executable, and with
  // bindings its binding files (which the game's own window also writes
  // when they are missing), with their bytes ("(none)" when missing).
  std::map<std::string, std::string> files(bool bindings) const {
    std::vector<const char*> names = {"settings.toml", "bios.cfg", "disc.cfg"};
    if (bindings) names.insert(names.end(), {"config.ini", "keybinds.ini", "input.ini"});
    std::map<std::string, std::string> out;
    for (const char* name : names) out[name] = fs::exists(file(name)) ? psx_test::read_file(file(name)) : "(none)";
    return out;
  }

 private:
  psx_test::TempDir dir_;
};

std::string canonical(const std::string& path) { return fs::weakly_canonical(path).string(); }

bool near(const unsigned char* px, const float colour[4]) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(px[c] - static_cast<int>(colour[c] * 255.0f + 0.5f)) > 2) return false;
  }
  return true;
}

// The first line of the game panel (x 30..420) below its cover holding
// pixels in the ok or the warning colour: its rows and horizontal extent.
struct VerdictLine {
  int top = -1, bottom = -1, left = 10000, right = -1;
  int ok = 0, warn = 0;
};

VerdictLine verdict_line(const launcher_test::Shot& s) {
  const LauncherTheme& t = *launcher_theme_for_console("psx");
  VerdictLine v;
  for (int y = 130; y < 760; ++y) {
    int ok = 0, warn = 0;
    for (int x = 30; x < 420; ++x) {
      const unsigned char* px = s.pixel(x, y);
      if (near(px, t.ok)) {
        ++ok;
        v.left = std::min(v.left, x);
        v.right = std::max(v.right, x);
      }
      warn += near(px, t.warn);
    }
    if (ok + warn == 0) {
      if (v.top >= 0) break;  // the line ended
      continue;
    }
    if (v.top < 0) v.top = y;
    v.bottom = y;
    v.ok += ok;
    v.warn += warn;
  }
  return v;
}

size_t distinct_colours(const launcher_test::Shot& s) {
  std::set<unsigned> seen;
  for (size_t i = 0; i + 2 < s.rgb.size(); i += 3) {
    seen.insert(static_cast<unsigned>(s.rgb[i]) << 16 | static_cast<unsigned>(s.rgb[i + 1]) << 8 | s.rgb[i + 2]);
  }
  return seen.size();
}

// The game's lines the launcher's road must never print when it is skipped.
::testing::AssertionResult launcher_silent(const std::string& out, const std::string& err) {
  for (const char* tag : {"[launcher]", "[dbg]", "[bui]", "bui:", "host:before_sdl_init"}) {
    if (err.find(tag) != std::string::npos) return ::testing::AssertionFailure() << "stderr has " << tag << ":\n" << err;
  }
  if (out.find("launcher closed") != std::string::npos) return ::testing::AssertionFailure() << out;
  return ::testing::AssertionSuccess();
}

TEST(LauncherRoad, ShotThenQuitShowsTheVerifiedDiscAndEnds) {
  Install in;
  const launcher_test::ScriptRun r = in.run_window(in.args({"--launcher"}), "shot:a.png;quit");
  ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(kClosed), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(kRunEnd), std::string::npos) << "the game ran after a quit:\n" << r.out;
  EXPECT_NE(r.err.find("[dbg] shot -> a.png (1100x880)\n"), std::string::npos) << r.err;

  // The shot lands in the working folder as the script named it.
  const launcher_test::Shot s = launcher_test::decode_shot(in.work("a.png"));
  ASSERT_EQ(s.width, 1100) << "no readable shot";
  ASSERT_EQ(s.height, 880);
  EXPECT_GT(distinct_colours(s), 64u);

  // The game panel's verdict line ("Disc verified" after its mark, some
  // 150 px wide, centred) wholly in the theme's ok colour.
  const VerdictLine v = verdict_line(s);
  ASSERT_GE(v.top, 0) << "no verdict line";
  EXPECT_LE(v.bottom - v.top, 24);
  EXPECT_GT(v.right - v.left, 120);
  EXPECT_NEAR((v.left + v.right) / 2.0, 224.0, 12.0);
  EXPECT_GT(v.ok, 50);
  EXPECT_EQ(v.warn, 0);
  // A quit writes nothing.
  EXPECT_FALSE(fs::exists(in.file("settings.toml")));
  EXPECT_FALSE(fs::exists(in.file("bios.cfg")));
  EXPECT_FALSE(fs::exists(in.file("disc.cfg")));
}

TEST(LauncherRoad, SigtermWhileTheLauncherShowsClosesItAsAQuit) {
  Install in;
  const launcher_test::ScriptRun r =
      in.run_window(in.args({"--launcher"}), "shot:a.png", {}, SIGTERM, "[dbg] shot -> a.png");
  EXPECT_FALSE(r.timed_out) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(kClosed), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(kRunEnd), std::string::npos) << "the game ran after the signal:\n" << r.out;
  for (const char* tag : {"AddressSanitizer", "runtime error:"}) {
    EXPECT_EQ(r.err.find(tag), std::string::npos) << r.err;
  }
  const std::string report = psx_test::read_file(in.work("psx_last_run_report.json"));
  EXPECT_NE(report.find("\"exit_origin\": \"signal_sigterm\""), std::string::npos) << report;
  // As a quit: nothing written.
  for (const auto& [name, bytes] : in.files(false)) EXPECT_EQ(bytes, "(none)") << name;
}

// PLAY with nothing changed: the demo runs to its end, and the choices go
// to settings.toml (the adaptive vsync it held kept), bios.cfg and
// disc.cfg, which a later run without BIOS, disc or settings boots from.
TEST(LauncherRoad, PlayRunsTheDemoAndItsChoicesAreReadBack) {
  Install in;
  ASSERT_TRUE(psx_test::write_file(in.file("settings.toml"), "[video]\nvsync = \"adaptive\"\n"));
  const launcher_test::ScriptRun r =
      in.run_window(in.args(), std::string("wait:3;") + kPlay + ";wait:5");
  ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find(kClosed), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(kRunEnd), std::string::npos) << r.out;

  const PSXBrenmarkV4::UserSettings s = PSXBrenmarkV4::load_user_settings(in.file("settings.toml"));
  EXPECT_TRUE(s.has_vsync);
  EXPECT_EQ(s.vsync, -1);
  const std::string bios = canonical(psx_test::guest_rom("discboot")), disc = canonical(demo_file("demo.cue"));
  EXPECT_EQ(s.bios_path.string(), bios);
  EXPECT_EQ(s.disc_path.string(), disc);
  EXPECT_EQ(psx_test::read_file(in.file("bios.cfg")), bios + "\n");
  EXPECT_EQ(psx_test::read_file(in.file("disc.cfg")), disc + "\n");

  // With settings.toml set aside, only bios.cfg and disc.cfg name them.
  fs::rename(in.file("settings.toml"), in.file("settings.kept"));
  const psx_test::RunResult again = in.run_plain({"--headless", "--game", in.game()});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.out.find("psxbrenmark runtime: loading BIOS from " + bios + "\n"), std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("bios_boot=HLE (shell skipped)  image=TESTBIOS-CD\n"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find(kRunEnd), std::string::npos) << again.out;
}

// Started without --bios, the test flavour's PLAY waits for a BIOS: the
// settings view's SYSTEM panel picks one through the built-in browser, and
// PLAY boots the demo with it.
void expect_the_built_in_browser_picks_the_bios(const Install& in, const Env& env) {
  const std::string rom = psx_test::guest_rom("discboot");
  std::vector<std::string> script = {"wait:3", "view:settings", "wait:5", kSystemBrowse, "wait:3"};
  for (const std::string& c : launcher_test::typed(rom)) script.push_back(c);
  for (const char* c : {"wait:1", kBrowserUse, "wait:3", kPlay, "wait:5"}) script.push_back(c);
  const launcher_test::ScriptRun r =
      in.run_window({"--game", in.game(), "--disc", demo_file("demo.cue")}, launcher_test::join_script(script), env);
  ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find(kClosed), std::string::npos) << "PLAY never acted:\n" << r.out;
  const std::string bios = canonical(rom);
  EXPECT_NE(r.out.find("psxbrenmark runtime: loading BIOS from " + bios + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(kRunEnd), std::string::npos) << r.out;
  EXPECT_EQ(psx_test::read_file(in.file("bios.cfg")), bios + "\n");
}

// With a PATH of the test's own: no desktop picker there.
TEST(LauncherRoad, SystemPanelPicksTheBiosTheGameBootsWith) {
  Install in;
  const std::string bin = in.work("bin");
  fs::create_directories(bin);
  expect_the_built_in_browser_picks_the_bios(in, {{"PATH", bin}, {"HOME", in.work("")}});
}

// On a machine whose PATH holds zenity and kdialog (stand-ins here that note
// being run and answer as a dismissed dialog): a scripted run still meets
// the built-in browser, and neither program runs.
TEST(LauncherRoad, DesktopPickersOnTheMachineStayOutOfScriptedRuns) {
  Install in;
  const std::string bin = in.work("desktop");
  fs::create_directories(bin);
  const std::string calls = in.work("picker-calls");
  for (const char* name : {"zenity", "kdialog"}) {
    ASSERT_TRUE(psx_test::write_file(bin + "/" + name, "#!/bin/sh\necho \"$0 $*\" >> '" + calls + "'\nexit 1\n"));
    ASSERT_EQ(chmod((bin + "/" + name).c_str(), 0755), 0);
  }
  const char* was = std::getenv("PATH");
  const std::string saved = was ? was : "";
  setenv("PATH", (bin + ":" + saved).c_str(), 1);
  expect_the_built_in_browser_picks_the_bios(in, {{"HOME", in.work("")}});
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(fs::exists(calls)) << psx_test::read_file(calls);
}

// A BIOS named by a path that is not UTF-8: PLAY leaves it out of
// settings.toml with a warning (bios.cfg keeps it), and the next start reads
// every other setting.
TEST(LauncherRoad, BiosPathThatIsNotUtf8KeepsEveryOtherSetting) {
  Install in;
  const std::string bios = in.file("bios\xE9\xFF.bin");
  fs::copy_file(psx_test::guest_rom("discboot"), bios);
  ASSERT_TRUE(psx_test::write_file(in.file("settings.toml"), "[video]\nvsync = \"adaptive\"\nsupersampling = 3\n"));
  const launcher_test::ScriptRun r =
      in.run_window({"--game", in.game(), "--bios", bios, "--disc", demo_file("demo.cue")},
                    std::string("wait:3;") + kPlay + ";wait:5");
  ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(kRunEnd), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("settings.toml: [bios] path is not UTF-8 text, so it is not saved (the other settings are)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(psx_test::read_file(in.file("bios.cfg")), "bios\xE9\xFF.bin\n");  // inside the install: relative

  const psx_test::RunResult again = in.run_plain({"--headless", "--game", in.game()});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.err.find("Settings file ignored"), std::string::npos) << again.err;
  EXPECT_NE(again.out.find(kRunEnd), std::string::npos) << again.out;
  std::string error;
  const PSXBrenmarkV4::UserSettings s = PSXBrenmarkV4::load_user_settings(in.file("settings.toml"), &error);
  ASSERT_FALSE(s.parse_failed) << error;
  EXPECT_EQ(s.vsync, -1);
  EXPECT_EQ(s.supersampling, 3);
  EXPECT_EQ(s.disc_path.string(), canonical(demo_file("demo.cue")));
  EXPECT_FALSE(s.has_bios_path);
}

// A card the game will refuse (134,976 bytes, not a card's 131,072) named
// in settings.toml: card 1's tile says so in the warning colour, where a
// card's "0 / 15" would be.
TEST(LauncherRoad, CardTheGameWillRefuseShowsItsState) {
  Install in;
  ASSERT_TRUE(psx_test::write_file(in.file("big.mcd"), std::string(134976, '\0')));
  ASSERT_TRUE(psx_test::write_file(in.file("settings.toml"), "[memcard]\ncard1 = \"big.mcd\"\n"));
  const launcher_test::ScriptRun r = in.run_window(in.args(), "size:1100x880;wait:8;shot:" + in.work("card.png") + ";quit");
  ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
  ASSERT_EQ(r.shots.size(), 1u);
  const launcher_test::Shot& s = r.shots[0];
  ASSERT_GE(s.height, 640);
  const LauncherTheme& t = *launcher_theme_for_console("psx");
  const int wr = static_cast<int>(t.warn[0] * 255.0f), wb = static_cast<int>(t.warn[2] * 255.0f);
  int warn = 0;
  for (int y = 500; y < 640; ++y) {
    for (int x = 460; x < 740; ++x) {
      const unsigned char* px = s.pixel(x, y);
      warn += px[0] > wr * 3 / 4 && px[2] < wb + 40 && px[0] > px[2] + 80;
    }
  }
  EXPECT_GT(warn, 150) << "card 1's tile names no refusal";
  EXPECT_EQ(psx_test::read_file(in.file("big.mcd")), std::string(134976, '\0'));
}

// PLAY stores the default cards and their folder relative to the install,
// so a moved install keeps using its own card files.
TEST(LauncherRoad, MovedInstallKeepsItsCards) {
  Install in;
  const launcher_test::ScriptRun r = in.run_window(in.args(), std::string("wait:3;") + kPlay + ";wait:5");
  ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const PSXBrenmarkV4::UserSettings s = PSXBrenmarkV4::load_user_settings(in.file("settings.toml"));
  EXPECT_EQ(s.memcard_dir.string(), ".");
  EXPECT_EQ(s.memcard_card1.string(), "card1.mcd");
  EXPECT_EQ(s.memcard_card2.string(), "card2.mcd");
  ASSERT_EQ(fs::file_size(in.file("card1.mcd")), 131072u);
  std::string card = psx_test::read_file(in.file("card1.mcd"));
  card[8192] = 'S';  // a save the moved install must still see
  ASSERT_TRUE(psx_test::write_file(in.file("card1.mcd"), card));

  const std::string old_dir = fs::path(in.file("psxbrenmark")).parent_path().string();
  const std::string moved = old_dir + "-moved";
  fs::rename(old_dir, moved);
  std::vector<std::string> unset = launcher_test::kProductRoadUnset;
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "LNG_SCRIPT"}) unset.push_back(v);
  const psx_test::RunResult again =
      psx_test::run_process(moved + "/psxbrenmark", {"--headless", "--game", in.game()},
                            {{"XDG_RUNTIME_DIR", moved}}, in.work(""), unset);
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.out.find(kRunEnd), std::string::npos) << again.out;
  EXPECT_FALSE(fs::exists(old_dir)) << "the cards were looked for where the install was";
  EXPECT_EQ(psx_test::read_file(moved + "/card1.mcd"), card);
  fs::rename(moved, old_dir);
}

// A BIOS and a disc inside the install, picked and played: a moved install
// starts with the same BIOS and disc chosen and PLAY live (the game runs
// from the new folder), with nothing of the old folder named.
TEST(LauncherRoad, MovedInstallKeepsItsBiosAndDisc) {
  Install in(PSX_VPADS_EXE);
  fs::create_directories(in.file("bios"));
  fs::create_directories(in.file("discs"));
  fs::copy_file(psx_test::guest_rom("discboot"), in.file("bios/discboot.bin"));
  for (const char* name : {"demo.cue", "demo.bin"}) fs::copy_file(demo_file(name), in.file(std::string("discs/") + name));
  const launcher_test::ScriptRun r =
      in.run_window({"--game", in.game(), "--bios", in.file("bios/discboot.bin"), "--disc", in.file("discs/demo.cue")},
                    std::string("wait:3;") + kPlay + ";wait:5");
  ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(psx_test::read_file(in.file("bios.cfg")), "bios/discboot.bin\n");
  EXPECT_EQ(psx_test::read_file(in.file("disc.cfg")), "discs/demo.cue\n");
  const PSXBrenmarkV4::UserSettings s = PSXBrenmarkV4::load_user_settings(in.file("settings.toml"));
  EXPECT_EQ(s.bios_path.string(), "bios/discboot.bin");
  EXPECT_EQ(s.disc_path.string(), "discs/demo.cue");

  const std::string old_dir = fs::path(in.file("psxbrenmark")).parent_path().string();
  const std::string moved = old_dir + "-moved";
  fs::rename(old_dir, moved);
  const launcher_test::ScriptRun again =
      in.run_window_of(moved + "/psxbrenmark", {"--game", in.game()}, std::string("wait:3;texts;") + kPlay + ";wait:5");
  fs::rename(moved, old_dir);
  ASSERT_TRUE(launcher_test::script_ran_cleanly(again)) << again.err;
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out.find(kClosed), std::string::npos) << "PLAY never acted:\n" << again.out;
  EXPECT_NE(again.out.find("psxbrenmark runtime: loading BIOS from " + moved + "/bios/discboot.bin\n"),
            std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find(kRunEnd), std::string::npos) << again.out;
  const std::vector<std::string> texts = launcher_test::probed_texts(again);
  ASSERT_EQ(texts.size(), 1u) << again.err;
  const std::string& shown = texts[0];
  EXPECT_NE(shown.find("Disc verified"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Remembered"), std::string::npos) << shown;
  EXPECT_EQ(again.err.find(old_dir + "/"), std::string::npos) << again.err;
}

// A warning the desktop cannot show (no dialog helper on the PATH, as on a
// bare desktop): "Settings file ignored" for an unreadable settings.toml
// stands in the launcher window, after its stderr line.
TEST(LauncherRoad, WarningTheDesktopCannotShowStandsInTheWindow) {
  Install in(PSX_VPADS_EXE);
  ASSERT_TRUE(psx_test::write_file(in.file("settings.toml"), "[video\n"));
  for (const char* size : {"1100x880", "670x536"}) {
    SCOPED_TRACE(size);
    const launcher_test::ScriptRun r =
        in.run_window(in.args(), std::string("size:") + size + ";wait:5;texts;wait:1;quit");
    ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const size_t line = r.err.find("Settings file ignored: settings.toml could not be read");
    ASSERT_NE(line, std::string::npos) << r.err;
    EXPECT_LT(line, r.err.find(launcher_test::kTextsBegin)) << "the stderr line comes first";
    const std::vector<std::string> texts = launcher_test::probed_texts(r);
    ASSERT_EQ(texts.size(), 1u) << r.err;
    const std::string& shown = texts[0];
    for (const char* part : {"Settings file ignored", "settings.toml could not be read, so ALL settings in it were",
                             "The file was kept as:", "settings.toml.bad", "OK"}) {
      EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;
    }
    fs::remove(in.file("settings.toml.bad"));
    ASSERT_TRUE(psx_test::write_file(in.file("settings.toml"), "[video\n"));
  }
}

// The product beside a retail image it adopts at its first start: "Use
// OpenBIOS" in the setup dialog, then Quit. The choice is kept (bios.cfg an
// empty line), so the next start adopts nothing.
TEST(LauncherRoad, OpenBiosChosenAndQuitStaysChosen) {
  psx_test::TempDir dir;
  const std::string install = dir.file("install"), work = dir.file("work");
  fs::create_directories(install);
  fs::create_directories(work);
  const std::string exe = install + "/psxbrenmark";
  fs::copy_file(psx_test::product_exe(), exe);
  ASSERT_TRUE(psx_test::write_file(install + "/SCPH1001.BIN", psx_test::image_with_crc(0x37157331u)));
  const std::string adopted = "psxbrenmark: setup adopted retail BIOS " + install + "/SCPH1001.BIN\n";
  auto run = [&](const std::string& script) {
    psx_test::OwnDisplay display;
    EXPECT_FALSE(display.name().empty()) << "Xvfb did not start";
    launcher_test::ScriptRunOptions o;
    o.cwd = work;
    o.env = {{"DISPLAY", display.name()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    o.unset = launcher_test::kProductRoadUnset;
    o.timeout_ms = 240000;
    return launcher_test::run_launcher_script(exe, {"--launcher"}, "size:1100x880;wait:5;" + script, o);
  };
  const launcher_test::ScriptRun first = run(std::string(kSetupUseOpenBios) + ";wait:3;" + kSetupQuit + ";wait:3");
  ASSERT_TRUE(launcher_test::script_ran_cleanly(first)) << first.err;
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(first.err.find(adopted), std::string::npos) << first.err;
  EXPECT_NE(first.out.find(kClosed), std::string::npos) << first.out;
  EXPECT_EQ(psx_test::read_file(install + "/bios.cfg"), "\n");

  const launcher_test::ScriptRun next = run("quit");
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err.find("setup adopted retail BIOS"), std::string::npos) << next.err;
  EXPECT_EQ(psx_test::read_file(install + "/bios.cfg"), "\n");
}

// The product (no game code linked) copied with its assets beside a
// game.toml, far from any game project: the setup host cannot make it
// playable here, so the launcher says so at start, and PLAY never ends the
// run in the setup host's "use the launcher" report.
TEST(LauncherRoad, ProductWithoutItsProjectSaysWhyAndOffersNoPlay) {
  Install in(psx_test::product_exe());
  fs::copy(fs::path(psx_test::product_exe()).parent_path() / "assets", in.file("assets"), fs::copy_options::recursive);
  fs::copy_file(demo_file("game.toml"), in.file("game.toml"));
  const launcher_test::ScriptRun r =
      in.run_window({}, std::string("wait:5;shot:a.png;") + kPlay + ";wait:5;shot:b.png;quit");
  ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(kClosed), std::string::npos) << "PLAY ended the launcher:\n" << r.out;
  EXPECT_EQ(r.err.find("Setup host"), std::string::npos) << r.err;
  // The setup dialog stands over the dashboard before and after the click.
  const launcher_test::Shot a = launcher_test::decode_shot(in.work("a.png"));
  const launcher_test::Shot b = launcher_test::decode_shot(in.work("b.png"));
  ASSERT_EQ(a.width, 1100);
  ASSERT_EQ(b.width, 1100);
  EXPECT_EQ(a.rgb, b.rgb);
}

// A set whose discs share a file name, Disc1/game.cue and Disc2/game.cue:
// disc 2 picked in the launcher boots (its own message read back from the
// demo's result), and loads and would save disc 2's savestate slots; also
// with disc 1 given on the command line (the player's pick stands, with its
// number).
TEST(LauncherRoad, Disc2OfASetOfSameNamedDiscsBootsWithItsSlots) {
  Install in;
  const std::string root = fs::path(in.game()).parent_path().string();
  const std::string game = psx_test::write_same_named_disc_set(std::string(PSX_DEMO_DIR) + "/disc", root);
  ASSERT_FALSE(game.empty());
  for (const bool disc1_given : {false, true}) {
    SCOPED_TRACE(disc1_given ? "--disc Disc1/game.cue" : "no --disc");
    std::vector<std::string> args = {"--game", game, "--bios", psx_test::guest_rom("discboot")};
    if (disc1_given) args.insert(args.end(), {"--disc", root + "/Disc1/game.cue"});
    fs::remove(in.file("settings.toml"));
    fs::remove(in.file("disc.cfg"));
    fs::remove(in.work("psx_cps_exit_trace.json"));
    const launcher_test::ScriptRun r = in.run_window(
        args, launcher_test::join_script({"wait:3", kDiscCombo, "wait:2", kSecondDisc, "wait:2", kPlay, "wait:5"}),
        {{"PSX_LOAD_SLOT", "3"}});
    ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(kRunEnd), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("_disc2_slot03.pst"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("_disc1_"), std::string::npos) << r.err;
    const std::vector<uint32_t> w =
        psx_test::demo_result_words(psx_test::read_file(in.work("psx_cps_exit_trace.json")));
    const std::string message = psx_test::kDisc2Message;
    ASSERT_EQ(w[0], 0x44535850u) << "no results in the exit trace";
    EXPECT_EQ(w[3], crc32_compute(message.data(), message.size())) << "disc 2's message";
    const PSXBrenmarkV4::UserSettings s = PSXBrenmarkV4::load_user_settings(in.file("settings.toml"));
    EXPECT_EQ(s.disc_selected, 2);
    EXPECT_EQ(s.disc_path.string(), root + "/Disc2/game.cue");
  }
}

// The skip box ticked and its question answered, then PLAY: confirmed, the
// game's reader finds skip_launcher set, and the next start, with a display
// and a script the launcher would run, goes straight to the game;
// cancelled, the box alone keeps nothing.
TEST(LauncherRoad, SkipTickedAndConfirmedIsKeptAndHonoured) {
  struct Case {
    const char* answer;
    bool kept;
  };
  for (const Case& c : {Case{kSkipOnBoot, true}, Case{kCancelSkip, false}}) {
    SCOPED_TRACE(c.kept ? "confirmed" : "cancelled");
    Install in;
    const launcher_test::ScriptRun r =
        in.run_window(in.args(), std::string("wait:3;click:") + kSkipBox + ";wait:3;click:" + c.answer +
                                     ";wait:3;" + kPlay + ";wait:5");
    ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(kRunEnd), std::string::npos) << r.out;
    const PSXBrenmarkV4::UserSettings s = PSXBrenmarkV4::load_user_settings(in.file("settings.toml"));
    EXPECT_TRUE(s.has_skip_launcher);
    EXPECT_EQ(s.skip_launcher, c.kept);
    if (!c.kept) continue;

    const launcher_test::ScriptRun next = in.run_window(in.args(), "shot:b.png;quit");
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_NE(next.out.find(kRunEnd), std::string::npos) << next.out;
    EXPECT_TRUE(launcher_silent(next.out, next.err));
    EXPECT_FALSE(fs::exists(in.work("b.png")));
  }
}

// --launcher --headless where no window can open (SDL's dummy driver) or
// none would be seen and no script drives it (the offscreen driver): the
// launcher's one line, then the game with the files as they were.
TEST(LauncherRoad, HeadlessLauncherWithoutAWindowRunsTheGameAndWritesNothing) {
  const struct {
    const char* driver;
    const char* line;
  } cases[] = {
      {"dummy", "[launcher] SDL_CreateWindow failed: "},
      {"offscreen", "[launcher] no display is available (SDL video driver \"offscreen\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    Install in;
    ASSERT_TRUE(psx_test::write_file(in.file("settings.toml"), "[video]\nvsync = \"adaptive\"\n"));
    ASSERT_TRUE(psx_test::write_file(in.file("disc.cfg"), canonical(demo_file("demo.cue")) + "\n"));
    const std::map<std::string, std::string> before = in.files(true);
    const psx_test::RunResult r =
        in.run_plain(in.args({"--launcher", "--headless"}), {{"SDL_VIDEODRIVER", c.driver}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(kRunEnd), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kClosed), std::string::npos) << r.out;
    const size_t line = r.err.find(c.line);
    EXPECT_NE(line, std::string::npos) << r.err;
    EXPECT_EQ(line, r.err.rfind("[launcher]")) << "one launcher line:\n" << r.err;
    EXPECT_EQ(in.files(true), before);
  }
}

// Every way of skipping the launcher, on a display where its window would
// open and a script it would run: no launcher line, the game to its end.
TEST(LauncherRoad, SkippedLauncherIsSilent) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Env env;
    const char* settings;
  };
  const Case cases[] = {
      {"--no-launcher", {"--no-launcher"}, {}, nullptr},
      {"--headless", {"--headless"}, {}, nullptr},
      {"PSX_HEADLESS", {}, {{"PSX_HEADLESS", "1"}}, nullptr},
      {"PSX_NO_LAUNCHER=0", {}, {{"PSX_NO_LAUNCHER", "0"}}, nullptr},
      {"skip_launcher", {}, {}, "[launcher]\nskip_launcher = true\n"},
      // SDL's offscreen driver: a window nobody would see.
      {"offscreen driver", {}, {{"SDL_VIDEODRIVER", "offscreen"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install in;
    if (c.settings) {
      ASSERT_TRUE(psx_test::write_file(in.file("settings.toml"), c.settings));
    }
    const std::map<std::string, std::string> before = in.files(false);
    const launcher_test::ScriptRun r = in.run_window(in.args(c.args), "shot:skipped.png;quit", c.env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(kRunEnd), std::string::npos) << r.out;
    EXPECT_TRUE(launcher_silent(r.out, r.err));
    EXPECT_FALSE(fs::exists(in.work("skipped.png")));
    EXPECT_EQ(in.files(false), before);
  }
}

}  // namespace
