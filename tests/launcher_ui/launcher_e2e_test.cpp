// The launcher window end to end: the launcher_e2e host under the test
// display, in a temporary folder.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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
  return psx_test::run_process(PSX_LAUNCHER_E2E, args, env, cwd,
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

}  // namespace
