// scripts/check_layers over small source trees of its own: the layer order
// holds or the check names the include that breaks it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A tree whose every include runs downward, bare names and headers of the
// file's own folder included; tests may include any layer.
void write_clean_tree(const std::string& root) {
  const auto put = [&](const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(root + "/" + path).parent_path());
    std::ofstream(root + "/" + path) << text;
  };
  put("platform/clock.h", "#include <stdint.h>\n");
  put("include/psx_runtime.h", "#include <stdint.h>\n");
  put("config/game_config.cpp", "#include \"config/game_config.h\"\n#include \"platform/clock.h\"\n");
  put("runtime/core/timebase.cpp", "#include \"psx_runtime.h\"\n#include \"config/game_config.h\"\n");
  put("runtime/devices/gte.cpp", "#include \"runtime/devices/pgxp.h\"\n#include \"runtime/core/timebase.h\"\n");
  put("runtime/gpu/widescreen.cpp", "#include \"runtime/devices/gte_ext.h\"\n");
  put("mods/mod_runtime.cpp", "#include \"runtime/core/host_hooks.h\"\n");
  put("launcher/launcher_model.cpp", "#include \"mods/mod_catalog.h\"\n#include \"launcher/ui/widgets.h\"\n");
  put("frontend/host_main.cpp", "#include \"launcher/launcher_window.h\"\n#include \"frontend/host_osd.h\"\n");
  put("tests/host/host_test.cpp", "#include \"frontend/host_osd.h\"\n");
}

void add_line(const std::string& file, const std::string& line) { std::ofstream(file, std::ios::app) << line; }

psx_test::RunResult check(const std::string& root) {
  return psx_test::run_process(std::string(PSX_SOURCE_DIR) + "/scripts/check_layers", {root});
}

TEST(CheckLayers, PassesATreeWhoseIncludesRunDownward) {
  psx_test::TempDir dir;
  write_clean_tree(dir.path());
  const psx_test::RunResult r = check(dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "check_layers: every include runs downward\n");
}

TEST(CheckLayers, NamesEveryIncludeThatRunsUpward) {
  psx_test::TempDir dir;
  write_clean_tree(dir.path());
  add_line(dir.file("runtime/core/timebase.cpp"), "#include \"frontend/frontend_hooks.h\"\n");
  add_line(dir.file("config/game_config.cpp"), "  #  include \"runtime/memory/memory.h\"\n");
  const psx_test::RunResult r = check(dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("config/game_config.cpp:3: config/ includes runtime/"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("runtime/core/timebase.cpp:3: runtime/ includes frontend/"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("check_layers: 2 include(s) against the layer order"), std::string::npos) << r.out;
}

TEST(CheckLayers, KeepsTheGteOffTheGpu) {
  psx_test::TempDir dir;
  write_clean_tree(dir.path());
  add_line(dir.file("runtime/devices/gte.cpp"), "#include \"runtime/gpu/widescreen.h\"\n");
  const psx_test::RunResult r = check(dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("runtime/devices/gte.cpp:3: the GTE includes the GPU"), std::string::npos) << r.out;
}

}  // namespace
