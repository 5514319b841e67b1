// The launcher window end to end: the launcher_e2e host under the test
// display, in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/ui/launcher_theme.h"
#include "support/test_support.h"

namespace {

std::string value_of(const std::string& out, const std::string& key) {
  const std::string tag = key + "=";
  const size_t at = out.find(tag);
  if (at == std::string::npos) return "(missing)";
  const size_t end = out.find('\n', at);
  return out.substr(at + tag.size(), end - at - tag.size());
}

psx_test::RunResult run_host(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                             const std::string& cwd) {
  // Mesa's software driver keeps allocations no suppression can name.
  std::map<std::string, std::string> all = {{"ASAN_OPTIONS", "detect_leaks=0"}};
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
