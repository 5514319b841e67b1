// The built-in plugins activated through the runtime: the options they read
// (flags exactly "true", counts parsed whole and above 0) and the front end
// settings they choose.
#include <gtest/gtest.h>

#include <string>

#include "frontend/frontend_hooks.h"
#include "frontend/mod_settings.h"
#include "mods/mod_builtin_plugins.h"
#include "mods/mod_registry.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/devices/pgxp.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/mods/mod_plan_fixture.h"

namespace {

using namespace PSXBrenmarkV4;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Leading blanks and a plus sign are accepted, but anything after the digits, even a blank, gives
// the fallback. A number too large is held at INT32_MAX instead of wrapping, and one too far below
// zero stays negative, so it falls back. With read false the text is ignored, however good it is.
TEST(BuiltinCount, ParsedWholeAndAboveZeroElseTheFallback) {
  const struct {
    const char* text;
    bool read;
    int32_t want;
  } cases[] = {
      {"8", true, 8},        {" 12", true, 12},   {"+7", true, 7},         {"12 ", true, 4},
      {"0", true, 4},        {"-3", true, 4},     {"8x", true, 4},         {"", true, 4},
      {"9", false, 4},       {"2000", true, 2000}, {"99999999999", true, INT32_MAX},
      {"-99999999999", true, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(mod_builtin_count(c.text, c.read, 4), c.want) << "'" << c.text << "'";
}

// Runs plugins the way the runtime does, by committing a plan and activating it, and then looks at
// the global settings they leave behind.
class BuiltinPlugins : public mod_plan::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // The plugins set the front end's settings through the console's host
    // table, which the main road fills first.
    frontend_hooks_install();
    for (const char* id : {"psx.fast-loading", "psx.cd-speed", "psx.pgxp", "psx.bezel"}) {
      EXPECT_TRUE(mod_plugin_registered(id)) << id;
    }
    // No plugin here is expected to choose -1, so any other value afterwards was written by an
    // activation.
    g_mod_load_wall_multiplier = g_mod_load_release_frames = g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
  }

  // Activates the one plugin id with the option texts of its fixed package.
  void activate(const std::string& plugin, const std::string& package, const std::string& feature,
                const std::map<std::string, std::string>& values) {
    ModPackage p = mod_fixtures::package(package, "1.0.0", {mod_fixtures::feature(feature, true)});
    rt().manager.packages[package]["1.0.0"] = p;
    // Replaces the whole option map, so options from an earlier activation in the same test do not
    // linger.
    rt().manager.selections[package].features[feature].values = values;
    ModResolution plan = mod_plan::plan();
    // The owner named in the plan is arbitrary: the plugin finds its options under its fixed
    // package, filled in above.
    plan.plugins.push_back({plugin, "some.pack", "some-feature"});
    ASSERT_TRUE(commit(plan));
    mod_runtime_activate_plugins();
  }
};

TEST_F(BuiltinPlugins, FastLoadingUncappedOnlyForExactlyTrue) {
  activate("psx.fast-loading", "psx.enhancement.fast-loading", "fast-loading",
           {{"uncapped", "true"}, {"multiplier", "8"}});
  // Uncapped wins over the multiplier of 8 given beside it and is expressed as 0.
  EXPECT_EQ(g_mod_load_wall_multiplier, 0);
  EXPECT_EQ(g_mod_load_release_frames, 0);
  activate("psx.fast-loading", "psx.enhancement.fast-loading", "fast-loading",
           {{"uncapped", "True"}, {"multiplier", "8"}});
  EXPECT_EQ(g_mod_load_wall_multiplier, 8);
  activate("psx.fast-loading", "psx.enhancement.fast-loading", "fast-loading", {{"multiplier", "8x"}});
  EXPECT_EQ(g_mod_load_wall_multiplier, 4);
  // 2000 is a valid count for the parser, so it gets as far as the front end, which refuses it and
  // leaves the 4 from the activation before.
  activate("psx.fast-loading", "psx.enhancement.fast-loading", "fast-loading", {{"multiplier", "2000"}});
  EXPECT_EQ(g_mod_load_wall_multiplier, 4) << "refused by the front end: nothing changes";
}

TEST_F(BuiltinPlugins, CdSpeedInstantTakesPrecedence) {
  activate("psx.cd-speed", "psx.enhancement.cd-speed", "cd-speed",
           {{"instant", "true"}, {"instant_budget", ""}, {"multiplier", "2"}});
  // A divisor of 0 goes with instant reading, so the multiplier of 2 is not used; the empty budget
  // falls back to 32.
  EXPECT_EQ(g_mod_disc_speed_divisor, 0);
  EXPECT_EQ(g_mod_disc_instant_rate, 32);
  activate("psx.cd-speed", "psx.enhancement.cd-speed", "cd-speed", {{"instant", "false"}, {"multiplier", "2"}});
  EXPECT_EQ(g_mod_disc_speed_divisor, 2);
  activate("psx.cd-speed", "psx.enhancement.cd-speed", "cd-speed", {});
  EXPECT_EQ(g_mod_disc_speed_divisor, 4);
}

TEST_F(BuiltinPlugins, PgxpAlwaysCorrectsAndReadsTheCpuMode) {
  // Correction starts switched off, so the 1 below comes from the activation.
  gte_geometry_correction_set(0);
  activate("psx.pgxp", "psx.enhancement.pgxp", "pgxp", {{"cpu_mode", "true"}});
  EXPECT_EQ(gte_geometry_correction_enabled(), 1);
  EXPECT_EQ(pgxp_cpu_mode(), 1);
  activate("psx.pgxp", "psx.enhancement.pgxp", "pgxp", {});
  // The mode was 1 after the first activation, so leaving the option out sets it back to 0 instead
  // of keeping it.
  EXPECT_EQ(pgxp_cpu_mode(), 0);
}

TEST_F(BuiltinPlugins, BezelWithoutAnImageSaysSo) {
  g_bezel_path.clear();
  CaptureStdout();
  activate("psx.bezel", "psx.enhancement.bezel", "bezel", {});
  EXPECT_EQ(GetCapturedStdout(), "psxbrenmark: bezel artwork enabled with no image selected\n");
  EXPECT_EQ(g_bezel_path, "");

  // The plan is built by hand because activate adds no resources. The artwork entry carries the
  // same package and feature as the plugin entry.
  ModResolution plan = mod_plan::plan();
  plan.plugins.push_back({"psx.bezel", "art.pack", "frame"});
  plan.resources.push_back({"art.pack", "frame", "artwork", dir_.file("bezel.png")});
  ASSERT_TRUE(commit(plan));
  CaptureStdout();
  mod_runtime_activate_plugins();
  // Ends the capture; the text itself is not checked in this case.
  GetCapturedStdout();
  EXPECT_EQ(g_bezel_path, dir_.file("bezel.png"));
}

}  // namespace
