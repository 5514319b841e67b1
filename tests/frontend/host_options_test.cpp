// The command line: option order, values, rejoined paths, the bare BIOS
// argument, the headless switch and where game.toml is looked for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/host_config.h"
#include "frontend/host_options.h"
#include "frontend/runtime_paths.h"
#include "runtime/core/psx_switch.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct Scan {
  HostLaunchOptions opts;
  std::string err;
};

// Scans the words (argv[0] added) in the working folder.
Scan scan(const std::vector<std::string>& words) {
  std::vector<std::string> storage = {"psxbrenmark"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  Scan r;
  psx_netplay_config_defaults(&r.opts.netplay);
  g_headless = 0;
  testing::internal::CaptureStderr();
  host_scan_command_line(static_cast<int>(storage.size()), argv.data(), &r.opts);
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

void touch(const std::string& path) {
  const mode_t old = umask(022);
  if (const fs::path parent = fs::path(path).parent_path(); !parent.empty()) fs::create_directories(parent);
  umask(old);
  ASSERT_TRUE(psx_test::write_file(path, "x"));
}

TEST(CommandLine, DefaultsWithoutArguments) {
  const Scan r = scan({});
  EXPECT_EQ(r.opts.bios_path, "bios/SCPH1001.BIN");
  EXPECT_FALSE(r.opts.bios_explicit);
  EXPECT_FALSE(r.opts.bios_selected);
  EXPECT_FALSE(r.opts.game_path || r.opts.disc_path || r.opts.memcard_dir || r.opts.window_title);
  EXPECT_EQ(r.opts.renderer, -1);
  EXPECT_FALSE(r.opts.force_launcher || r.opts.skip_launcher);
  EXPECT_EQ(r.opts.netplay.enabled, 0);
  EXPECT_EQ(g_headless, 0);
}

TEST(CommandLine, ValuesAndSwitches) {
  struct Case {
    std::vector<std::string> words;
    void (*check)(const Scan&);
  };
  const Case cases[] = {
      {{"--renderer", "software"}, [](const Scan& r) { EXPECT_EQ(r.opts.renderer, 0); }},
      {{"--renderer", "opengl"}, [](const Scan& r) { EXPECT_EQ(r.opts.renderer, 1); }},
      {{"--renderer", "vulkan"}, [](const Scan& r) { EXPECT_EQ(r.opts.renderer, 2); }},
      // An unsupported name is consumed and leaves the request alone.
      {{"--renderer", "metal", "x.bin"},
       [](const Scan& r) {
         EXPECT_EQ(r.opts.renderer, -1);
         EXPECT_EQ(r.opts.bios_path, "x.bin");
       }},
      // Without its value the option is ignored like any unknown switch.
      {{"--renderer"}, [](const Scan& r) { EXPECT_EQ(r.opts.renderer, -1); }},
      {{"--debug-port", "4370", "scph.bin"},
       [](const Scan& r) {
         EXPECT_EQ(r.opts.bios_path, "scph.bin");
         EXPECT_TRUE(r.opts.bios_selected);
       }},
      {{"--window-title", "A B"}, [](const Scan& r) { EXPECT_EQ(r.opts.window_title.value_or(""), "A B"); }},
      {{"--launcher", "--no-launcher"},
       [](const Scan& r) {
         EXPECT_TRUE(r.opts.force_launcher);
         EXPECT_TRUE(r.opts.skip_launcher);
       }},
      {{"--headless"},
       [](const Scan& r) {
         EXPECT_EQ(g_headless, 1);
         EXPECT_TRUE(r.opts.skip_launcher);
       }},
      {{"--netplay"}, [](const Scan& r) { EXPECT_EQ(r.opts.netplay.enabled, 1); }},
      {{"--net-slot", "1", "--net-input-player", "0", "--net-delay", "5", "--net-session-id", "4000000000"},
       [](const Scan& r) {
         EXPECT_EQ(r.opts.netplay.enabled, 1);
         EXPECT_EQ(r.opts.netplay.slot, 1);
         EXPECT_EQ(r.opts.netplay.input_player, 0);
         EXPECT_EQ(r.opts.netplay.delay, 5);
         EXPECT_EQ(r.opts.netplay.session_id, 4000000000u);
       }},
      {{"--net-bind", std::string(100, 'b'), "--net-peer", "1.2.3.4:5"},
       [](const Scan& r) {
         EXPECT_EQ(std::string(r.opts.netplay.bind_addr), std::string(63, 'b'));
         EXPECT_STREQ(r.opts.netplay.peer_addr, "1.2.3.4:5");
       }},
      // Repeated options: the last occurrence wins.
      {{"--game", "a.toml", "--game", "b.toml", "--memcard-dir", "m1", "--memcard-dir", "m2"},
       [](const Scan& r) {
         EXPECT_EQ(r.opts.game_path.value_or(""), "b.toml");
         EXPECT_EQ(r.opts.memcard_dir.value_or(""), "m2");
       }},
      // An option with its value in one word is an unknown switch.
      {{"--bios=x.bin", "-v"},
       [](const Scan& r) {
         EXPECT_FALSE(r.opts.bios_selected);
         EXPECT_EQ(r.opts.bios_path, "bios/SCPH1001.BIN");
       }},
      // Names compare exactly.
      {{"--BIOS", "x.bin"},
       [](const Scan& r) {
         EXPECT_EQ(r.opts.bios_path, "x.bin");  // the bare word after the unknown switch
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    c.check(scan(c.words));
  }
}

TEST(CommandLine, BareBiosArgumentAndLaterBiosChoices) {
  {
    const Scan r = scan({"first.bin", "second.bin"});
    EXPECT_EQ(r.opts.bios_path, "first.bin");
    EXPECT_TRUE(r.opts.bios_explicit);
    EXPECT_EQ(r.err, "psxbrenmark: ignoring unexpected positional argument after BIOS selection: second.bin\n");
  }
  {
    // --bios after a bare argument replaces it; a bare argument after --bios
    // draws the line.
    const Scan r = scan({"bare.bin", "--bios", "opt.bin", "late.bin"});
    EXPECT_EQ(r.opts.bios_path, "opt.bin");
    EXPECT_EQ(r.err, "psxbrenmark: ignoring unexpected positional argument after BIOS selection: late.bin\n");
  }
}

TEST(CommandLine, SplitPathsAreRejoinedToTheLongestExistingJoin) {
  psx_test::TempDir dir(true);
  touch("My Games/Disc 1.cue");
  {
    const Scan r = scan({"--disc", "My", "Games/Disc", "1.cue"});
    EXPECT_EQ(r.opts.disc_path.value_or(""), "My Games/Disc 1.cue");
    EXPECT_FALSE(r.opts.bios_selected);
  }
  {
    // Only the folder exists: the value is the folder, the rest are bare
    // arguments (the first becomes the BIOS request).
    fs::remove("My Games/Disc 1.cue");
    const Scan r = scan({"--disc", "My", "Games", "Disc", "1.cue"});
    EXPECT_EQ(r.opts.disc_path.value_or(""), "My Games");
    EXPECT_EQ(r.opts.bios_path, "Disc");
    EXPECT_NE(r.err.find("positional argument after BIOS selection: 1.cue"), std::string::npos);
  }
  {
    // A join stops at the next "--" word, which is then scanned.
    touch("a b --bios");
    const Scan r = scan({"--game", "a", "b", "--bios", "x.bin"});
    EXPECT_EQ(r.opts.game_path.value_or(""), "a");
    EXPECT_EQ(r.opts.bios_path, "x.bin");
  }
  {
    // Nothing exists: the first word only.
    const Scan r = scan({"--memcard-dir", "no", "such"});
    EXPECT_EQ(r.opts.memcard_dir.value_or(""), "no");
    EXPECT_EQ(r.opts.bios_path, "such");
  }
}

TEST(CommandLine, HeadlessEnvironment) {
  const struct {
    const char* value;
    int headless;
  } cases[] = {{"0", 0}, {"", 0}, {"1", 1}, {"yes", 1}, {nullptr, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) setenv("PSX_HEADLESS", c.value, 1);
    else unsetenv("PSX_HEADLESS");
    psx_switch_reset_for_tests();
    const Scan r = scan({});
    EXPECT_EQ(g_headless, c.headless);
    EXPECT_EQ(r.opts.skip_launcher, c.headless == 1);
  }
  unsetenv("PSX_HEADLESS");
  psx_switch_reset_for_tests();
}

TEST(CommandLine, GameConfigLookup) {
  psx_test::TempDir dir(true);
  const char* argv0 = "/nonexistent/psxbrenmark";  // the module file decides the folder anyway
  {
    HostLaunchOptions o;
    host_locate_game_config(&o, argv0);
    EXPECT_FALSE(o.game_path);
    EXPECT_EQ(g_active_config_path, nullptr);
  }
  touch("game.toml");
  {
    HostLaunchOptions o;
    host_locate_game_config(&o, argv0);
    EXPECT_EQ(o.game_path.value_or(""), fs::absolute("game.toml").string());
    EXPECT_STREQ(g_active_config_path, o.game_path->c_str());
  }
  {
    // A relative --game that resolves nowhere stays as written; a fully
    // qualified one is used unchanged.
    HostLaunchOptions o;
    o.game_path = "missing/game.toml";
    host_locate_game_config(&o, argv0);
    EXPECT_EQ(o.game_path.value_or(""), "missing/game.toml");
    o.game_path = "/abs/missing.toml";
    host_locate_game_config(&o, argv0);
    EXPECT_EQ(o.game_path.value_or(""), "/abs/missing.toml");
  }
}

TEST(CommandLine, EnvironmentNumbers) {
  const struct {
    const char* value;
    uint32_t expected;
  } cases[] = {{nullptr, 7}, {"", 7}, {"0x10", 16}, {"010", 8}, {"12", 12}};
  for (const auto& c : cases) {
    if (c.value) setenv("PSX_TEST_NUMBER", c.value, 1);
    else unsetenv("PSX_TEST_NUMBER");
    EXPECT_EQ(env_number_or_default("PSX_TEST_NUMBER", 7), c.expected) << (c.value ? c.value : "(unset)");
  }
  unsetenv("PSX_TEST_NUMBER");
}

}  // namespace
