// The real executable with a display (under Xvfb): the launcher path's
// boot-timing marks, and the window road to a normal end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A fresh install of the test flavour, run with the display of the tests.
// The display and GL libraries keep allocations until exit: no leak report.
psx_test::RunResult run_flavour(std::map<std::string, std::string> env, std::vector<std::string> unset) {
  env.emplace("ASAN_OPTIONS", "detect_leaks=0");
  psx_test::TempDir dir;
  const std::string exe = dir.file("psxbrenmark");
  fs::copy_file(PSX_TESTBIOS_EXE, exe);
  fs::create_directories(dir.file("work"));
  unset.push_back("PSX_HEADLESS");
  return psx_test::run_process(exe, {"--bios", psx_test::guest_rom("canonical")}, env, dir.file("work"), unset);
}

std::vector<std::string> marks(const std::string& err) {
  std::vector<std::string> out;
  const std::string tag = "[boot-timing] ";
  for (size_t at = err.find(tag); at != std::string::npos; at = err.find(tag, at + 1)) {
    const size_t end = err.find('\n', at);
    const std::string line = err.substr(at, end - at);
    out.push_back(line.substr(line.rfind("  ") + 2));
  }
  return out;
}

void require_display() {
  const char* d = std::getenv("DISPLAY");
  ASSERT_TRUE(d && *d) << "these tests need a display (the test command runs them under Xvfb)";
}

TEST(MainRoadWindow, BootTimingMarksInOrder) {
  require_display();
  // The window's scripted driver quits it after its first frame.
  const psx_test::RunResult launcher =
      run_flavour({{"PSX_LAUNCHER_BOOT_TIMING", "1"}, {"LNG_SCRIPT", "quit"}}, {"PSX_NO_LAUNCHER"});
  EXPECT_EQ(launcher.exit_code, 0) << launcher.err;
  const std::vector<std::string> all = {"host:main_enter",      "host:crash_handlers",  "host:game_config_done",
                                        "host:pre_overlay_worker", "host:before_sdl_init", "host:after_sdl_init",
                                        "host:setup_checks_done",  "host:before_run_window", "bui:run_window:enter",
                                        "bui:platform_open:begin", "bui:platform_open:window+gl_ready",
                                        "bui:model+binds_ready",   "bui:backend_run:begin", "bui:imgui_gl_ready",
                                        "bui:textures_loaded",     "bui:fonts_built",       "bui:first_swap",
                                        "host:after_run_window"};
  EXPECT_EQ(marks(launcher.err), all) << launcher.err;

  // PSX_NO_LAUNCHER skips the launcher whatever its value, with its marks.
  const psx_test::RunResult skipped =
      run_flavour({{"PSX_LAUNCHER_BOOT_TIMING", "1"}, {"PSX_NO_LAUNCHER", "0"}}, {});
  EXPECT_EQ(skipped.exit_code, 0) << skipped.err;
  EXPECT_EQ(marks(skipped.err), std::vector<std::string>(all.begin(), all.begin() + 4)) << skipped.err;
}

TEST(MainRoadWindow, WindowRoadToANormalEnd) {
  require_display();
  // The game's own window: the launcher's is left out.
  const psx_test::RunResult r = run_flavour({{"PSX_NO_LAUNCHER", "1"}}, {"PSX_LAUNCHER_BOOT_TIMING"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("headless frontend enabled"), std::string::npos);
  EXPECT_NE(r.out.find("psxbrenmark runtime: execution completed, PC=0x00000000\n"), std::string::npos) << r.out;
}

}  // namespace
