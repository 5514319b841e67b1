// Project discovery, the generated-source check, the generate-loop note and
// the path conventions they rest on.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "launcher/codegen_host_paths.h"
#include "launcher/codegen_host_project.h"
#include "launcher/codegen_host_state.h"
#include "generated/codegen_values.h"
#include "setup_host/setup_host_fixture.h"

namespace setup_host_test {
namespace {

// Checks how the setup host finds its project and decides whether generated sources are there,
// from the path helpers up to the note shown when Generate would only repeat itself. The tests lay
// out small folder trees, steer the search through the environment variable, the working folder
// and the executable's folder, and read the answer from g_project_root or the return value. That
// global outlives a call, so tests that search again clear it first. The note's tests also replace
// the wall clock with a fixed value.
TEST(SetupHostPaths, JoinAndParent) {
  std::string out;
  // The capacity includes the terminating zero: "a/b" needs 4 and just fits, while "a/bc" needs 5
  // and fails. An empty first part adds no slash, one that ends in a slash gets no second, and two
  // empty parts fail.
  struct Join {
    const char* a;
    const char* b;
    size_t cap;
    const char* want;  // null: fails
  } joins[] = {
      {"a", "b", 10, "a/b"},   {"a/", "b", 10, "a/b"}, {"", "b", 10, "b"},      {"a", "bc", 4, nullptr},
      {"a", "b", 4, "a/b"},    {"", "", 10, nullptr},  {"/", "x", 10, "/x"},
  };
  for (const Join& j : joins) {
    const bool ok = host_join(&out, j.a, j.b, j.cap);
    EXPECT_EQ(ok, j.want != nullptr) << j.a << " + " << j.b;
    if (ok && j.want) {
      EXPECT_EQ(out, j.want);
    }
  }
  // Trailing and doubled slashes do not count as components, so "/a/b/" gives "/a". The root is
  // its own parent, and a name without a folder gives ".".
  struct Parent {
    const char* path;
    const char* parent;
  } parents[] = {{"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/", "/"}, {"a", "."}, {"a//b", "a"}, {"", "."}};
  for (const Parent& p : parents) EXPECT_EQ(host_parent(p.path), p.parent) << p.path;
}

TEST(SetupHostPaths, Containment) {
  EXPECT_TRUE(path_is_under_dir("/a/b/c", "/a/b"));
  // A folder counts as under itself, with or without a trailing slash.
  EXPECT_TRUE(path_is_under_dir("/a/b", "/a/b/"));
  // Whole components are compared, so sharing the first letters is not enough.
  EXPECT_FALSE(path_is_under_dir("/a/bc", "/a/b"));
  EXPECT_FALSE(path_is_under_dir("/a/B/c", "/a/b"));  // Linux folders differing in case differ
  // The ".." is resolved before comparing: the path becomes /a/b/c.
  EXPECT_TRUE(path_is_under_dir("/a/b/../b/c", "/a/b"));
}

TEST(SetupHostProductConfig, CarriesTheBuildsValues) {
  EXPECT_STREQ(kCodegenConfig.title, "Kelvenmoor");
  EXPECT_STREQ(kCodegenConfig.project_root_env, "KELVENMOOR_PROJECT_ROOT");
  EXPECT_STREQ(kCodegenConfig.dispatch_source, "generated/SLUS_099.31_dispatch.c");
  EXPECT_STREQ(kCodegenConfig.cmake_target, "psx-runtime");
  EXPECT_STREQ(kCodegenConfig.exe_basename, "Kelvenmoor");
  EXPECT_STREQ(kCodegenConfig.help_sources_only, PSX_CODEGEN_HELP_SOURCES_ONLY);
}

using ProjectDiscovery = SetupHostTest;

TEST_F(ProjectDiscovery, RootVariableAsWritten) {
  make_project(at("proj"));
  setenv("KELVENMOOR_PROJECT_ROOT", at("proj").c_str(), 1);
  // The reset comes after setenv, so the host state starts out with the variable already set.
  codegen_host_state_reset(&kCodegenConfig);
  ASSERT_TRUE(discover_project_root());
  EXPECT_STREQ(g_project_root, at("proj").c_str());
}

TEST_F(ProjectDiscovery, RootVariableThatIsNoProjectIsIgnored) {
  setenv("KELVENMOOR_PROJECT_ROOT", at("home").c_str(), 1);
  codegen_host_state_reset(&kCodegenConfig);
  // A bad variable must not be taken as the root, and the folders searched after it hold no
  // project either.
  EXPECT_FALSE(discover_project_root());
}

TEST_F(ProjectDiscovery, WalkUpTestsTenFolders) {
  // The working folder is the first folder tested: a root nine parents up
  // is the tenth, ten parents up the eleventh.
  for (int depth : {9, 10}) {
    const std::string root = at("walk" + std::to_string(depth));
    make_project(root);
    std::string start = root;
    // Depth 9 gives root/d0/.../d8: the start, the eight folders between and the root make ten
    // tests, so the root is just reached. Depth 10 puts it one step too far, and the answer is
    // empty.
    for (int i = 0; i < depth; ++i) start += "/d" + std::to_string(i);
    mkdirs(start);
    EXPECT_EQ(walk_up_for_project_root(start), depth == 9 ? root : "") << depth;
  }
}

TEST_F(ProjectDiscovery, WorkingFolderThenExecutableFolder) {
  make_project(at("proj"));
  mkdirs(at("proj/a/b"));
  ASSERT_EQ(chdir(at("proj/a/b").c_str()), 0);
  ASSERT_TRUE(discover_project_root());
  EXPECT_STREQ(g_project_root, at("proj").c_str());

  // Clears the first answer, so the second call has to search again.
  g_project_root[0] = 0;
  ASSERT_EQ(chdir(work().c_str()), 0);
  make_project(at("exe"));  // the executable's folder
  ASSERT_TRUE(discover_project_root());
  EXPECT_STREQ(g_project_root, at("exe").c_str());
}

TEST_F(ProjectDiscovery, ReleasesFolderFindsSrcCurrent) {
  // The project lies beside the releases folder and not above it, so walking up alone cannot find
  // it. This is why the plain walk is expected to return an empty string below.
  make_project(at("top/src/current"));
  for (const char* releases : {"releases", "Releases"}) {
    const std::string version = at(std::string("top/") + releases + "/v1.2/bin");
    mkdirs(version);
    EXPECT_EQ(walk_up_for_project_root(version), "");
    EXPECT_EQ(try_vornik_src_current(version), at("top/src/current")) << releases;
    // The search also works from the releases folder itself, not only from a folder inside it.
    EXPECT_EQ(try_vornik_src_current(at(std::string("top/") + releases)), at("top/src/current"));
  }
  ASSERT_EQ(chdir(at("top/Releases/v1.2").c_str()), 0);
  ASSERT_TRUE(discover_project_root());
  EXPECT_STREQ(g_project_root, at("top/src/current").c_str());
}

TEST_F(ProjectDiscovery, KitScriptFallsBackToTheDefault) {
  CodegenConfig other = kCodegenConfig;
  other.cli_script = "tools/kit.py";
  codegen_host_state_reset(&other);
  // The project has no tools/kit.py yet, so the configured script is missing and the default path
  // is taken.
  make_project(at("proj"));
  std::string cli;
  ASSERT_TRUE(resolve_cli_path(at("proj"), &cli));
  EXPECT_EQ(cli, at("proj/psxbrenmark/psxbrenmark_cli.py"));
  // Once the configured script exists it wins, without another state reset.
  write(at("proj/tools/kit.py"), "");
  ASSERT_TRUE(resolve_cli_path(at("proj"), &cli));
  EXPECT_EQ(cli, at("proj/tools/kit.py"));
}

using GeneratedSources = SetupHostTest;

TEST_F(GeneratedSources, GameSourceAndOneBiosSourceSuffice) {
  make_project(at("proj"));
  ASSERT_EQ(chdir(at("proj").c_str()), 0);
  // The rule is the game source and at least one BIOS source. A result of 1 means that something
  // is missing.
  struct Case {
    bool game, openbios, scph;
    int missing;
  } cases[] = {{true, true, false, 0}, {true, false, true, 0}, {true, true, true, 0},
               {false, true, true, 1}, {true, false, false, 1}};
  for (const Case& c : cases) {
    // Both folders are emptied for each case, so a file from the previous one cannot satisfy the
    // check.
    std::filesystem::remove_all(at("proj/generated"));
    std::filesystem::remove_all(at("proj/psxbrenmark/generated"));
    if (c.game) write(at("proj/generated/SLUS_099.31_dispatch.c"), "");
    if (c.openbios) write(at("proj/psxbrenmark/generated/OpenBIOS_dispatch.c"), "");
    if (c.scph) write(at("proj/psxbrenmark/generated/SCPH1001_dispatch.c"), "");
    // Forces each call to find the root again from the working folder.
    g_project_root[0] = 0;
    EXPECT_EQ(psxbrenmark_codegen_host_sources_missing(&kCodegenConfig), c.missing)
        << c.game << c.openbios << c.scph;
  }
}

TEST_F(GeneratedSources, NoAnswerWithoutRecordOrRoot) {
  // Without a usable record or a root the answer is 0, so 0 does not by itself prove that the
  // sources exist.
  EXPECT_EQ(psxbrenmark_codegen_host_sources_missing(nullptr), 0);
  CodegenConfig no_target = kCodegenConfig;
  no_target.cmake_target = nullptr;
  make_project(work());
  EXPECT_EQ(psxbrenmark_codegen_host_sources_missing(&no_target), 0);
  // Without game.toml the folder no longer counts as a project root.
  std::filesystem::remove(work() + "/game.toml");
  EXPECT_EQ(psxbrenmark_codegen_host_sources_missing(&kCodegenConfig), 0);  // no root anywhere
}

int64_t s_now;
// Reads s_now at each call, so a test can set the time without installing the clock again.
int64_t fixed_now() { return s_now; }

using LoopBreakerNote = SetupHostTest;

TEST_F(LoopBreakerNote, WithinSixHoursOnly) {
  use_project(at("proj"));
  // A dispatch file under another name does not count as the game's source, but the note must list
  // it.
  write(at("proj/generated/OTHER_dispatch.c"), "");
  s_now = 1700000000;
  codegen_host_set_wall_clock_for_tests(fixed_now);
  // The limit is inclusive: 6 * 3600 = 21600 seconds still gives the note and 21601 does not. An
  // age of -1 is a stamp from the future, which gives none.
  struct Case {
    int64_t age;
    bool note;
  } cases[] = {{21600, true}, {0, true}, {21601, false}, {-1, false}};
  for (const Case& c : cases) {
    // The CRLF ending checks that a line end after the number is accepted.
    write(at("proj/.psxbrenmark_last_generate"), std::to_string(s_now - c.age) + "\r\n");
    testing::internal::CaptureStderr();
    const char* note = host_loop_breaker_note();
    // Ends the capture in each pass before any continue, because googletest allows only one stderr
    // capture at a time.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(note != nullptr, c.note) << c.age;
    if (!note) {
      EXPECT_EQ(err, "");
      continue;
    }
    const std::string want =
        "A Generate completed here recently, yet the launcher still cannot find generated/SLUS_099.31_dispatch.c and "
        "the BIOS backends under psxbrenmark/generated/. generated/ contains: OTHER_dispatch.c. Running Generate "
        "again will very likely loop \xE2\x80\x94 please report this to the port maintainer: the project's boot-EXE "
        "names disagree.";
    EXPECT_EQ(note, want);
    EXPECT_EQ(err, "psxbrenmark-codegen: " + want + "\n");
  }
}

TEST_F(LoopBreakerNote, NamesOnlyTheMissingPartAndAnEmptyFolder) {
  use_project(at("proj"));
  // With a BIOS source present only the game's is missing, so the full stop must follow its name
  // directly in the expected text.
  write(at("proj/psxbrenmark/generated/SCPH1001_dispatch.c"), "");
  s_now = 1000;
  codegen_host_set_wall_clock_for_tests(fixed_now);
  write(at("proj/.psxbrenmark_last_generate"), "999\n");
  testing::internal::CaptureStderr();
  const char* note = host_loop_breaker_note();
  testing::internal::GetCapturedStderr();
  ASSERT_NE(note, nullptr);
  EXPECT_NE(std::strstr(note, "cannot find generated/SLUS_099.31_dispatch.c. generated/ contains: no *_dispatch.c at all."),
            nullptr)
      << note;

  write(at("proj/generated/SLUS_099.31_dispatch.c"), "");
  EXPECT_EQ(host_loop_breaker_note(), nullptr);  // sources present
  // At a clock of 1000, "0" and "12x" would give ages of 1000 and 988, both well within six hours,
  // so it is the text itself that must be rejected.
  for (const char* bad : {"", "abc", "0", "12x"}) {
    // The first pass deletes the source written above. In later passes the file is already gone,
    // which remove does not treat as an error.
    std::filesystem::remove(at("proj/generated/SLUS_099.31_dispatch.c"));
    write(at("proj/.psxbrenmark_last_generate"), bad);
    EXPECT_EQ(host_loop_breaker_note(), nullptr) << bad;
  }
  host_clear_generate_stamp();
  EXPECT_FALSE(exists(at("proj/.psxbrenmark_last_generate")));
}

TEST_F(LoopBreakerNote, ListingStopsAtItsLimit) {
  use_project(at("proj"));
  // The number keeps the names distinct when the letters repeat after 26. Each name has 32 or 33
  // characters, 1310 in all, so the listing must be cut.
  for (int i = 0; i < 40; ++i) write(at("proj/generated/" + std::string(20, 'A' + i % 26) + std::to_string(i) + "_dispatch.c"), "");
  s_now = 5000;
  codegen_host_set_wall_clock_for_tests(fixed_now);
  write(at("proj/.psxbrenmark_last_generate"), "4000");
  testing::internal::CaptureStderr();
  const char* note = host_loop_breaker_note();
  testing::internal::GetCapturedStderr();
  ASSERT_NE(note, nullptr);
  const std::string s = note;
  // The 10 skips "contains: " itself, so the difference below is the length of the listing alone.
  const size_t from = s.find("contains: ") + 10;
  const size_t to = s.find(". Running Generate");
  EXPECT_EQ(to - from, 511u);
}

}  // namespace
}  // namespace setup_host_test
