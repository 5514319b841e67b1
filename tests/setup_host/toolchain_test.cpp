// Portable toolchain discovery, versions, health, activation and repairs,
// and installing packs from zip archives (no network: see release_test).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "launcher/codegen_host_children.h"
#include "launcher/codegen_host_state.h"
#include "launcher/codegen_host_toolchain.h"
#include "launcher/codegen_host_toolchain_health.h"
#include "launcher/codegen_host_toolchain_install.h"
#include "launcher/codegen_host_toolchain_release.h"
#include "setup_host/setup_host_fixture.h"

namespace setup_host_test {
namespace {

// A version with fewer parts sorts below the same version with more, so "1.0" is less than
// "1.0.0". A leading v or V is ignored, parts compare as numbers ("1.10" is above "1.9"), and text
// after the digits does not count. The two long cases fix the ceiling: a part too large for 64
// bits equals 18446744073709551615 and is still above the number just below it.
TEST(ToolchainVersions, Compare) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"1.0", "1.0.0", -1},      {"1.0.0", "1.0", 1},         {"v1.0.15", "1.0.15", 0},  {"1.0.14", "v1.0.15", -1},
      {"1.0.15", "V1.0.15", 0},  {"1.10", "1.9", 1},          {"", "", 0},               {"", "1", -1},
      {"1.0.15 beta", "1.0.15", 0}, {"v", "1", -1},            {"1.0.x", "1.0", 0},
      {"1.0.99999999999999999999999999999", "1.0.18446744073709551615", 0},  // numbers saturate
      {"1.0.99999999999999999999999999999", "1.0.18446744073709551614", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

// The tag becomes a folder name inside the cache. "latest" is taken by the link to the current
// pack, and "..", "." or a name with a leading dot would leave the base or hide in it, so these
// become "offline". Elsewhere a character such as a slash or space turns into an underscore:
// "a/../b" gives "a_.._b", a single folder name.
TEST(ToolchainVersions, InstallFolderNames) {
  struct Case {
    const char* version;
    const char* tag;
  } cases[] = {{"1.0.15", "1.0.15"}, {"1.0.15 beta", "1.0.15_beta"}, {"", "offline"},   {"latest", "offline"},
               {"..", "offline"},    {".", "offline"},              {".hidden", "offline"}, {"a/../b", "a_.._b"},
               {"v1-rc_2", "v1-rc_2"}};
  for (const Case& c : cases) EXPECT_EQ(toolchain_version_tag(c.version), c.tag) << c.version;
  // A long version is cut, here from 100 characters to 63.
  EXPECT_EQ(toolchain_version_tag(std::string(100, '9')).size(), 63u);
}

class Toolchain : public SetupHostTest {
 protected:
  void SetUp() override {
    // The base SetUp goes first because at() needs the temporary folder, and because its state
    // reset must not come after the project root is set.
    SetupHostTest::SetUp();
    use_project(at("proj"));
  }
  // A fixture pack (good: 1.0.15) at folder.
  std::string pack(const std::string& folder, const std::string& name = "good") {
    // The folder is returned so that a test can create and mark a pack in one expression, as in
    // mark(pack(...), "1.0.14").
    make_pack_dir(folder, name);
    return folder;
  }
  std::string bin() const { return g_toolchain_bin; }
  // The folder marked as an install of version, as an install leaves it.
  static void mark(const std::string& folder, const std::string& version) {
    ASSERT_TRUE(write_toolchain_install_marker(folder, version)) << folder;
  }
};

TEST_F(Toolchain, CacheBasesInOrderWithoutRepeats) {
  setenv("VORNIK_TOOLCHAIN_CACHE", at("cache").c_str(), 1);
  setenv("VORNIK_DATA_HOME", at("vdata").c_str(), 1);
  setenv("HOME", at("home").c_str(), 1);
  setenv("XDG_DATA_HOME", (at("home") + "/.local/share").c_str(), 1);  // the same folders as HOME's
  // The variables were changed with setenv, so the state is reset before the bases are collected.
  codegen_host_state_reset(&kCodegenConfig);
  const std::vector<std::string> want = {
      at("cache"), at("vdata/toolchains/cmake-clang-v1"),
      at("home/.local/share/vornik/toolchains/cmake-clang-v1"),
      at("home/.local/share/psxbrenmark/toolchains/cmake-clang-v1")};
  // XDG_DATA_HOME and HOME lead to the same share folder here, so their two pairs of bases
  // collapse into one and four entries remain.
  EXPECT_EQ(collect_toolchain_cache_bases(), want);
  std::string shared;
  ASSERT_TRUE(shared_toolchain_base(&shared));
  EXPECT_EQ(shared, at("home/.local/share/vornik/toolchains/cmake-clang-v1"));  // the first holding "vornik"
  setenv("XDG_DATA_HOME", at("XDG").c_str(), 1);
  setenv("VORNIK_TOOLCHAIN_CACHE", at("Vornik-cache").c_str(), 1);
  codegen_host_state_reset(&kCodegenConfig);
  // With XDG_DATA_HOME elsewhere nothing repeats: one base from the cache variable, one from the
  // data home, two under XDG_DATA_HOME and two under HOME make six.
  EXPECT_EQ(collect_toolchain_cache_bases().size(), 6u);
  ASSERT_TRUE(shared_toolchain_base(&shared));
  EXPECT_EQ(shared, at("XDG/vornik/toolchains/cmake-clang-v1"));  // "Vornik" is not "vornik"
}

TEST_F(Toolchain, ThePointerFileReplacesAPlantedLink) {
  write(at("mine.txt"), "the user's file\n");
  mkdirs(at("proj/toolchain"));
  std::filesystem::create_symlink(at("mine.txt"), at("proj/toolchain/.psxbrenmark-bin"));
  // Writing through the link would overwrite mine.txt. The stamp has to take the link's place as a
  // regular file.
  ASSERT_TRUE(write_project_toolchain_stamp(at("pack/bin")));
  EXPECT_EQ(read(at("mine.txt")), "the user's file\n");
  EXPECT_FALSE(is_link(at("proj/toolchain/.psxbrenmark-bin")));
  EXPECT_EQ(read(at("proj/toolchain/.psxbrenmark-bin")), at("pack/bin") + "\n");
}

// Candidates are added from the weakest to the strongest and the earlier ones stay in place, so
// each assertion shows that the new one beats all before it. From the strongest down, the order is
// g_cli_toolchain_bin, the TOOLCHAIN_DIR variable, the project's pointer file, the project's
// toolchain folder, then in the shared base latest, offline/pack and a version folder.
TEST_F(Toolchain, ResolutionOrder) {
  char out[1400];
  EXPECT_EQ(resolve_toolchain_bin(out, sizeof out), 0);

  pack(shared_base() + "/1.0.15");  // the base itself: a pack one folder down
  ASSERT_EQ(resolve_toolchain_bin(out, sizeof out), 1);
  EXPECT_STREQ(out, (shared_base() + "/1.0.15/bin").c_str());
  pack(shared_base() + "/offline/pack");
  ASSERT_EQ(resolve_toolchain_bin(out, sizeof out), 1);
  EXPECT_STREQ(out, (shared_base() + "/offline/pack/bin").c_str());
  pack(shared_base() + "/latest");
  ASSERT_EQ(resolve_toolchain_bin(out, sizeof out), 1);
  EXPECT_STREQ(out, (shared_base() + "/latest/bin").c_str());

  pack(at("proj/toolchain"));
  ASSERT_EQ(resolve_toolchain_bin(out, sizeof out), 1);
  EXPECT_STREQ(out, at("proj/toolchain/bin").c_str());

  pack(at("pointed"));
  // The pointer file wins over the pack in the folder that holds it. The trailing space and CR LF
  // must be trimmed, or the path would name no folder.
  write(at("proj/toolchain/.psxbrenmark-bin"), at("pointed/bin") + " \r\n");
  ASSERT_EQ(resolve_toolchain_bin(out, sizeof out), 1);
  EXPECT_STREQ(out, at("pointed/bin").c_str());

  // This pack's bin lies one folder below the one the variable names, so resolution has to look a
  // level down.
  make_pack_dir(at("variable"), "depth1");
  host_env_set("TOOLCHAIN_DIR", at("variable"));
  ASSERT_EQ(resolve_toolchain_bin(out, sizeof out), 1);
  EXPECT_STREQ(out, at("variable/cmake-clang-v1/bin").c_str());

  pack(at("kit"));
  std::strcpy(g_cli_toolchain_bin, at("kit/bin").c_str());
  ASSERT_EQ(resolve_toolchain_bin(out, sizeof out), 1);
  EXPECT_STREQ(out, at("kit/bin").c_str());
  // A buffer that cannot hold the path gives 0 rather than a cut-off path, which could name some
  // other folder.
  EXPECT_EQ(resolve_toolchain_bin(out, 5), 0);  // does not fit
}

// The default minimum refuses the v1013 pack and accepts 1.0.14. A pack without a version fails it
// as well, so such a pack is usable just when the check is switched off with off, none or 0, of
// which the words work in either letter case.
TEST_F(Toolchain, MinimumVersion) {
  pack(at("old"), "v1013");
  pack(at("plain"), "unversioned");
  pack(at("new"), "v1014");
  // The leading v is harmless in the comparison, but read_pack_version returns the text as
  // written, as checked below.
  write(at("new/vornik-toolchain.json"), "{\"version\": \"v1.0.14\"}");
  struct Case {
    const char* min;  // null: unset
    const char* pack;
    int meets;
  } cases[] = {{nullptr, "old", 0}, {"off", "old", 1},   {"OFF", "old", 1},  {"0", "old", 1},
               {nullptr, "plain", 0}, {"none", "plain", 1}, {"None", "plain", 1}, {nullptr, "new", 1},
               {"1.0.15", "new", 0}};
  for (const Case& c : cases) {
    if (c.min) host_env_set("VORNIK_TOOLCHAIN_MIN_VERSION", c.min);
    else host_env_set("VORNIK_TOOLCHAIN_MIN_VERSION", "");
    EXPECT_EQ(pack_meets_min_version(at(c.pack).c_str()), c.meets) << (c.min ? c.min : "default") << " " << c.pack;
  }
  // Eight bytes are exactly enough for the seven characters of "v1.0.14" and the terminating zero.
  char version[8];
  ASSERT_EQ(read_pack_version(at("new").c_str(), version, sizeof version), 1);
  EXPECT_STREQ(version, "v1.0.14");
  EXPECT_EQ(read_pack_version(at("plain").c_str(), version, sizeof version), 0);
}

TEST_F(Toolchain, HealthProbe) {
  pack(at("good"));
  pack(at("broken"), "broken");
  pack(at("nolinker"));
  // Without ld.lld the pack has a compiler but no linker, and that makes it broken even though its
  // cmake still runs.
  std::filesystem::remove(at("nolinker/bin/ld.lld"));
  EXPECT_EQ(toolchain_bin_is_healthy(at("good/bin").c_str()), 1);
  EXPECT_EQ(toolchain_probe(at("broken/bin")), kProbeBroken);
  EXPECT_EQ(toolchain_probe(at("nolinker/bin")), kProbeBroken);
  EXPECT_EQ(toolchain_probe(at("missing/bin")), kProbeBroken);
  // The existing cmake file is reused under the name lld, which gives an executable file of that
  // name, and a new copy then takes cmake's place.
  std::filesystem::rename(at("nolinker/bin/cmake"), at("nolinker/bin/lld"));
  std::filesystem::copy_file(at("good/bin/cmake"), at("nolinker/bin/cmake"));
  EXPECT_EQ(toolchain_probe(at("nolinker/bin")), kProbeHealthy);  // lld serves as the linker
  // No temporary folder: no verdict.
  host_env_set("TMPDIR", at("no-such-tmp"));
  // A probe that cannot create its files says nothing about the pack. Unknown has to stay apart
  // from broken, because a broken result leads to packs being moved or deleted.
  EXPECT_EQ(toolchain_probe(at("good/bin")), kProbeUnknown);
  // TMPDIR pointed at this folder during the earlier probes, healthy and broken alike, so an empty
  // folder shows that they cleaned up after themselves.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(at("tmp")), {}), 0);  // probe files removed
}

// Activation changes the environment the host keeps for its children, which host_env_get reads,
// and not the one of this process. That is why getenv still finds no VORNIK_TOOLCHAIN_DIR at the
// end, while the shell started afterwards sees the new values.
TEST_F(Toolchain, ActivationIsSeenByChildrenOnly) {
  pack(shared_base() + "/latest", "python");
  const std::string old_path = host_env_get("PATH");
  host_env_set("CMAKE_PREFIX_PATH", "/opt/x");
  activate_toolchain_path();
  const std::string root = shared_base() + "/latest";
  EXPECT_EQ(bin(), root + "/bin");
  // The pack's Python folder comes first, then its bin, then the old PATH, so the pack's programs
  // win over those of the system.
  EXPECT_EQ(host_env_get("PATH"), root + "/python/bin:" + root + "/bin:" + old_path);
  EXPECT_EQ(host_env_get("VORNIK_PYTHON"), root + "/python/bin/python3");
  EXPECT_EQ(host_env_get("VORNIK_TOOLCHAIN_DIR"), root);
  EXPECT_EQ(host_env_get("ZLIB_ROOT"), root);
  EXPECT_EQ(host_env_get("CMAKE_PREFIX_PATH"), root + ":/opt/x");
  // Activation can run many times in one process, so it must notice its own entries instead of
  // putting them in front again.
  activate_toolchain_path();  // again: nothing doubles
  EXPECT_EQ(host_env_get("PATH"), root + "/python/bin:" + root + "/bin:" + old_path);
  EXPECT_EQ(host_env_get("CMAKE_PREFIX_PATH"), root + ":/opt/x");
  EXPECT_EQ(std::getenv("VORNIK_TOOLCHAIN_DIR"), nullptr);

  // A real child checks the result: the shell looks up cmake through the PATH it was given and
  // writes to the working folder, which is the test's own work folder.
  const char* argv[] = {"sh", "-c", "command -v cmake > seen; printf '%s\\n' \"$VORNIK_PYTHON\" >> seen", nullptr};
  int code = -1;
  ASSERT_EQ(run_cmdline_wait(argv, &code), 1);
  EXPECT_EQ(read(work() + "/seen"), root + "/bin/cmake\n" + root + "/python/bin/python3\n");
  ASSERT_EQ(find_cmake(), 1);
  EXPECT_STREQ(g_cmake, (root + "/bin/cmake").c_str());
}

// Without a pack the old PATH has to survive unchanged, and there is no repair note because
// nothing was found broken.
TEST_F(Toolchain, NothingToActivateChangesNothing) {
  const std::string old_path = host_env_get("PATH");
  activate_toolchain_path();
  EXPECT_EQ(bin(), "");
  EXPECT_EQ(host_env_get("PATH"), old_path);
  EXPECT_FALSE(host_env_is_set("VORNIK_TOOLCHAIN_DIR"));
  EXPECT_EQ(host_portable_cmake_ready(), 0);
  EXPECT_EQ(host_toolchain_is_ready(), 0);
  EXPECT_EQ(host_toolchain_repair_note(), nullptr);
}

TEST_F(Toolchain, ReadyWithAGoodPack) {
  pack(shared_base() + "/latest");
  EXPECT_EQ(host_toolchain_is_ready(), 1);
  EXPECT_EQ(host_toolchain_repair_note(), nullptr);
  // An empty project root makes the host not ready, even though the same pack passed a moment ago.
  g_project_root[0] = 0;
  EXPECT_EQ(host_toolchain_is_ready(), 0);  // no project
}

// The launcher runs the update check on a thread of its own while its
// window checks readiness (and a job may run): both see one pack throughout.
TEST_F(Toolchain, TheUpdateCheckAndTheReadinessCheckRunSideBySide) {
  pack(shared_base() + "/latest");
  // Both threads touch these values while they run, so they are atomic.
  std::atomic<bool> stop{false};
  std::atomic<int> checks{0}, wrong{0};
  std::thread checker([&] {
    while (!stop) {
      char installed[64] = "", latest[64] = "";
      // The buffers are fresh in each round, so a check that fails to see the pack leaves
      // installed empty and is counted as wrong.
      host_toolchain_update_available(installed, sizeof installed, latest, sizeof latest);  // no release service
      if (std::strcmp(installed, "1.0.15") != 0) ++wrong;
      ++checks;
    }
  });
  int ready = 0;
  // Each check adds 1 when the pack is ready, so a sum of 20 means that no check failed while the
  // other thread was running.
  for (int i = 0; i < 20; ++i) ready += host_toolchain_is_ready();
  stop = true;
  // The join comes before the counters are judged, so no update check is still under way.
  checker.join();
  EXPECT_EQ(ready, 20);
  EXPECT_EQ(host_toolchain_repair_note(), nullptr);
  EXPECT_GT(checks.load(), 0);
  EXPECT_EQ(wrong.load(), 0) << "of " << checks.load() << " update checks";
  EXPECT_EQ(bin(), shared_base() + "/latest/bin");
}

// A pack that is too old is not a broken one: it keeps its folder and gives no note. Lifting the
// minimum makes the same pack ready without a new install.
TEST_F(Toolchain, BelowTheMinimumIsNotReadyAndNotRepaired) {
  pack(shared_base() + "/1.0.13", "v1013");
  EXPECT_EQ(host_toolchain_is_ready(), 0);
  EXPECT_TRUE(exists(shared_base() + "/1.0.13/bin/cmake"));
  EXPECT_EQ(host_toolchain_repair_note(), nullptr);
  host_env_set("VORNIK_TOOLCHAIN_MIN_VERSION", "off");
  EXPECT_EQ(host_toolchain_is_ready(), 1);
}

TEST_F(Toolchain, HealingDeletesABrokenLatestLink) {
  pack(shared_base() + "/1.0.15", "broken");
  std::filesystem::create_directory_symlink(shared_base() + "/1.0.15", shared_base() + "/latest");
  // The pointer goes through latest, so once that link is deleted it would lead nowhere. Healing
  // removes both.
  write(at("proj/toolchain/.psxbrenmark-bin"), shared_base() + "/latest/bin\n");
  EXPECT_EQ(heal_broken_toolchain_pointers(), 1);
  EXPECT_FALSE(exists(shared_base() + "/latest"));
  EXPECT_TRUE(exists(shared_base() + "/1.0.15/bin/clang"));  // the link went, not what it pointed to
  EXPECT_FALSE(exists(at("proj/toolchain/.psxbrenmark-bin")));
  EXPECT_STREQ(host_toolchain_repair_note(),
               "Removed a broken portable toolchain cache (compiler/linker failed a smoke test). Download the latest "
               "pack to continue.");
}

TEST_F(Toolchain, BrokenVersionFolderGoesAsideReplacingAnOlderOne) {
  pack(shared_base() + "/1.0.15", "broken");
  // A folder from an earlier repair already holds the .broken name. It must go first, otherwise
  // the rename would fail or the two would mix.
  write(shared_base() + "/1.0.15.broken/old-marker", "old");
  EXPECT_EQ(host_toolchain_is_ready(), 0);
  EXPECT_FALSE(exists(shared_base() + "/1.0.15"));
  EXPECT_TRUE(exists(shared_base() + "/1.0.15.broken/bin/clang"));
  EXPECT_FALSE(exists(shared_base() + "/1.0.15.broken/old-marker"));
  EXPECT_STREQ(host_toolchain_repair_note(),
               "Portable toolchain is installed but cannot compile/link (path or library error). Redownload the "
               "latest pack.");
  // A pack that was moved aside must not stay active, so both remembered bin paths are empty.
  EXPECT_EQ(bin(), "");
  EXPECT_STREQ(g_cli_toolchain_bin, "");
}

// One broken pack is named by the variable and the other lies in the project. Neither is inside a
// cache base, so the repair must not move or delete them, and the note is the one visible effect.
TEST_F(Toolchain, BrokenPackOutsideTheCachesOnlyGetsTheNote) {
  pack(at("mine"), "broken");
  host_env_set("VORNIK_TOOLCHAIN_DIR", at("mine"));
  pack(at("proj/toolchain"), "broken");
  EXPECT_EQ(host_toolchain_is_ready(), 0);
  EXPECT_TRUE(exists(at("mine/bin/clang")));
  EXPECT_FALSE(exists(at("mine.broken")));
  EXPECT_TRUE(exists(at("proj/toolchain/bin/clang")));
  EXPECT_NE(host_toolchain_repair_note(), nullptr);
}

TEST_F(Toolchain, ProbeWithoutVerdictRepairsNothing) {
  pack(shared_base() + "/1.0.15");
  // The pack itself is good, but the probe has nowhere to write and ends without a verdict. The
  // host is then not ready, yet the pack stays and no note is left.
  host_env_set("TMPDIR", at("no-such-tmp"));
  EXPECT_EQ(host_toolchain_is_ready(), 0);
  EXPECT_TRUE(exists(shared_base() + "/1.0.15/bin/cmake"));
  EXPECT_EQ(host_toolchain_repair_note(), nullptr);
}

// A project's own toolchain whose cmake never answers: each probe ends at
// its deadline with the program's group killed, a program that outlived it
// is not waited on again, and neither the readiness check at start nor the
// ensure step (its install job included) waits much past one deadline.
TEST_F(Toolchain, AHungCmakeIsBrokenAtTheProbeDeadline) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kDeadline = std::chrono::milliseconds(300);
  // The script records its process number and then uses exec, so sleep keeps that number and the
  // check at the end looks at the very process that hung. Its 8 seconds are far above the limits
  // of 2.3 and 3.3 seconds used below, so waiting for it to finish would fail the test.
  const auto hang = [&](const std::string& bin) {
    write(bin + "/cmake", "#!/bin/sh\necho $$ >> '" + at("pids") + "'\nexec sleep 8\n");
    chmod((bin + "/cmake").c_str(), 0755);
  };
  codegen_host_set_probe_deadline_for_tests(static_cast<int>(kDeadline.count()));
  pack(at("proj/toolchain"));
  hang(at("proj/toolchain/bin"));
  auto start = Clock::now();
  EXPECT_EQ(host_toolchain_is_ready(), 0);
  EXPECT_LT(Clock::now() - start, kDeadline + std::chrono::seconds(2));
  EXPECT_STREQ(host_toolchain_repair_note(),
               "Portable toolchain is installed but cannot compile/link (path or library error). Redownload the "
               "latest pack.");
  EXPECT_TRUE(exists(at("proj/toolchain/bin/cmake")));  // the project's own pack stays

  // A fresh start, and an install of a pack whose cmake hangs.
  std::filesystem::remove_all(at("proj/toolchain"));
  codegen_host_set_probe_deadline_for_tests(static_cast<int>(kDeadline.count()));
  pack(at("zip/pack"));
  hang(at("zip/pack/bin"));
  // bsdtar's -a option picks the archive format from the file name, here zip.
  const psx_test::RunResult zipped =
      psx_test::run_process("/usr/bin/bsdtar", {"-a", "-cf", at("hung.zip"), "-C", at("zip"), "pack"});
  ASSERT_EQ(zipped.exit_code, 0) << zipped.err;
  char err[256] = "";
  start = Clock::now();
  // Mode 0 with an archive goes through the whole install and its probe. The limit has a second
  // more than before because unpacking is included.
  EXPECT_EQ(host_ensure_toolchain_with_progress(0, at("hung.zip").c_str(), err, sizeof err, nullptr, nullptr), 0);
  EXPECT_LT(Clock::now() - start, kDeadline + std::chrono::seconds(3));
  EXPECT_STREQ(err, "Extracted toolchain but cmake is missing or will not run (bin/cmake --version failed).");

  std::ifstream pids(at("pids"));
  int started = 0;
  // Signal 0 sends nothing and only asks whether the process exists; ESRCH means that it is gone
  // and has been reaped.
  for (pid_t pid; pids >> pid; ++started) EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << pid << " still runs";
  // One start belongs to the readiness check and one to the install. A higher count would mean
  // that a program already known to hang was run again.
  EXPECT_EQ(started, 2) << "each hung cmake ran once";
}

TEST_F(Toolchain, StoppedChildrenRepairNothing) {
  pack(shared_base() + "/1.0.15");
  // Once the children are stopped, even a good pack fails the readiness check. That failure must
  // not count as a broken pack, or shutting down could cost the user an install.
  host_stop_children();
  EXPECT_EQ(host_toolchain_is_ready(), 0);
  EXPECT_TRUE(exists(shared_base() + "/1.0.15/bin/cmake"));
  EXPECT_EQ(host_toolchain_repair_note(), nullptr);
}

TEST_F(Toolchain, LegacyCacheIsLinked) {
  const std::string legacy = data_home() + "/psxbrenmark/toolchains/cmake-clang-v1";
  pack(legacy + "/1.0.15");
  std::filesystem::create_directory_symlink(legacy + "/1.0.15", legacy + "/latest");
  // The legacy pack is not copied: the shared base gets a latest link, through which its cmake is
  // found. A second call returns 0 because there is nothing left to do.
  EXPECT_EQ(migrate_legacy_psxbrenmark_toolchain(), 1);
  EXPECT_TRUE(is_link(shared_base() + "/latest"));
  EXPECT_TRUE(exists(shared_base() + "/latest/bin/cmake"));
  EXPECT_EQ(migrate_legacy_psxbrenmark_toolchain(), 0);  // the shared one holds a pack now
  EXPECT_EQ(host_toolchain_is_ready(), 1);
}

TEST_F(Toolchain, JunctionKeepsAPackAndReplacesADanglingLink) {
  pack(at("a"));
  pack(at("b"));
  mkdirs(at("links"));
  std::filesystem::create_directory_symlink(at("gone"), at("links/l"));
  EXPECT_EQ(junction_dir(at("links/l").c_str(), at("a").c_str()), 1);
  EXPECT_EQ(std::filesystem::read_symlink(at("links/l")).string(), at("a"));
  // The call succeeds although the link still leads to a, because a link that already reaches a
  // pack is left alone. Callers cannot take a result of 1 to mean that the link now names the
  // target they passed.
  EXPECT_EQ(junction_dir(at("links/l").c_str(), at("b").c_str()), 1);  // holds a pack: stays
  EXPECT_EQ(std::filesystem::read_symlink(at("links/l")).string(), at("a"));
  // A target that does not exist is refused.
  EXPECT_EQ(junction_dir(at("links/m").c_str(), at("missing").c_str()), 0);
}

// The most a pack download may bring: a plain decimal count of MiB, else a
// line that says the value is refused and the default applies.
TEST_F(Toolchain, ThePackSizeLimitTakesPlainDecimalsOnly) {
  // This text serves as the snprintf format further down, where %s takes the refused value.
  const std::string refused =
      "psxbrenmark-codegen: VORNIK_TOOLCHAIN_MAX_MB=%s is not a whole number of MiB from 1 to 1048575; the "
      "default 2048 MiB applies\n";
  struct Case {
    const char* value;
    uint64_t mb;
    bool said;
  } const cases[] = {
      {"", 2048, false},     {"5", 5, false},         {"0005", 5, false},      {"1048575", 1048575, false},
      {"5MB", 2048, true},   {"0x5", 2048, true},     {" 5", 2048, true},      {"5 ", 2048, true},
      {"+5", 2048, true},    {"-5", 2048, true},      {"0", 2048, true},       {"1048576", 2048, true},
      {"99999999999999999999999", 2048, true},        {"5.5", 2048, true},
  };
  for (const Case& c : cases) {
    host_env_set("VORNIK_TOOLCHAIN_MAX_MB", c.value);
    testing::internal::CaptureStderr();
    // Shifting by 20 turns MiB into bytes: 5 becomes 5,242,880. The upper limit of 1048575 stays
    // just below 2 to the power of 40.
    EXPECT_EQ(toolchain_pack_fetch_limits().max_bytes, c.mb << 20) << c.value;
    const std::string said = testing::internal::GetCapturedStderr();
    char line[256] = "";
    // For an accepted value line stays empty, so the comparison below also shows that nothing was
    // printed.
    if (c.said) std::snprintf(line, sizeof line, refused.c_str(), c.value);
    EXPECT_EQ(said, line) << c.value;
  }
}

// Adds a short call for installing from an archive. err_ is emptied before each call, so a message
// read afterwards cannot be left over from an earlier one.
class Install : public Toolchain {
 protected:
  int install(const std::string& archive) {
    err_[0] = 0;
    return host_install_toolchain_from_zip(archive.c_str(), nullptr, nullptr, err_, sizeof err_);
  }
  char err_[256];
};

// The pack may sit at the archive's root or in one top folder, and depth2 goes a level too far.
// The cases share one world, so depth1 is installed over the 1.0.15 that good left behind.
TEST_F(Install, RootOrTopFolderInstallsTwoDeepFails) {
  struct Case {
    const char* pack;
    const char* error;  // null: installs
  } cases[] = {{"good", nullptr}, {"depth1", nullptr}, {"depth2", "Extracted toolchain but cmake was not found."}};
  for (const Case& c : cases) {
    EXPECT_EQ(install(pack_zip(c.pack)), c.error ? 0 : 1) << c.pack << ": " << err_;
    if (c.error) {
      EXPECT_STREQ(err_, c.error);
      EXPECT_FALSE(exists(shared_base() + "/.staging-host"));
      continue;
    }
    EXPECT_TRUE(exists(shared_base() + "/1.0.15/bin/cmake"));
    EXPECT_TRUE(is_link(shared_base() + "/latest"));
    EXPECT_EQ(std::filesystem::read_symlink(shared_base() + "/latest").string(), shared_base() + "/1.0.15");
    EXPECT_TRUE(is_link(at("proj/toolchain")));
    // proj/toolchain is a link by now, so the pointer file read here lies inside the installed
    // pack's folder.
    EXPECT_EQ(read(at("proj/toolchain/.psxbrenmark-bin")), shared_base() + "/1.0.15/bin\n");
    EXPECT_STREQ(g_cli_toolchain_bin, (shared_base() + "/1.0.15/bin").c_str());
    EXPECT_EQ(host_env_get("VORNIK_TOOLCHAIN_DIR"), shared_base() + "/1.0.15");
    EXPECT_FALSE(exists(shared_base() + "/.staging-host"));
  }
}

// Versions that give no usable folder name share the offline folder, so three of these installs
// follow one another there, and latest must lead to the right folder after each.
TEST_F(Install, VersionFolders) {
  struct Case {
    const char* pack;
    const char* folder;
  } cases[] = {{"unversioned", "offline"}, {"latest", "offline"}, {"dotdot", "offline"}, {"beta", "1.0.15_beta"}};
  // The minimum is switched off because packs without a usable version would not meet it.
  host_env_set("VORNIK_TOOLCHAIN_MIN_VERSION", "none");
  for (const Case& c : cases) {
    ASSERT_EQ(install(pack_zip(c.pack)), 1) << err_;
    EXPECT_TRUE(exists(shared_base() + "/" + c.folder + "/bin/cmake")) << c.folder;
    EXPECT_EQ(std::filesystem::read_symlink(shared_base() + "/latest").string(), shared_base() + "/" + c.folder);
  }
}

TEST_F(Install, Failures) {
  EXPECT_EQ(install(at("none.zip")), 0);
  EXPECT_EQ(std::string(err_), "Toolchain zip not found: " + at("none.zip"));
  write(at("bad.zip"), "not a zip");
  EXPECT_EQ(install(at("bad.zip")), 0);
  // rfind with position 0 tests for a prefix, which leaves tar's exit code open.
  EXPECT_EQ(std::string(err_).rfind("Failed to extract toolchain zip (tar exit ", 0), 0u) << err_;
  EXPECT_EQ(install(pack_zip("broken")), 0);
  EXPECT_STREQ(err_, "Extracted toolchain but cmake is missing or will not run (bin/cmake --version failed).");
  // With neither HOME nor XDG_DATA_HOME, and the other cache variables cleared in SetUp, there is
  // no base to install into. The archive is the broken one, so the message also shows that the
  // folder is settled before the pack is judged.
  unsetenv("HOME");
  unsetenv("XDG_DATA_HOME");
  codegen_host_state_reset(&kCodegenConfig);
  EXPECT_EQ(install(pack_zip("broken")), 0);
  EXPECT_STREQ(err_, "Cannot resolve shared toolchain directory.");
}

TEST_F(Install, WhatAPackUnpacksToIsBounded) {
  // The limit is 1,048,576 bytes. Zeros compress to almost nothing, so the size of the zip file
  // would not reveal what it unpacks to.
  codegen_host_set_unpack_limit_for_tests(1u << 20);
  EXPECT_EQ(install(pack_zip("blob")), 0);  // 3 MiB of zeros
  EXPECT_STREQ(err_, "Toolchain zip unpacks to more than 1 MiB; nothing was extracted.");
  EXPECT_FALSE(exists(shared_base() + "/.staging-host"));
  EXPECT_FALSE(exists(shared_base() + "/.staging-host.tar"));
  EXPECT_FALSE(exists(shared_base() + "/1.0.15"));
  // Zero brings the default limit back, and the same archive then installs. The intermediate
  // .staging-host.tar must be gone after the failure and after the success.
  codegen_host_set_unpack_limit_for_tests(0);
  ASSERT_EQ(install(pack_zip("blob")), 1) << err_;
  EXPECT_TRUE(exists(shared_base() + "/1.0.15/share/blob"));
  EXPECT_FALSE(exists(shared_base() + "/.staging-host.tar"));
}

// A single device or pipe entry makes the whole archive unacceptable. Nothing is unpacked in part,
// so neither the staging folder nor a version folder may exist.
TEST_F(Install, SpecialFilesRefuseThePack) {
  struct Case {
    const char* pack;
    const char* entry;
  } cases[] = {{"device", "bin/null"}, {"fifo", "bin/pipe"}};
  for (const Case& c : cases) {
    EXPECT_EQ(install(pack_zip(c.pack)), 0) << c.pack;
    EXPECT_EQ(std::string(err_),
              std::string("Toolchain zip holds ") + c.entry + ", which is no file, folder or link; nothing was extracted.");
    EXPECT_FALSE(exists(shared_base() + "/.staging-host")) << c.pack;
    EXPECT_FALSE(exists(shared_base() + "/1.0.15")) << c.pack;
  }
}

// The installed files belong to the user who runs the install and carry no set-ID bits, whatever
// the archive says. The execute bit has to survive, since cmake could not run without it.
TEST_F(Install, OwnersAndSetIdBitsAreNotRestored) {
  ASSERT_EQ(install(pack_zip("owned")), 1) << err_;
  struct stat st;
  ASSERT_EQ(stat((shared_base() + "/1.0.15/bin/cmake").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID), 0u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);  // still runs
}

TEST_F(Install, APackThatIsALinkStaysOutside) {
  make_pack_dir(at("elsewhere"));
  const std::string maker = psx_test::source_dir() + "/tests/support/toolchain_pack.py";
  for (const char* option : {"--link-root", "--link-bin"}) {
    // The link replaces either the pack's folder or its bin, so its target is chosen to match.
    const std::string target = std::string(option) == "--link-root" ? at("elsewhere") : at("elsewhere/bin");
    const psx_test::RunResult made = psx_test::run_process(PSX_PYTHON, {maker, at("link.zip"), option, target});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(install(at("link.zip")), 0) << option;
    EXPECT_STREQ(err_, "Toolchain zip's pack folder or its bin folder is a link; nothing was installed.");
    EXPECT_FALSE(exists(shared_base() + "/1.0.15")) << option;
    EXPECT_FALSE(exists(shared_base() + "/latest")) << option;
    EXPECT_FALSE(exists(shared_base() + "/.staging-host")) << option;
    EXPECT_FALSE(exists(at("proj/toolchain"))) << option;
    // Following the link during activation would write the pointer file into the outside folder.
    // This and the next check show that the folder was neither written to nor emptied.
    EXPECT_FALSE(exists(at("elsewhere/.psxbrenmark-bin"))) << option;
    EXPECT_TRUE(exists(at("elsewhere/bin/cmake"))) << option;
  }
}

TEST_F(Install, EmptyArchiveMissesCmake) {
  mkdirs(at("empty/docs"));
  write(at("empty/docs/readme"), "x");
  const psx_test::RunResult r = psx_test::run_process("/usr/bin/bsdtar", {"-a", "-cf", at("empty.zip"), "-C", at("empty"), "docs"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(install(at("empty.zip")), 0);
  EXPECT_STREQ(err_, "Toolchain zip missing bin/cmake.");
}

// Only what an install marked goes: a pack or a ".broken" folder of the
// user's in the cache stays, as does a marked folder renamed since.
TEST_F(Install, PruningKeepsWhatIsNotAnOldPack) {
  // Each folder below differs from a prunable install in one way: no marker, a marker that does
  // not fit the folder's name, or a reserved name.
  const std::string s = shared_base() + "/";
  pack(s + "1.0.15");
  mark(s + "1.0.15", "1.0.15");
  mark(pack(s + "1.0.14", "v1014"), "1.0.14");
  mark(pack(s + "offline", "unversioned"), "");
  mkdirs(s + "1.0.13.broken");
  mark(s + "1.0.13.broken", "1.0.13");  // a repair moved a 1.0.13 install aside
  mkdirs(s + "mine.broken");
  pack(s + "users-pack");
  // The marker says 1.0.14 but the folder has another name, so it counts as the user's. The marker
  // in 1.0.13.broken still fits, because the suffix comes from a repair.
  mark(pack(s + "renamed", "v1014"), "1.0.14");
  write(s + "sdk/README", "the user's");
  pack(s + "sdk/cmake");
  pack(s + ".staging-host");
  pack(s + "LATEST");
  // latest leads to a folder that is about to be pruned. Pruning leaves the link itself alone, and
  // exists() still sees it when it dangles.
  std::filesystem::create_directory_symlink(s + "1.0.14", s + "latest");
  write(s + "notes/mine.txt", "user file");
  write(s + "loose-file", "x");
  prune_toolchain_installs(shared_base(), s + "1.0.15");
  for (const char* gone : {"1.0.14", "offline", "1.0.13.broken"}) EXPECT_FALSE(exists(s + gone)) << gone;
  for (const char* kept : {"1.0.15", "latest", "LATEST", ".staging-host", "notes/mine.txt", "loose-file", "mine.broken",
                           "users-pack/bin/cmake", "renamed/bin/cmake", "sdk/README", "sdk/cmake/bin/cmake"}) {
    EXPECT_TRUE(exists(s + kept)) << kept;
  }
  // 1.0.15 carries a marker and would now be an old pack like the others. It stays because the
  // pack to keep is not in this base.
  prune_toolchain_installs(shared_base(), at("elsewhere"));  // a pack outside the base prunes nothing
  EXPECT_TRUE(exists(shared_base() + "/1.0.15"));
}

TEST_F(Install, InstallPrunesOlderPacks) {
  // The marker makes this folder count as an earlier install; without it the new install would
  // leave it alone.
  mark(pack(shared_base() + "/1.0.14", "v1014"), "1.0.14");
  ASSERT_EQ(install(pack_zip()), 1) << err_;
  EXPECT_FALSE(exists(shared_base() + "/1.0.14"));
  EXPECT_TRUE(exists(shared_base() + "/1.0.15/bin/cmake"));
}

TEST_F(Install, AnUpdateMovesTheProjectLinkToTheNewPack) {
  ASSERT_EQ(install(pack_zip("v1014")), 1) << err_;
  // The first install makes the project's link, so the update has an existing link into the cache
  // to move. If it stayed, it would dangle once 1.0.14 is pruned.
  ASSERT_EQ(std::filesystem::read_symlink(at("proj/toolchain")).string(), shared_base() + "/1.0.14");
  ASSERT_EQ(install(pack_zip()), 1) << err_;
  EXPECT_EQ(std::filesystem::read_symlink(at("proj/toolchain")).string(), shared_base() + "/1.0.15");
  EXPECT_EQ(read(at("proj/toolchain/.psxbrenmark-bin")), shared_base() + "/1.0.15/bin\n");
  EXPECT_FALSE(exists(shared_base() + "/1.0.14"));

  // A link of the user's to a pack outside the caches stays.
  make_pack_dir(at("mine"), "v1014");
  // remove deletes just the link and leaves the pack behind it, so the user's own link can take
  // its place.
  std::filesystem::remove(at("proj/toolchain"));
  std::filesystem::create_directory_symlink(at("mine"), at("proj/toolchain"));
  ASSERT_EQ(install(pack_zip()), 1) << err_;
  EXPECT_EQ(std::filesystem::read_symlink(at("proj/toolchain")).string(), at("mine"));
  EXPECT_TRUE(exists(at("mine/bin/cmake")));
}

TEST_F(Install, PruningKeepsWhatTheProjectStillLeadsTo) {
  pack(shared_base() + "/1.0.15");
  mark(pack(shared_base() + "/1.0.14", "v1014"), "1.0.14");
  mark(pack(shared_base() + "/1.0.13", "v1013"), "1.0.13");
  std::filesystem::create_directory_symlink(shared_base() + "/1.0.14", at("proj/toolchain"));
  // The path goes through the link, so this pointer is written into the 1.0.14 folder. Link and
  // pointer both lead to that pack, while nothing leads to 1.0.13.
  write(at("proj/toolchain/.psxbrenmark-bin"), shared_base() + "/1.0.14/bin\n");
  prune_toolchain_installs(shared_base(), shared_base() + "/1.0.15");
  EXPECT_TRUE(exists(shared_base() + "/1.0.14/bin/cmake"));
  EXPECT_FALSE(exists(shared_base() + "/1.0.13"));
  std::filesystem::remove(at("proj/toolchain"));
  // write() creates a real toolchain folder now that the link is gone, and its pointer file is the
  // last thing that leads to 1.0.14.
  write(at("proj/toolchain/.psxbrenmark-bin"), shared_base() + "/1.0.14/bin\n");
  prune_toolchain_installs(shared_base(), shared_base() + "/1.0.15");
  EXPECT_TRUE(exists(shared_base() + "/1.0.14/bin/cmake"));  // the pointer alone keeps it
  // The pointer moves to the pack being kept, so 1.0.14 loses its last reference and the same call
  // now removes it.
  write(at("proj/toolchain/.psxbrenmark-bin"), shared_base() + "/1.0.15/bin\n");
  prune_toolchain_installs(shared_base(), shared_base() + "/1.0.15");
  EXPECT_FALSE(exists(shared_base() + "/1.0.14"));
}

TEST_F(Install, ProjectToolchainWithUserFilesStays) {
  // The user's file makes proj/toolchain a real folder. It is not swapped for a link, and the
  // pointer file written beside the notes leads to the shared pack instead.
  write(at("proj/toolchain/notes.txt"), "mine");
  ASSERT_EQ(install(pack_zip()), 1) << err_;
  EXPECT_FALSE(is_link(at("proj/toolchain")));
  EXPECT_EQ(read(at("proj/toolchain/notes.txt")), "mine");
  EXPECT_EQ(read(at("proj/toolchain/.psxbrenmark-bin")), shared_base() + "/1.0.15/bin\n");
}

class Ensure : public Install {
 protected:
  // An empty archive name becomes a null pointer, which means no archive was picked. Mode 0 then
  // accepts what is installed or fails, and mode 1 goes on to a download.
  int ensure(int mode, const std::string& archive = "") {
    err_[0] = 0;
    return host_ensure_toolchain_with_progress(mode, archive.empty() ? nullptr : archive.c_str(), err_, sizeof err_,
                                               nullptr, nullptr);
  }
};

TEST_F(Ensure, ModeZero) {
  EXPECT_EQ(ensure(0), 0);
  EXPECT_STREQ(err_,
               "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
               "VORNIK_TOOLCHAIN_DIR.");
  // The archive unpacks and installs, but its version is below the default minimum, so the step as
  // a whole fails with a message that names both possible causes.
  EXPECT_EQ(ensure(0, pack_zip("v1013")), 0);
  EXPECT_STREQ(err_,
               "Toolchain zip installed but cmake will not run (or is below VORNIK_TOOLCHAIN_MIN_VERSION). Set "
               "VORNIK_TOOLCHAIN_DIR to a pack whose bin/cmake passes --version.");
  EXPECT_EQ(ensure(0, pack_zip()), 1) << err_;
  EXPECT_EQ(ensure(0), 1);  // now usable as it is
  // The project root is needed even when a usable pack is present, so the call that succeeded just
  // before now fails.
  g_project_root[0] = 0;
  EXPECT_EQ(ensure(1), 0);
  EXPECT_STREQ(err_, "Project root is not available.");
}

TEST_F(Ensure, NoDownloadWithoutReleaseSettings) {
  EXPECT_EQ(ensure(1), 0);
  EXPECT_STREQ(err_, "Toolchain download is not configured.");
  // All three release settings are given, so the one reason left for the refusal is the address.
  // ReleaseServer can use plain http because it listens on the loopback.
  host_env_set("VORNIK_TOOLCHAIN_API_BASE", "http://example.invalid/api");
  host_env_set("VORNIK_TOOLCHAIN_WEB_BASE", "http://example.invalid");
  host_env_set("VORNIK_TOOLCHAIN_REPO", "o/r");
  EXPECT_EQ(ensure(1), 0);  // plain http elsewhere than the loopback counts as unset
  EXPECT_STREQ(err_, "Toolchain download is not configured.");
}

// A cache folder of the user's named by VORNIK_TOOLCHAIN_CACHE keeps what
// it held through an install and an update; the older install goes.
TEST_F(Ensure, AnInstallAndAnUpdateKeepTheUsersFolderInTheCache) {
  // Without these two variables the cache variable is the one source of a base, so the install has
  // to go into the user's folder. use_project follows the reset so that the root it sets stays in
  // force.
  unsetenv("HOME");
  unsetenv("XDG_DATA_HOME");
  const std::string cache = at("my-cache");
  setenv("VORNIK_TOOLCHAIN_CACHE", cache.c_str(), 1);
  codegen_host_state_reset(&kCodegenConfig);
  use_project(at("proj"));
  write(cache + "/sdk/README", "the user's\n");
  // This looks like part of a pack one level down, yet it has no install marker, so pruning must
  // not take sdk for an old install.
  write(cache + "/sdk/cmake/bin/cmake", "#!/bin/sh\n");
  ASSERT_EQ(install(pack_zip("v1014")), 1) << err_;
  EXPECT_TRUE(exists(cache + "/1.0.14/bin/cmake"));
  EXPECT_EQ(read(cache + "/sdk/README"), "the user's\n");
  // Mode 2 installs the archive although 1.0.14 is already there, and the older install is pruned
  // afterwards.
  ASSERT_EQ(ensure(2, pack_zip()), 1) << err_;
  EXPECT_TRUE(exists(cache + "/1.0.15/bin/cmake"));
  EXPECT_FALSE(exists(cache + "/1.0.14"));
  EXPECT_EQ(read(cache + "/sdk/README"), "the user's\n");
  EXPECT_EQ(read(cache + "/sdk/cmake/bin/cmake"), "#!/bin/sh\n");
}

// The callback is a plain function pointer, so record is static and finds its object through user.
// A null text is stored as an empty string, since std::string cannot be built from null.
struct Progress {
  std::vector<std::pair<float, std::string>> steps;
  static void record(void* user, float fraction, const char* text) {
    static_cast<Progress*>(user)->steps.emplace_back(fraction, text ? text : "");
  }
};

TEST_F(Ensure, ProgressOfAnArchiveInstall) {
  Progress p;
  ASSERT_EQ(host_ensure_toolchain_with_progress(1, pack_zip().c_str(), err_, sizeof err_, Progress::record, &p), 1)
      << err_;
  // The whole list is compared, so an added, dropped or reordered step fails the test. The
  // fractions can be compared exactly because they are the same float constants, and the bytes at
  // the end of each text are the UTF-8 ellipsis.
  const std::vector<std::pair<float, std::string>> want = {
      {0.02f, "Checking for an existing portable toolchain\xE2\x80\xA6"},
      {0.03f, "Repairing broken toolchain cache if needed\xE2\x80\xA6"},
      {0.05f, "Installing toolchain from zip\xE2\x80\xA6"},
      {0.45f, "Extracting portable cmake/clang\xE2\x80\xA6"},
      {0.70f, "Installing into shared toolchain cache\xE2\x80\xA6"},
      {0.85f, "Activating toolchain\xE2\x80\xA6"},
      {0.92f, "Removing older toolchain installs\xE2\x80\xA6"}};
  EXPECT_EQ(p.steps, want);
}

}  // namespace
}  // namespace setup_host_test
