// The first start of the product on a game project of the stand-in kit, as
// a player meets it: the executable in a fresh install folder, started with
// --launcher from the project's folder on an X server of its own, driven by
// LNG_SCRIPT. The build tools come from a release server on 127.0.0.1 that
// holds the archive until the progress shot exists; the BIOS and the disc
// are typed into the setup dialog's own browser; "Generate & rebuild…"
// generates, and the product exits for the rebuild helper, which builds the
// game (the TESTBIOS flavour the kit's project links) and starts its
// launcher with LNG_SCRIPT_NEXT's script; PLAY there runs the demo,
// translated. Slow: the helper configures, compiles and links with cmake.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "launcher/ui/launcher_theme.h"
#include "setup_host/setup_host_fixture.h"
#include "support/kit_project.h"
#include "support/launcher_script.h"
#include "support/own_display.h"
#include "support/test_support.h"

extern char** environ;

namespace {

using launcher_test::kPlay;

namespace fs = std::filesystem;
using launcher_test::Shot;

// The first-run setup dialog of an 1100 x 880 window: the build-tools
// page's Next, the media page's Browse BIOS and Browse Disc (after the BIOS
// pick) and Generate & rebuild, and the built-in browser's "Use selected
// file".
const char* const kToolchainNext = "323,609";
const char* const kBrowseBios = "449,259";
const char* const kBrowseDisc = "593,525";
const char* const kUseSelectedFile = "304,725";
const char* const kGenerate = "373,794";
// The rebuilt game's dashboard.

const char* const kRelaunch = "psxbrenmark: relaunch after generate/rebuild\n";

// Inherited variables that would change the road: the launcher's switches
// and the setup host's toolchain, project and build settings.
bool unwanted(const std::string& name) {
  static const char* const kNames[] = {"PSX_NO_LAUNCHER",    "PSX_HEADLESS",          "LNG_SCRIPT_NEXT",
                                       "LNG_SMOKE_FRAMES",   "LNG_FORCE_SCALE",       "LNG_NAV_ALWAYS",
                                       "LNG_BOOT_TIMING",    "PSX_LAUNCHER_BOOT_TIMING", "SDL_VIDEODRIVER",
                                       "CMAKE",              "PYTHON",                "CMAKE_PREFIX_PATH",
                                       "ZLIB_ROOT",          "BRENMARK_DISC_HINT",    "BRENMARK_APPIMAGE_PATH"};
  for (const char* n : kNames) {
    if (name == n) return true;
  }
  const auto starts = [&](const char* p) { return name.rfind(p, 0) == 0; };
  const std::string tail = "TOOLCHAIN_DIR";
  return starts("VORNIK_") || starts("PSXBRENMARK_") || starts("KELVENMOOR_") ||
         (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0);
}

std::vector<std::string> unwanted_here() {
  std::vector<std::string> names;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    const std::string name(*e, static_cast<size_t>(eq - *e));
    if (unwanted(name)) names.push_back(name);
  }
  return names;
}

// "text:" commands typing path: one SDL text event holds at most 31 bytes.
std::string typed(const std::string& path) {
  std::string s;
  for (size_t at = 0; at < path.size(); at += 31) s += ";text:" + path.substr(at, 31);
  return s;
}

bool near(const unsigned char* px, const float colour[4], int tolerance = 2) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(px[c] - static_cast<int>(colour[c] * 255.0f + 0.5f)) > tolerance) return false;
  }
  return true;
}

// Pixels of a colour in a box of the shot.
int count_colour(const Shot& s, const float colour[4], int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1 && y < s.height; ++y) {
    for (int x = x0; x < x1 && x < s.width; ++x) n += near(s.pixel(x, y), colour);
  }
  return n;
}

// The progress bar: the row with the longest run of the bar's fill colour,
// and how far along the bar (fill plus the empty frame to its right) it
// reaches. -1 when no row holds the fill.
double bar_fraction(const Shot& s, const float fill[4], const float empty[4]) {
  int best_row = -1, best_fill = 0, best_left = 0;
  for (int y = 0; y < s.height; ++y) {
    int run = 0, left = 0;
    for (int x = 0; x < s.width; ++x) {
      if (near(s.pixel(x, y), fill, 3)) {
        if (run == 0) left = x;
        ++run;
        if (run > best_fill) {
          best_fill = run;
          best_row = y;
          best_left = left;
        }
      } else {
        run = 0;
      }
    }
  }
  if (best_row < 0 || best_fill < 4) return -1.0;
  int x = best_left + best_fill;
  while (x < s.width && near(s.pixel(x, best_row), empty, 3)) ++x;
  return static_cast<double>(best_fill) / static_cast<double>(x - best_left);
}

