// The launcher window end to end: the launcher_e2e host under the test
// display, in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include <algorithm>

#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/keybinds.h"
#include "launcher/ui/launcher_theme.h"
#include "mods/mod_catalog.h"
#include "runtime/devices/memcard.h"
#include "support/launcher_script.h"
#include "support/mod_fixture.h"
#include "support/own_display.h"
#include "support/test_support.h"

namespace {

using launcher_test::kPlay;
using launcher_test::kTallWindow;
using launcher_test::kSourceCombo;
using launcher_test::kThirdSourceItem;
using launcher_test::kDeadzonePlus;
using launcher_test::kRewindPadCell;
using launcher_test::kTallPlay;

std::string value_of(const std::string& out, const std::string& key) {
  const std::string tag = key + "=";
  const size_t at = out.find(tag);
  if (at == std::string::npos) return "(missing)";
  const size_t end = out.find('\n', at);
  return out.substr(at + tag.size(), end - at - tag.size());
}

using psx_test::OwnDisplay;

psx_test::RunResult run_host(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                             const std::string& cwd) {
  OwnDisplay display;
  EXPECT_FALSE(display.name().empty()) << "Xvfb did not start";
  // Mesa's software driver keeps allocations no suppression can name.
  std::map<std::string, std::string> all = {{"ASAN_OPTIONS", "detect_leaks=0"}, {"DISPLAY", display.name()}};
  for (const auto& kv : env) all[kv.first] = kv.second;
  return psx_test::run_process(PSX_LAUNCHER_E2E, args, all, cwd,
                               {"LNG_SCRIPT", "LNG_SMOKE_FRAMES", "PSX_LAUNCHER_BOOT_TIMING", "LNG_BOOT_TIMING",
                                "LNG_FORCE_SCALE", "LNG_NAV_ALWAYS"});
}

TEST(LauncherE2e, SmokeFramesQuitWithMarksInOrder) {
  psx_test::TempDir dir;
  const auto r = run_host({}, {{"LNG_SMOKE_FRAMES", "3"}, {"LNG_BOOT_TIMING", "1"}}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(value_of(r.out, "result"), "1");  // the budget ends the run like a quit
  EXPECT_EQ(value_of(r.out, "out_path"), "");
  EXPECT_EQ(value_of(r.out, "settings_unchanged"), "1");
  const char* marks[] = {"bui:run_window:enter",  "bui:platform_open:begin", "bui:platform_open:window+gl_ready",
                         "bui:model+binds_ready", "bui:backend_run:begin",   "bui:imgui_gl_ready",
                         "bui:textures_loaded",   "bui:fonts_built",         "bui:first_swap"};
  size_t at = 0;
  for (const char* mark : marks) {
    const size_t found = r.err.find(std::string("ms  ") + mark + "\n", at);
    ASSERT_NE(found, std::string::npos) << mark << "\n" << r.err;
    at = found;
  }
  EXPECT_FALSE(psx_test::file_exists(dir.file("imgui.ini")));
  EXPECT_NE(r.err.find("[bui] color emoji backend: "), std::string::npos);
}

struct Rgb {
  int r, g, b;
};

// Pixels of a PNG decoded by an independent reader (Python's zlib).
std::vector<Rgb> probe(const std::string& png, const std::vector<std::pair<int, int>>& points, int* w, int* h) {
  std::vector<std::string> args = {std::string(PSX_SOURCE_DIR) + "/tests/launcher_ui/png_probe.py", png};
  for (const auto& p : points) args.push_back(std::to_string(p.first) + "," + std::to_string(p.second));
  const auto r = psx_test::run_process(PSX_PYTHON, args);
  std::vector<Rgb> out;
  std::istringstream in(r.out);
  std::string word;
  in >> word >> *w >> *h;
  Rgb c;
  while (in >> c.r >> c.g >> c.b) out.push_back(c);
  return out;
}

bool near(const Rgb& c, const float* want) {
  auto ch = [](float v) { return static_cast<int>(v * 255.0f + 0.5f); };
  return std::abs(c.r - ch(want[0])) <= 2 && std::abs(c.g - ch(want[1])) <= 2 && std::abs(c.b - ch(want[2])) <= 2;
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Where the dashboard of a 1100 x 880 window puts its controls.
const char* const kBrowseDisc = "click:224,582";
// Below the controller tiles, which take a few frames to settle their height.
const char* const kNewCard1 = "click:654,574";
const char* const kBrowseCard1 = "click:508,574";
const char* const kBrowserFileEnd = "click:870,669";
const char* const kBrowserUse = "click:303,725";
const char* const kBrowserUseAfterMessage = "click:303,740";
const char* const kUseOpenBios = "click:600,525";

std::string script(const std::vector<std::string>& commands) {
  std::string r;
  for (const std::string& c : commands) r += (r.empty() ? "" : ";") + c;
  return r;
}

using launcher_test::typed;

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A folder of PATH holding only what a test puts there (no zenity or kdialog).
std::string bin_folder(psx_test::TempDir& dir) {
  const std::string bin = dir.file("bin");
  mkdir(bin.c_str(), 0755);
  return bin;
}

long file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

TEST(LauncherE2e, ThemeBackgroundAndScanlines) {
  psx_test::TempDir dir;
  const std::string shot = dir.file("psx.png");
  auto r = run_host({}, {{"LNG_SCRIPT", "wait:3;shot:" + shot + ";quit"}}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int w = 0;
  int h = 0;
  const int mid = static_cast<int>(880 * 0.42f);
  auto px = probe(shot, {{0, 879}, {2, mid}, {2, mid + 1}, {2, mid + 2}}, &w, &h);
  ASSERT_EQ(px.size(), 4u) << r.err;
  EXPECT_EQ(w, 1100);
  EXPECT_EQ(h, 880);
  const LauncherTheme& psx = *launcher_theme_for_console("psx");
  EXPECT_TRUE(near(px[0], psx.bg));
  EXPECT_TRUE(near(px[1], psx.bg_mid));
  EXPECT_TRUE(near(px[2], psx.bg_mid) && near(px[3], psx.bg_mid));  // no scanlines

  const std::string snes = dir.file("snes.png");
  r = run_host({"--console", "snes"}, {{"LNG_SCRIPT", "wait:3;shot:" + snes + ";quit"}}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  px = probe(snes, {{2, 300}, {2, 301}, {2, 302}, {2, 303}, {2, 304}, {2, 305}, {2, 306}}, &w, &h);
  ASSERT_EQ(px.size(), 7u);
  int darker = 0;
  auto sum = [](const Rgb& c) { return c.r + c.g + c.b; };
  for (int i = 0; i < 6; ++i) darker += sum(px[i]) + 6 <= sum(px[i + 1]);
  EXPECT_EQ(darker, 2);  // one row in three (a line row under a plain one)
}

TEST(LauncherE2e, PlayHandsTheDiscBack) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  const auto r = run_host({"--disc", dir.file("game.cue")},
                          {{"LNG_SCRIPT", "wait:2;key:backspace;wait:2;key:space;wait:30;quit"}}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(value_of(r.out, "result"), "0");
  EXPECT_EQ(value_of(r.out, "out_path"), dir.file("game.cue"));
}

}  // namespace

namespace {

TEST(LauncherE2e, TwoColumnsFrom820) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  const std::string narrow = dir.file("819.png");
  const std::string wide = dir.file("820.png");
  const auto r = run_host({"--disc", dir.file("game.cue")},
                          {{"LNG_SCRIPT", script({"wait:1", "size:819x880", "wait:3", "shot:" + narrow, "size:820x880",
                                                  "wait:3", "shot:" + wide, "quit"})}},
                          dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int w = 0;
  int h = 0;
  // x = 432 lies inside the full-width game panel, or in the gap between
  // the two columns (as plain as the margin at x = 10).
  auto px = probe(narrow, {{10, 300}, {432, 300}}, &w, &h);
  ASSERT_EQ(px.size(), 2u);
  EXPECT_EQ(w, 819);
  EXPECT_FALSE(near(px[0], px[1], 3));
  px = probe(wide, {{10, 300}, {432, 300}, {10, 818}, {700, 818}, {700, 700}}, &w, &h);
  ASSERT_EQ(px.size(), 5u);
  EXPECT_EQ(w, 820);
  EXPECT_TRUE(near(px[0], px[1], 3));
  // PLAY sits at the bottom right: its body differs from the row's margin
  // and from the empty space above it.
  EXPECT_FALSE(near(px[2], px[3], 20));
  EXPECT_FALSE(near(px[4], px[3], 20));
}

// The PLAY region of a dashboard shot: its mean colour, and whether the
// strip just left of the button is as plain as the footer further left (no
// glow spills over it).
struct PlayLook {
  double mean[3] = {0, 0, 0};
  bool unlit_margin = false;
};

PlayLook play_look(const std::string& png) {
  const launcher_test::Shot s = launcher_test::decode_shot(png);
  PlayLook look;
  if (s.width != 1100) return look;
  int n = 0;
  for (int y = 800; y <= 838; ++y) {
    for (int x = 870; x <= 1072; ++x) {
      for (int c = 0; c < 3; ++c) look.mean[c] += s.pixel(x, y)[c];
      ++n;
    }
  }
  for (double& m : look.mean) m /= n;
  look.unlit_margin = true;
  for (int y = 800; y <= 838; y += 2) {
    for (int c = 0; c < 3; ++c) {
      look.unlit_margin = look.unlit_margin && std::abs(s.pixel(858, y)[c] - s.pixel(700, y)[c]) <= 3;
    }
  }
  return look;
}

TEST(LauncherE2e, DisabledPlayIsPlainAndUnlit) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  const std::string on = dir.file("on.png");
  const std::string off = dir.file("off.png");
  auto r = run_host({"--disc", dir.file("game.cue")}, {{"LNG_SCRIPT", script({"wait:3", "shot:" + on, "quit"})}},
                    dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = run_host({}, {{"LNG_SCRIPT", script({"wait:3", "shot:" + off, "quit"})}}, dir.path());  // no disc: disabled
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const PlayLook a = play_look(on);
  const PlayLook b = play_look(off);
  double apart = 0;
  for (int c = 0; c < 3; ++c) apart += std::abs(a.mean[c] - b.mean[c]);
  EXPECT_GT(apart, 150.0) << "enabled " << a.mean[0] << "," << a.mean[1] << "," << a.mean[2] << " disabled "
                          << b.mean[0] << "," << b.mean[1] << "," << b.mean[2];
  EXPECT_FALSE(a.unlit_margin) << "the enabled button glows";
  EXPECT_TRUE(b.unlit_margin) << "the disabled button has no glow";
}

// The pictures the build draws beside the executable: each a 32-bit TGA
// with its own alpha; and the PLAYER tile's band shows the pad (its pixels
// differ from the tile's background beside it).
TEST(LauncherE2e, PlayerTileShowsThePadPicture) {
  const std::string img = std::filesystem::path(PSX_LAUNCHER_E2E).parent_path().string() + "/assets/img/";
  for (const char* name : {"pad", "pad_analog", "pad_digital", "brand_psx", "memcard", "boxart", "verdict_ok",
                           "verdict_warn", "verdict_bad", "verdict_none"}) {
    const std::string tga = psx_test::read_file(img + name + ".tga");
    ASSERT_GT(tga.size(), 18u) << name;
    EXPECT_EQ(tga[2], 2) << name << ": uncompressed true colour";
    EXPECT_EQ(tga[16], 32) << name << ": 32 bits a pixel";
  }
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  const std::string shot = dir.file("dash.png");
  const auto r = run_host({"--disc", dir.file("game.cue")}, {{"LNG_SCRIPT", script({"wait:5", "shot:" + shot, "quit"})}},
                          dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const launcher_test::Shot s = launcher_test::decode_shot(shot);
  ASSERT_EQ(s.width, 1100) << r.err;
  // Player 1's band: 120 x 78 centred in the tile (x 441..749) under its
  // title; the tile's background at x = 455 of the same row.
  int drawn = 0, total = 0;
  for (int y = 175; y <= 240; ++y) {
    const unsigned char* bg = s.pixel(455, y);
    for (int x = 540; x <= 650; ++x, ++total) {
      const unsigned char* px = s.pixel(x, y);
      drawn += std::abs(px[0] - bg[0]) + std::abs(px[1] - bg[1]) + std::abs(px[2] - bg[2]) > 30;
    }
  }
  EXPECT_GT(drawn, total / 3) << drawn << " of " << total;
}

TEST(LauncherE2e, BlockingBiosDimsAndPlaysWithOpenBios) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  psx_test::write_file(dir.file("retail.bin"), "bios");
  const std::string before = dir.file("before.png");
  const std::string modal = dir.file("modal.png");
  const auto r = run_host({"--disc", dir.file("game.cue"), "--bios", dir.file("retail.bin"), "--bios-offered",
                           "--bios-rebuild"},
                          {{"LNG_SCRIPT", script({"wait:2", "shot:" + before, kPlay, "wait:3", "shot:" + modal,
                                                  kUseOpenBios, "wait:3", kPlay, "wait:30", "quit"})}},
                          dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(value_of(r.out, "result"), "0");
  EXPECT_EQ(value_of(r.out, "out_path"), dir.file("game.cue"));
  EXPECT_EQ(value_of(r.out, "bios_path"), "");
  int w = 0;
  int h = 0;
  const auto a = probe(before, {{10, 700}}, &w, &h);
  const auto b = probe(modal, {{10, 700}}, &w, &h);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_FALSE(near(a[0], b[0], 8));  // the dashboard behind the modal is dimmed
}

TEST(LauncherE2e, FailingModCommitKeepsTheWindow) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  const auto r = run_host({"--disc", dir.file("game.cue"), "--mods-fail"},
                          {{"LNG_SCRIPT", script({"wait:2", kPlay, "wait:5", "quit"})}}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(value_of(r.out, "result"), "1");  // the script's quit, not play
  EXPECT_EQ(value_of(r.out, "out_path"), "");
}

TEST(LauncherE2e, BuiltInBrowserRefusesThenPlaysTheTypedFile) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  psx_test::write_file(dir.file("other.cue"), "FILE \"other.bin\" BINARY\n");
  psx_test::write_file(dir.file("other.cue.txt"), "not a disc");
  const std::string bin = bin_folder(dir);
  // The .txt is refused (the browser stays open, so the four Backspaces edit
  // its field; a key pressed again waits a frame for its release); other.cue
  // is then taken and played.
  const auto commands = std::vector<std::string>{"wait:2", kBrowseDisc, "wait:3"} + typed(dir.file("other.cue.txt")) +
                        std::vector<std::string>{"wait:1", kBrowserUse, "wait:2", kBrowserFileEnd, "wait:1",
                                                 "key:backspace", "wait:1", "key:backspace", "wait:1",
                                                 "key:backspace", "wait:1", "key:backspace", "wait:1", kBrowserUseAfterMessage, "wait:3", "key:backspace",
                                                 "wait:2", "key:space", "wait:30", "quit"};
  const auto r = run_host({"--disc", dir.file("game.cue")}, {{"LNG_SCRIPT", script(commands)}, {"PATH", bin}},
                          dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(value_of(r.out, "result"), "0");
  EXPECT_EQ(value_of(r.out, "out_path"), dir.file("other.cue"));
}

TEST(LauncherE2e, NativePickerAnswersOrCancels) {
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "answers" : "cancels");
    psx_test::TempDir dir;
    psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
    psx_test::write_file(dir.file("other.cue"), "FILE \"other.bin\" BINARY\n");
    const std::string bin = bin_folder(dir);
    const std::string zenity = bin + "/zenity";
    psx_test::write_file(zenity, answers ? "#!/bin/sh\necho '" + dir.file("other.cue") + "'\n" : "#!/bin/sh\nexit 1\n");
    chmod(zenity.c_str(), 0755);
    const auto r = run_host({"--disc", dir.file("game.cue")},
                            {{"LNG_SCRIPT", script({"wait:2", kBrowseDisc, "wait:3", "key:backspace", "wait:2",
                                                    "key:space", "wait:30", "quit"})},
                             {"PATH", bin}},
                            dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(value_of(r.out, "result"), "0");
    EXPECT_EQ(value_of(r.out, "out_path"), dir.file(answers ? "other.cue" : "game.cue"));
  }
}

TEST(LauncherE2e, NewCardIsBlankAndNeverReplacesAFile) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  psx_test::write_file(dir.file("old.mcd"), "keep me");
  const std::string bin = bin_folder(dir);
  const std::string shot = dir.file("card.png");
  const auto commands = std::vector<std::string>{"wait:10", kNewCard1, "wait:3"} + typed(dir.file("new.mcd")) +
                        std::vector<std::string>{"wait:1", kBrowserUse, "wait:3", "shot:" + shot, kNewCard1, "wait:3"} +
                        typed(dir.file("old.mcd")) + std::vector<std::string>{"wait:1", kBrowserUse, "wait:3", "quit"};
  const auto r = run_host({"--disc", dir.file("game.cue")},
                          {{"LNG_SCRIPT", script(commands)}, {"PATH", bin}, {"HOME", dir.path()}}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(file_size(dir.file("new.mcd")), 131072);
  MemcardSummary card;
  ASSERT_EQ(memcard_summary_path(dir.file("new.mcd").c_str(), &card), 0);
  EXPECT_TRUE(card.valid);
  EXPECT_EQ(card.used_blocks, 0);
  EXPECT_EQ(psx_test::read_file(dir.file("old.mcd")), "keep me");
  // No block cell of card 1 is drawn as used (the accent colour).
  std::vector<std::pair<int, int>> cells;
  for (int k = 0; k < 15; ++k) cells.push_back({470 + (k * 1707 + 50) / 100, 526});
  int w = 0;
  int h = 0;
  const auto px = probe(shot, cells, &w, &h);
  ASSERT_EQ(px.size(), 15u);
  for (int k = 0; k < 15; ++k) EXPECT_LT(px[static_cast<size_t>(k)].b, 150) << "cell " << k;
}

// A card path the desktop's dialog gave that the launcher cannot use (not
// UTF-8, longer than the slot keeps) and a new card that cannot be written:
// the card stays as it was and card 1's tile shows why, in the warning
// colour, under its buttons.
TEST(LauncherE2e, CardPicksTheLauncherCannotUseSayWhy) {
  const LauncherTheme& t = *launcher_theme_for_console("psx");
  const struct Case {
    const char* name;
    const char* button;
    std::string answer;  // printf's format
  } cases[] = {
      {"not UTF-8", kBrowseCard1, "/caf\\351\\377.mcd"},
      {"too long", kBrowseCard1, "/" + std::string(600, 'c') + ".mcd"},
      {"cannot be written", kNewCard1, "/notes.txt/new.mcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    psx_test::TempDir dir;
    psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
    psx_test::write_file(dir.file("notes.txt"), "x");
    const std::string bin = bin_folder(dir);
    const std::string zenity = bin + "/zenity";
    const std::string answer = c.answer[1] == 'c' && c.answer.size() > 600 ? c.answer : dir.path() + c.answer;
    psx_test::write_file(zenity, "#!/bin/sh\nprintf '" + answer + "\\n'\n");
    chmod(zenity.c_str(), 0755);
    const std::string before = dir.file("before.png"), after = dir.file("after.png");
    const auto r = run_host({"--disc", dir.file("game.cue")},
                            {{"LNG_SCRIPT", script({"wait:10", "shot:" + before, c.button, "wait:3", "shot:" + after,
                                                    kPlay, "wait:3"})},
                             {"PATH", bin}},
                            dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(value_of(r.out, "result"), "0");
    EXPECT_EQ(value_of(r.out, "memcard0"), "");
    const launcher_test::Shot a = launcher_test::decode_shot(before), b = launcher_test::decode_shot(after);
    ASSERT_GT(a.width, 0);
    ASSERT_EQ(a.width, b.width);
    // Text pixels in the warning colour's hue (the glyphs' edges blend it
    // with the tile).
    const int wr = static_cast<int>(t.warn[0] * 255.0f), wb = static_cast<int>(t.warn[2] * 255.0f);
    auto warn_pixels = [&](const launcher_test::Shot& s) {
      int n = 0;
      for (int y = 592; y < 680 && y < s.height; ++y) {
        for (int x = 460; x < 740; ++x) {
          const unsigned char* px = s.pixel(x, y);
          n += px[0] > wr * 3 / 4 && px[2] < wb + 40 && px[0] > px[2] + 80;
        }
      }
      return n;
    };
    EXPECT_EQ(warn_pixels(a), 0);
    EXPECT_GT(warn_pixels(b), 100);
  }
}

TEST(LauncherE2e, CaptureSwallowsPlayUntilEscape) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  const std::string shot = dir.file("during.png");
  const auto r = run_host({"--disc", dir.file("game.cue")},
                          {{"LNG_SCRIPT", script({"wait:2", "capbtn:0", "wait:2", kPlay, "wait:5", "shot:" + shot,
                                                  "key:escape", "wait:3", kPlay, "wait:30", "quit"})}},
                          dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(psx_test::file_exists(shot));  // the first click did not end the launcher
  EXPECT_EQ(value_of(r.out, "result"), "0");  // the click after Escape did
}

// ---- the controller configuration view ----

// More controls of the controller view in its 1100 x 1024 window.
const char* const kCrossCell = "click:503,358";
const char* const kRewindKeyCell = "click:557,808";

int keybinds_index(const char* action) {
  for (int i = 0; i < PSX_KEYBINDS_BUTTONS; ++i) {
    if (std::string(psx_keybinds_button_name(i)) == action) return i;
  }
  return -1;
}

TEST(LauncherE2e, KeyboardCellShortcutAndDeadzoneReachTheGamesReaders) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  const auto r = run_host(
      {"--disc", dir.file("game.cue")},
      {{"LNG_SCRIPT", script({kTallWindow, "view:controller", "wait:12", kCrossCell, "wait:2", "key:z", "wait:2",
                              kRewindKeyCell, "wait:2", "key:F9", "wait:2", kDeadzonePlus, "wait:2", kTallPlay,
                              "wait:30", "quit"})}},
      dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(value_of(r.out, "result"), "0") << r.err;
  EXPECT_EQ(value_of(r.out, "deadzone0"), "5");
  EXPECT_EQ(value_of(r.out, "hotkey_key0"), std::to_string(SDL_SCANCODE_F9));

  // The game's keybinds reader: cross on Z, and Z no longer on square.
  testing::internal::CaptureStdout();
  psx_keybinds_init((dir.path() + "/").c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(psx_keybinds_get_button(1, keybinds_index("cross")), SDL_SCANCODE_Z);
  EXPECT_EQ(psx_keybinds_get_button(1, keybinds_index("square")), 0);
  psx_keybinds_reset_for_tests();

  // The host's key map: Rewind on F9, without modifiers.
  host_keymap_load(dir.file("config.ini").c_str());
  EXPECT_EQ(host_keymap_match_event(HOST_KEY_REWIND, SDLK_F9, SDL_SCANCODE_F9, 0), 1);
  EXPECT_EQ(host_keymap_match_event(HOST_KEY_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0), 0);
}

// The controller view of a 670 x 536 window (a small screen's fitted
// size): the binding columns wrap, so L1 and Start (the third column of a
// wide window) are on screen once the body scrolls, and clicking them
// starts their captures; the game's keybinds reader gets the keys.
TEST(LauncherE2e, NarrowWindowKeepsEveryBindingReachable) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  const auto r = run_host(
      {"--disc", dir.file("game.cue")},
      // Four notches down: L1 in the third row of the body, Start four rows below.
      {{"LNG_SCRIPT", script({"size:670x536", "view:controller", "wait:12", "wheel:300,300,-4", "wait:3",
                              "click:503,192", "wait:2", "key:1", "wait:2", "click:503,344", "wait:2", "key:2",
                              "wait:2", "click:541,474", "wait:30", "quit"})}},
      dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(value_of(r.out, "result"), "0") << r.err;
  testing::internal::CaptureStdout();
  psx_keybinds_init((dir.path() + "/").c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(psx_keybinds_get_button(1, keybinds_index("l1")), SDL_SCANCODE_1);
  EXPECT_EQ(psx_keybinds_get_button(1, keybinds_index("start")), SDL_SCANCODE_2);
  psx_keybinds_reset_for_tests();
}

TEST(LauncherE2e, VirtualPadChosenAndBoundReachesInputIni) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  const std::string held = dir.file("held.png");
  const std::string done = dir.file("done.png");
  const auto r = run_host(
      {"--disc", dir.file("game.cue"), "--virtual-pads"},
      {{"LNG_SCRIPT",
        script({"vpad:add Test Pad", kTallWindow, "view:controller", "wait:12", kSourceCombo, "wait:3",
                kThirdSourceItem, "wait:5",
                // Cross clicked while the stick is held: the cell waits for the release.
                "vpad:axis 0 0 30000", "wait:3", kCrossCell, "wait:3", "shot:" + held, "vpad:axis 0 0 0", "wait:3",
                "vpad:button 0 0 1", "wait:3", "vpad:button 0 0 0", "wait:3",
                // Rewind on the controller's A.
                kRewindPadCell, "wait:3", "vpad:button 0 0 1", "wait:3", "vpad:button 0 0 0", "wait:3",
                "shot:" + done, kTallPlay, "wait:30", "quit"})}},
      dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(value_of(r.out, "result"), "0") << r.err;
  EXPECT_EQ(value_of(r.out, "hotkey_pad0"), "1");
  std::string guid = value_of(r.out, "device_guid0");
  ASSERT_EQ(guid.size(), 32u) << r.out;
  std::transform(guid.begin(), guid.end(), guid.begin(), [](unsigned char c) { return std::tolower(c); });

  // The held stick: the Cross cell's face in the accent colour; released
  // and bound, it is a plain field again.
  const LauncherTheme& t = *launcher_theme_for_console("psx");
  int w = 0;
  int h = 0;
  auto px = probe(held, {{503, 345}, {503, 371}}, &w, &h);
  ASSERT_EQ(px.size(), 2u) << r.err;
  EXPECT_TRUE(near(px[0], t.accent) && near(px[1], t.accent)) << px[0].r << "," << px[0].g << "," << px[0].b;
  px = probe(done, {{503, 345}}, &w, &h);
  ASSERT_EQ(px.size(), 1u);
  EXPECT_FALSE(near(px[0], t.accent));

  // The game's controller set-up: that pad's cross is button 0 (A).
  testing::internal::CaptureStdout();
  load_input_config_in(dir.path());
  testing::internal::GetCapturedStdout();
  const auto found = controller_maps_by_guid.find(guid);
  ASSERT_NE(found, controller_maps_by_guid.end()) << psx_test::read_file(dir.file("input.ini"));
  const auto cross = std::find_if(found->second.begin(), found->second.end(),
                                  [](const PsxButtonMap& row) { return std::string(row.name) == "cross"; });
  ASSERT_NE(cross, found->second.end());
  const ControllerSource a{ControllerSource::kButton, SDL_CONTROLLER_BUTTON_A};
  EXPECT_EQ(cross->sources, std::vector<ControllerSource>{a}) << psx_test::read_file(dir.file("input.ini"));
}

}  // namespace

// ---- other consoles' panels, the Transfer Pak dialog and the link hook ----

namespace {

bool out_has(const std::string& out, const std::string& line) { return out.find(line + "\n") != std::string::npos; }

TEST(LauncherE2e, N64TransferPakTakesTheCartridgeTheDesktopPickerNames) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.z64"), "rom");
  psx_test::write_file(dir.file("red.gb"), "GB");
  const std::string bin = bin_folder(dir);
  const std::string zenity = bin + "/zenity";
  psx_test::write_file(zenity, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir.file("zenity.args") + "'\necho '" +
                                   dir.file("red.gb") + "'\n");
  chmod(zenity.c_str(), 0755);
  const std::string before = dir.file("before.png");
  const std::string after = dir.file("after.png");
  // Pak 1's Insert..., the dialog's Insert cartridge..., Done, PLAY.
  const auto r = run_host({"--console", "n64", "--disc", dir.file("game.z64")},
                          {{"LNG_SCRIPT", script({"wait:5", "click:281,740", "wait:3", "shot:" + before,
                                                  "click:549,525", "wait:4", "shot:" + after, "click:549,747",
                                                  "wait:3", kPlay, "wait:30", "quit"})},
                           {"PATH", bin}},
                          dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(value_of(r.out, "result"), "0") << r.err;
  EXPECT_EQ(value_of(r.out, "tpak_rom0"), dir.file("red.gb"));
  EXPECT_EQ(value_of(r.out, "tpak_rom1"), "");
  const std::string args = psx_test::read_file(dir.file("zenity.args"));
  EXPECT_NE(args.find("--title=Select Game Boy cartridge\n"), std::string::npos) << args;
  EXPECT_NE(args.find("*.gb *.gbc"), std::string::npos) << args;

  // With a cartridge the dialog grows: Remove cartridge takes the place of
  // the empty dialog's Done, and the battery-save buttons lie below its end.
  const LauncherTheme& t = *launcher_theme_for_console("n64");
  int w = 0;
  int h = 0;
  const auto empty = probe(before, {{362, 591}, {362, 687}}, &w, &h);
  const auto full = probe(after, {{362, 591}, {362, 687}}, &w, &h);
  ASSERT_EQ(empty.size(), 2u) << r.err;
  ASSERT_EQ(full.size(), 2u) << r.err;
  EXPECT_TRUE(near(full[0], t.field) && near(full[1], t.field)) << full[0].r << "," << full[0].g << "," << full[0].b;
  EXPECT_TRUE(near(empty[0], t.field));
  EXPECT_FALSE(near(empty[1], t.field));
}

TEST(LauncherE2e, GbaSolarFixedThenLiveAndEnterStoresThePostalCode) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.gba"), "rom");
  const std::string fixed = dir.file("fixed.png");
  const std::string live = dir.file("live.png");
  const auto r = run_host(
      {"--console", "gba", "--disc", dir.file("game.gba")},
      {{"LNG_SCRIPT", script({"wait:3", "view:settings", "wait:5", "click:989,438", "wait:3", "shot:" + fixed,
                              "click:885,438", "wait:3", "click:998,488", "wait:3", "click:700,488", "wait:2",
                              "text:94043", "wait:2", "key:return", "wait:3", "shot:" + live, kPlay, "wait:30",
                              "quit"})},
       {"PATH", bin_folder(dir)}},
      dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(value_of(r.out, "result"), "0") << r.err;
  EXPECT_EQ(value_of(r.out, "solar_source"), "0");
  EXPECT_EQ(value_of(r.out, "solar_zip"), "94043");
  // Fixed shows the level alone; back on Live the country row's Edit
  // button returns, and Enter left the postal code's editing.
  const LauncherTheme& t = *launcher_theme_for_console("gba");
  int w = 0;
  int h = 0;
  const auto a = probe(fixed, {{1030, 538}}, &w, &h);
  const auto b = probe(live, {{1030, 538}, {1030, 488}}, &w, &h);
  ASSERT_EQ(a.size(), 1u) << r.err;
  ASSERT_EQ(b.size(), 2u) << r.err;
  EXPECT_FALSE(near(a[0], t.field));
  EXPECT_TRUE(near(b[0], t.field));
  EXPECT_TRUE(near(b[1], t.field));  // the postal code's Edit button, not Cancel's
}

TEST(LauncherE2e, LinkHookGetsTheShaderFolderAndOnlyWebSetupLinks) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.gba"), "rom");
  auto r = run_host({"--console", "gba", "--disc", dir.file("game.gba"), "--shader-presets", "--record-links"},
                    {{"LNG_SCRIPT", script({"wait:3", "view:settings", "wait:5", "click:412,308", "wait:3", "quit"})},
                     {"PATH", bin_folder(dir)}},
                    dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(out_has(r.out, "opened=file://" + dir.path() + "/assets/shaders")) << r.out;
  struct stat st;
  EXPECT_TRUE(stat(dir.file("assets/shaders").c_str(), &st) == 0 && S_ISDIR(st.st_mode));

  // The setup's release-page link: an address that is no web address is
  // never handed over.
  const struct {
    const char* base;
    const char* opened;
  } cases[] = {
      {"https://example.invalid", "opened=https://example.invalid/Quillmark/vornik-toolchains"},
      {"-x", nullptr},
  };
  for (const auto& c : cases) {
    r = run_host({"--setup", "--record-links"},
                 {{"LNG_SCRIPT", script({"wait:5", "click:543,493", "wait:3", "quit"})},
                  {"VORNIK_TOOLCHAIN_WEB_BASE", c.base},
                  {"VORNIK_TOOLCHAIN_REPO", "Quillmark/vornik-toolchains"},
                  {"PATH", bin_folder(dir)}},
                 dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (c.opened) {
      EXPECT_TRUE(out_has(r.out, c.opened)) << r.out;
    } else {
      EXPECT_EQ(r.out.find("opened="), std::string::npos) << r.out;
    }
  }
}

}  // namespace

// ---- the Mods view over the real provider ----

namespace {

using psx_test::write_mods;

}  // namespace

namespace {

// Where the Mods view of a 1100 x 880 window puts its controls (the list
// moves 26 px down once the status line shows).
const char* const kModsTab = "click:1020,47";
const char* const kInstall = "click:86,182";
const char* const kOtherHudBox = "click:65,546";
const char* const kFastLoadsBox = "click:65,426";
const char* const kWidescreenRow = "click:200,616";
const char* const kCellsPlus = "click:842,604";
const char* const kSelectArt = "click:442,496";

// Whether some pixel of the box [x0, x1] x [y0, y1] has the colour.
bool box_has(const std::string& png, int x0, int y0, int x1, int y1, const float* colour) {
  std::vector<std::pair<int, int>> points;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) points.push_back({x, y});
  }
  int w = 0;
  int h = 0;
  for (const Rgb& c : probe(png, points, &w, &h)) {
    if (near(c, colour)) return true;
  }
  return false;
}

// Whether some pixel of the box is the colour blended at least half over
// the box's first pixel (thin glyphs never reach the full colour).
bool box_has_tint(const std::string& png, int x0, int y0, int x1, int y1, const float* colour) {
  std::vector<std::pair<int, int>> points;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) points.push_back({x, y});
  }
  int w = 0;
  int h = 0;
  const std::vector<Rgb> px = probe(png, points, &w, &h);
  if (px.empty()) return false;
  const Rgb bg = px[0];
  const double want[3] = {colour[0] * 255.0, colour[1] * 255.0, colour[2] * 255.0};
  for (const Rgb& c : px) {
    const double got[3] = {double(c.r), double(c.g), double(c.b)};
    const double base[3] = {double(bg.r), double(bg.g), double(bg.b)};
    // The blend factor from the channel that moves most.
    int k = 0;
    for (int i = 1; i < 3; ++i) {
      if (std::abs(want[i] - base[i]) > std::abs(want[k] - base[k])) k = i;
    }
    const double a = (got[k] - base[k]) / (want[k] - base[k]);
    if (a < 0.5 || a > 1.05) continue;
    bool on_line = true;
    for (int i = 0; i < 3; ++i) on_line = on_line && std::abs(base[i] + a * (want[i] - base[i]) - got[i]) <= 4.0;
    if (on_line) return true;
  }
  return false;
}

// A ZIP package archive made by Python's zipfile.
void write_package_archive(const std::string& path) {
  const std::string manifest =
      "format_version = 6\\nid = \\\"extra.pack\\\"\\nversion = \\\"2.1.0\\\"\\nname = \\\"Extra\\\"\\n\\n"
      "[[target]]\\ngame_id = \\\"SLUS-00001\\\"\\n\\n[[feature]]\\nid = \\\"more\\\"\\nname = \\\"More\\\"\\n";
  const auto r = psx_test::run_process(
      PSX_PYTHON, {"-c", "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n    z.writestr('manifest.toml', \"" +
                             manifest + "\")\n",
                   path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

// The scenario both pickers run: the Mods tab, a PLAY refused by the two
// packages' collision, Other HUD off, Fast loads on, Cells one step up, the
// cover art and a package picked, then PLAY.
std::vector<std::string> mods_script(const std::string& first, const std::string& refused,
                                     const std::vector<std::string>& pick_art,
                                     const std::vector<std::string>& install) {
  return std::vector<std::string>{"wait:3", kModsTab, "wait:5", "shot:" + first, kPlay, "wait:5", "shot:" + refused,
                                  kOtherHudBox, "wait:3", kFastLoadsBox, "wait:3", kWidescreenRow, "wait:3",
                                  kCellsPlus, "wait:3"} +
         pick_art + install + std::vector<std::string>{kPlay, "wait:30", "quit"};
}

// What PLAY saved, read back by the catalog's own state reader.
void expect_saved_selection(const std::string& mods, const std::string& art) {
  PSXBrenmarkV4::ModPackageManager catalog(mods);
  std::string error;
  ASSERT_TRUE(catalog.scan(&error)) << error;
  ASSERT_TRUE(catalog.load_state(&error)) << error << psx_test::read_file(mods + "/state.toml");
  const auto& core = catalog.selections["core.pack"].features;
  ASSERT_TRUE(core.count("fast")) << psx_test::read_file(mods + "/state.toml");
  EXPECT_TRUE(core.at("fast").enabled);
  ASSERT_TRUE(core.count("wide"));
  EXPECT_EQ(core.at("wide").values.at("cells"), "9");
  EXPECT_EQ(core.at("wide").resources.at("art"), art);
  ASSERT_TRUE(catalog.selections["clash.pack"].features.count("other"));
  EXPECT_FALSE(catalog.selections["clash.pack"].features.at("other").enabled);
  EXPECT_TRUE(catalog.packages.count("extra.pack")) << "the installed package";
  EXPECT_TRUE(psx_test::file_exists(mods + "/installed/extra.pack/2.1.0/manifest.toml"));
}

TEST(LauncherE2e, ModsViewWithTheDesktopPicker) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  write_mods(dir.file("mods"));
  psx_test::write_file(dir.file("cover.png"), "png");
  write_package_archive(dir.file("extra.zuduzu"));
  const std::string bin = bin_folder(dir);
  psx_test::write_file(bin + "/zenity", "#!/bin/sh\ncase \"$*\" in\n  *Install*) echo '" + dir.file("extra.zuduzu") +
                                            "' ;;\n  *) echo '" + dir.file("cover.png") + "' ;;\nesac\n");
  chmod((bin + "/zenity").c_str(), 0755);
  const std::string first = dir.file("mods.png");
  const std::string refused = dir.file("refused.png");
  const auto r = run_host({"--disc", dir.file("game.cue"), "--mods", dir.file("mods")},
                          {{"LNG_SCRIPT", script(mods_script(first, refused, {kSelectArt, "wait:3"},
                                                             {kInstall, "wait:3"}))},
                           {"PATH", bin}},
                          dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(value_of(r.out, "result"), "0") << r.err;
  EXPECT_EQ(value_of(r.out, "out_path"), dir.file("game.cue"));

  const LauncherTheme& t = *launcher_theme_for_console("psx");
  // The badges: DEV in colour 10, EXP in colour 14.
  EXPECT_TRUE(box_has(first, 98, 292, 128, 306, t.accent_alt));
  EXPECT_FALSE(box_has(first, 98, 292, 128, 306, t.warn));
  EXPECT_TRUE(box_has(first, 98, 394, 126, 408, t.warn));
  // The list pane's borders stand 330 px apart.
  int w = 0;
  int h = 0;
  const auto edge = probe(first, {{24, 700}, {25, 700}, {352, 700}, {353, 700}, {354, 700}}, &w, &h);
  ASSERT_EQ(edge.size(), 5u);
  EXPECT_TRUE(near(edge[0], t.border));
  EXPECT_FALSE(near(edge[1], t.border));
  EXPECT_FALSE(near(edge[2], t.border));
  EXPECT_TRUE(near(edge[3], t.border));
  EXPECT_FALSE(near(edge[4], t.border));
  // No problem marks before the refused PLAY; both colliding rows after it.
  EXPECT_FALSE(box_has_tint(first, 94, 454, 106, 472, t.warn));
  EXPECT_TRUE(box_has_tint(refused, 94, 478, 106, 496, t.warn));
  EXPECT_TRUE(box_has_tint(refused, 94, 538, 106, 556, t.warn));
  EXPECT_FALSE(box_has_tint(refused, 94, 598, 106, 616, t.warn)) << "Widescreen has no problem";

  expect_saved_selection(dir.file("mods"), dir.file("cover.png"));
}

TEST(LauncherE2e, ModsViewWithTheBuiltInBrowser) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  write_mods(dir.file("mods"));
  psx_test::write_file(dir.file("cover.png"), "png");
  write_package_archive(dir.file("extra.zuduzu"));
  const std::string bin = bin_folder(dir);  // neither zenity nor kdialog
  const auto pick_art = std::vector<std::string>{kSelectArt, "wait:3"} + typed(dir.file("cover.png")) +
                        std::vector<std::string>{"wait:1", kBrowserUse, "wait:3"};
  const auto install = std::vector<std::string>{kInstall, "wait:3"} + typed(dir.file("extra.zuduzu")) +
                       std::vector<std::string>{"wait:1", kBrowserUse, "wait:3"};
  const auto r = run_host({"--disc", dir.file("game.cue"), "--mods", dir.file("mods")},
                          {{"LNG_SCRIPT", script(mods_script(dir.file("mods.png"), dir.file("refused.png"), pick_art,
                                                             install))},
                           {"PATH", bin},
                           {"HOME", dir.path()}},
                          dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(value_of(r.out, "result"), "0") << r.err;
  expect_saved_selection(dir.file("mods"), dir.file("cover.png"));
}

}  // namespace