// Waits until the helper's session has ended; kills it at the limit.
bool helper_ended(pid_t helper, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (kill(-helper, 0) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      kill(-helper, SIGKILL);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return true;
}

// The ImGui progress bar's fill (the style's histogram colour).
const float kBarFill[4] = {0.90f, 0.70f, 0.00f, 1.00f};

TEST(SetupRoad, FirstStartSetsUpRebuildsAndPlaysTheRebuiltGame) {
  psx_test::TempDir dir;
  const auto at = [&](const std::string& rel) { return dir.file(rel); };
  for (const char* sub : {"home", "data", "tmp", "install", "shots"}) fs::create_directories(at(sub));

  // The game project as the kit makes it: no generated code, no build.
  psx_test::KitProject p;
  std::string why;
  ASSERT_TRUE(psx_test::make_kit_project(at("game"), &p, &why)) << why;
  const std::string exe = at("install/psxbrenmark");
  fs::copy_file(psx_test::product_exe(), exe);

  // The release: the fixture pack (this machine's cmake and compiler),
  // held back until the progress modal has been shot.
  const std::string shots = at("shots");
  setup_host_test::ReleaseServer server(at("tmp"), std::string(PSX_PACKS_DIR) + "/good.zip", "v1.0.15",
                                        {"--hold", shots + "/progress.png"});
  ASSERT_GT(server.port(), 0);

  // The product: the build-tools page, Next, the held download, the media
  // page; the BIOS and the disc typed into the built-in browser; Generate &
  // rebuild, then frames enough for the job, whose end ends the launcher.
  const std::string script = std::string("wait:5;shot:") + shots + "/toolchain.png;click:" + kToolchainNext +
                             ";wait:10;shot:" + shots + "/progress.png;wait:900;shot:" + shots +
                             "/media.png;click:" + kBrowseBios + ";wait:3" + typed(p.bios) + ";wait:2;click:" +
                             kUseSelectedFile + ";wait:10;click:" + kBrowseDisc + ";wait:3" + typed(p.disc) +
                             ";wait:2;click:" + kUseSelectedFile + ";wait:10;click:" + kGenerate + ";wait:20000";
  // The rebuilt game's launcher: a shot, then PLAY.
  const std::string next = "wait:5;shot:" + shots + "/rebuilt.png;" + kPlay + ";wait:5";

  psx_test::OwnDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  launcher_test::ScriptRunOptions o;
  o.cwd = p.root;
  o.unset = unwanted_here();
  o.env = {{"DISPLAY", display.name()},
           {"ASAN_OPTIONS", "detect_leaks=0"},
           {"HOME", at("home")},
           {"XDG_DATA_HOME", at("data")},
           {"TMPDIR", at("tmp")},
           {"VORNIK_TOOLCHAIN_API_BASE", server.base() + "/api"},
           {"VORNIK_TOOLCHAIN_WEB_BASE", server.base() + "/web"},
           {"VORNIK_TOOLCHAIN_REPO", "vornik/cmake-clang"},
           {"LNG_SCRIPT_NEXT", next},
           // The helper's build keeps to the tests' share of the machine.
           {"CMAKE_BUILD_PARALLEL_LEVEL", "4"}};
  o.timeout_ms = 600000;
  const launcher_test::ScriptRun r =
      launcher_test::run_launcher_script(exe, {"--launcher", "--game", p.root + "/game.toml"}, script, o);
  ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(kRelaunch), std::string::npos) << r.out << r.err;

  // The helper runs on after the product: it builds, then starts the game.
  const std::string helper_script = p.root + "/build/brenmark_deferred_rebuild.sh";
  const pid_t helper = psx_test::find_sh_script_pid(helper_script);
  const bool ended = helper <= 0 || helper_ended(helper, std::chrono::seconds(900));
  const std::string log = psx_test::read_file(p.root + "/build/brenmark_deferred_rebuild.log");

  const LauncherTheme& t = *launcher_theme_for_console("psx");
  // The build-tools page: its heading in the accent colour.
  const Shot tools = launcher_test::decode_shot(shots + "/toolchain.png");
  ASSERT_EQ(tools.width, 1100) << r.err;
  EXPECT_GT(count_colour(tools, t.accent, 250, 288, 370, 306), 30) << "no \"Build tools\" heading";
  // "Setup progress" while the archive is held: the status in the accent
  // colour, the bar a tenth filled (downloading).
  const Shot progress = launcher_test::decode_shot(shots + "/progress.png");
  ASSERT_EQ(progress.width, 1100) << r.err;
  EXPECT_GT(count_colour(progress, t.accent, 330, 464, 780, 486), 50) << "no status line in the accent colour";
  EXPECT_EQ(count_colour(progress, t.warn, 330, 464, 780, 486), 0);
  const double filled = bar_fraction(progress, kBarFill, t.field);
  EXPECT_GT(filled, 0.05);
  EXPECT_LT(filled, 0.2);
  // The media page once the tools were in: "Setup required" in the accent
  // colour, the disc of the project's game.toml verified ("OK", "Disc
  // verified").
  const Shot media = launcher_test::decode_shot(shots + "/media.png");
  ASSERT_EQ(media.width, 1100) << r.err;
  EXPECT_GT(count_colour(media, t.accent, 250, 94, 400, 112), 30) << "no \"Setup required\" heading";
  EXPECT_GT(count_colour(media, t.ok, 250, 330, 860, 680), 40) << "the disc is not verified";
  bool fetched = false;
  for (const std::string& line : server.requests()) {
    fetched |= line == "GET /web/vornik/cmake-clang/releases/latest/download/cmake-clang-v1-linux-x64.zip";
  }
  EXPECT_TRUE(fetched) << "the archive never came from the release server";

  ASSERT_GT(helper, 0) << "no rebuild helper runs:\n" << r.out << r.err;
  ASSERT_TRUE(ended) << "the helper's session outlived its limit:\n" << log;
  EXPECT_NE(log.find("Kelvenmoor - rebuilding\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Starting Kelvenmoor...\n"), std::string::npos) << log;
  // The picks reached the rebuilt game's folder.
  EXPECT_EQ(psx_test::read_file(p.root + "/build/bios.cfg"), fs::weakly_canonical(p.bios).string() + "\n");
  EXPECT_EQ(psx_test::read_file(p.root + "/build/disc.cfg"), p.disc + "\n");

  // The rebuilt game's launcher ran LNG_SCRIPT_NEXT's script: its dashboard
  // without a setup dialog (the verdict line undimmed), then PLAY.
  EXPECT_NE(log.find("[dbg] script: 4 commands\n"), std::string::npos) << log;
  const Shot rebuilt = launcher_test::decode_shot(shots + "/rebuilt.png");
  ASSERT_EQ(rebuilt.width, 1100) << log;
  EXPECT_GT(count_colour(rebuilt, t.ok, 140, 404, 300, 424), 50) << "no undimmed \"Disc verified\"";
  EXPECT_EQ(log.find("launcher closed"), std::string::npos) << log;
  EXPECT_NE(log.find("psxbrenmark runtime: execution completed"), std::string::npos) << log;

  // The demo's report from the run's folder: its results, nearly all of the
  // demo's ~9.5 M instructions run natively.
  ASSERT_TRUE(psx_test::write_file(p.root + "/run.log", log));
  const psx_test::RunResult report = psx_test::run_process(PSX_PYTHON, {PSX_DEMO_REPORT, p.root});
  EXPECT_EQ(report.exit_code, 0) << report.out << report.err;
  EXPECT_NE(report.out.find("primes up to 500000: 41538, the largest 499979 (the host agrees)"), std::string::npos)
      << report.out;
  const std::string key = "instructions interpreted: ";
  const size_t at_key = report.out.find(key);
  ASSERT_NE(at_key, std::string::npos) << report.out << report.err;
  std::string count = report.out.substr(at_key + key.size(), report.out.find('\n', at_key) - at_key - key.size());
  count.erase(std::remove(count.begin(), count.end(), ','), count.end());
  EXPECT_LT(std::stol(count), 1000000L) << report.out;
}

}  // namespace
