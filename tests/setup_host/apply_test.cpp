// The setup host's apply: what it writes into the launcher's record for each
// project it finds, and its reader of game.toml's discs list.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/codegen_apply.h"
#include "launcher/codegen_host_sidecars.h"
#include "launcher/codegen_host_state.h"
#include "launcher/codegen_kit.h"
#include "launcher/codegen_rebuild_script.h"
#include "generated/codegen_values.h"
#include "launcher/launcher_records.h"
#include "frontend/launcher_handoff.h"
#include "setup_host/setup_host_fixture.h"

namespace setup_host_test {
namespace {

// Each test starts with a project at proj and an empty file as the Python interpreter, and calls
// use_root() to point the host at that project. An apply leaves its results in two places: the
// launcher record it fills, and the host's g_ variables. Those variables reflect the latest apply,
// so a test must check them before it applies again.
class Apply : public SetupHostTest {
 protected:
  void SetUp() override {
    SetupHostTest::SetUp();
    root_ = at("proj");
    make_project(root_);
    host_env_set("VORNIK_PYTHON", at("py/python3"));
    // Rebuild mode expects g_python to be exactly this path, and an empty file is enough for that.
    write(at("py/python3"), "");
  }
  // A test that skips this leaves the host to search upwards from the work folder and the
  // executable's folder, which finds no project.
  void use_root() { host_env_set("KELVENMOOR_PROJECT_ROOT", root_); }
  // With both dispatch files in place apply does not require setup; a test that skips this gets
  // open_setup_at_start 1. The files are empty, so their presence is what counts.
  void sources() {
    write(root_ + "/generated/SLUS_099.31_dispatch.c", "");
    write(root_ + "/psxbrenmark/generated/OpenBIOS_dispatch.c", "");
  }
  // The record is zeroed before the call, because the null checks and the byte comparison in
  // only_flags count on zero in the fields that apply does not set. The return value is dropped
  // here; tests that need it call the host's function themselves.
  BrenmarkLauncherCConfig apply() {
    BrenmarkLauncherCConfig c;
    std::memset(&c, 0, sizeof c);
    psxbrenmark_codegen_host_apply(&c, &kCodegenConfig);
    return c;
  }
  // Copies the paths out and checks on the way that the entries are numbered from 1 without gaps
  // and carry no label. A count of 0 skips the loop, so a null roster pointer is not read.
  std::vector<std::string> roster(const BrenmarkLauncherCConfig& c) {
    std::vector<std::string> paths;
    for (int i = 0; i < c.disc_roster_count; ++i) {
      EXPECT_EQ(c.disc_roster[i].number, i + 1);
      EXPECT_EQ(c.disc_roster[i].label, nullptr);
      paths.emplace_back(c.disc_roster[i].path);
    }
    return paths;
  }
  std::string root_;
};

// The host flags and nothing else, but for the setup the product (these
// tests link no game code) needs where the host cannot build it here, with
// the reason as the setup's text.
bool only_flags(const BrenmarkLauncherCConfig& c, int setup, const char* reason = nullptr) {
  BrenmarkLauncherCConfig expect;
  // memset clears the padding between fields as well, which the memcmp below compares along with
  // the fields.
  std::memset(&expect, 0, sizeof expect);
  expect.setup_host_present = 1;
  expect.bios_choice_offered = 1;
  expect.open_setup_at_start = setup;
  expect.setup_required = setup;
  // This is compared as a pointer, not as text. A caller has to pass the record's own
  // generate_help and check the wording separately, since an equal string at another address would
  // fail.
  expect.generate_help = reason;
  return std::memcmp(&c, &expect, sizeof c) == 0 &&
         (reason == nullptr) == (c.generate_help == nullptr);
}

TEST_F(Apply, WithoutAProjectTheProductNeedsASetupThatSaysWhy) {
  const BrenmarkLauncherCConfig unforced = apply();
  ASSERT_TRUE(only_flags(unforced, 1, unforced.generate_help));
  const std::string why = unforced.generate_help;
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // this sentence; more may follow it.
  EXPECT_EQ(why.rfind("No game project found: this executable holds no game code, and no folder with game.toml and "
                      "psxbrenmark/psxbrenmark_cli.py was found in " + work() + " or " + at("exe") +
                          " or up to 9 folders above (KELVENMOOR_PROJECT_ROOT is not set).",
                      0),
            0u)
      << why;
  // A root that is set but holds no project must be named in the message, so that a wrong setting
  // can be told from an absent one.
  host_env_set("KELVENMOOR_PROJECT_ROOT", at("nothing"));
  EXPECT_NE(std::string(apply().generate_help).find("(KELVENMOOR_PROJECT_ROOT names " + at("nothing") +
                                                    ", which is not one)"),
            std::string::npos);
  host_env_set("KELVENMOOR_PROJECT_ROOT", "");
  // Forcing changes no flag here, since without a project the setup is already required.
  host_env_set("KELVENMOOR_FORCE_SETUP", "1");
  const BrenmarkLauncherCConfig forced = apply();
  EXPECT_TRUE(only_flags(forced, 1, forced.generate_help)) << "forced";
  // A null record, a null config or one without target or name: nothing.
  BrenmarkLauncherCConfig c;
  std::memset(&c, 0, sizeof c);
  CodegenConfig partial = kCodegenConfig;
  partial.exe_basename = nullptr;
  // A return of 0 does not show that nothing was written: a project without its game.toml also
  // returns 0, yet has the flags set. The check of setup_host_present after these calls settles
  // it.
  EXPECT_EQ(psxbrenmark_codegen_host_apply(&c, &partial), 0);
  EXPECT_EQ(psxbrenmark_codegen_host_apply(&c, nullptr), 0);
  EXPECT_EQ(psxbrenmark_codegen_host_apply(nullptr, &kCodegenConfig), 0);
  EXPECT_EQ(c.setup_host_present, 0);
}

TEST_F(Apply, TheProductsRecordInRebuildMode) {
  use_root();
  sources();
  BrenmarkLauncherCConfig c;
  std::memset(&c, 0, sizeof c);
  // This entry takes no config from the caller, so the title and texts checked below are the
  // product's own.
  EXPECT_EQ(psx_game_codegen_setup_apply(&c), 1);
  EXPECT_EQ(c.setup_host_present, 1);
  EXPECT_EQ(c.bios_choice_offered, 1);
  EXPECT_EQ(c.open_setup_at_start, 0);
  EXPECT_EQ(c.setup_required, 0);
  // Callbacks are compared by address, so the record must hold these very functions and not
  // wrappers around them.
  EXPECT_EQ(c.persist_setup, host_persist_setup);
  EXPECT_EQ(c.host_user_data, nullptr);
  EXPECT_EQ(c.prepare_generate, host_prepare_generate);
  EXPECT_EQ(c.bios_regen_offered, 1);
  EXPECT_STREQ(c.bios_regen_label, "Generate BIOS + game C & rebuild");
  // The escapes spell UTF-8: E2 80 A6 is an ellipsis, E2 80 94 a dash. A hex escape swallows any
  // hex digits that follow it, so a digit or a letter from a to f right after one would break the
  // text; here a space or the end of the string stops it.
  EXPECT_STREQ(c.generate_status_text, "Generating BIOS + game sources\xE2\x80\xA6");
  EXPECT_STREQ(c.sources_ready_text, "Sources ready \xE2\x80\x94 building\xE2\x80\xA6");
  EXPECT_STREQ(c.generate_label, "Generate & rebuild\xE2\x80\xA6");
  EXPECT_STREQ(c.generate_help, PSX_CODEGEN_HELP_REBUILD);
  EXPECT_EQ(c.rebuild, host_rebuild_game);
  EXPECT_EQ(c.pgo_optimize, host_pgo_optimize);
  EXPECT_EQ(c.auto_rebuild, 1);
  EXPECT_EQ(c.relaunch_after_build, 1);
  EXPECT_EQ(c.toolchain_step_offered, 1);
  EXPECT_STREQ(c.rebuild_status_text, "Scheduling rebuild\xE2\x80\xA6");
  EXPECT_STREQ(c.rebuild_done_text, "Exiting for rebuild \xE2\x80\x94 a helper script will finish the build\xE2\x80\xA6");
  EXPECT_STREQ(c.pgo_status_text, "Scheduling FMV PGO optimize\xE2\x80\xA6");
  EXPECT_STREQ(c.pgo_done_text, "Exiting for PGO train + rebuild\xE2\x80\xA6");
  EXPECT_NE(c.toolchain_is_ready, nullptr);
  EXPECT_NE(c.ensure_toolchain, nullptr);
  EXPECT_NE(c.toolchain_update_available, nullptr);
  EXPECT_NE(c.toolchain_repair_note, nullptr);
  EXPECT_EQ(c.disc_roster, nullptr);
  EXPECT_EQ(g_ready, 1);
  EXPECT_EQ(std::string(g_game_toml), root_ + "/game.toml");
  EXPECT_EQ(std::string(g_cli_path), root_ + "/psxbrenmark/psxbrenmark_cli.py");
  EXPECT_EQ(std::string(g_python), at("py/python3"));
  EXPECT_EQ(std::string(g_build_dir), root_ + "/build");
  EXPECT_EQ(std::string(g_exe_path), root_ + "/build/Kelvenmoor");
  EXPECT_STREQ(g_display, "Kelvenmoor");
}

TEST_F(Apply, DefaultTextsAndTheTitle) {
  use_root();
  CodegenConfig bare = kCodegenConfig;
  bare.title = nullptr;
  // An empty help text counts as missing, just as the null title does: one gives the built-in
  // help, the other the name Game.
  bare.help_rebuild = "";
  BrenmarkLauncherCConfig c;
  std::memset(&c, 0, sizeof c);
  psxbrenmark_codegen_host_apply(&c, &bare);
  EXPECT_STREQ(g_display, "Game");
  // Sources missing: setup opens; no recent generate, so no loop note.
  EXPECT_EQ(c.open_setup_at_start, 1);
  EXPECT_EQ(c.setup_required, 1);
  EXPECT_STREQ(c.generate_help,
               "Uses your disc with the local psxbrenmark SDK to regenerate generated/, then quits and rebuilds via a "
               "helper so the running executable is not in use.");
}

TEST_F(Apply, GenerateOnlyModeWhenTheExecutablePathDoesNotFit) {
  use_root();
  // The loop adds two bytes at a time and may overshoot by one, so resize cuts the path to exactly
  // 1090 bytes whatever the length of the test's own folder. The folder alone still fits
  // g_build_dir, but "/Kelvenmoor" adds 11 bytes, and the resulting 1101 are too many for
  // g_exe_path.
  std::string dir = at("b");
  while (dir.size() < 1090) dir += "/d";
  dir.resize(1090);
  host_env_set("KELVENMOOR_BUILD_DIR", dir);
  const BrenmarkLauncherCConfig c = apply();
  EXPECT_EQ(std::string(g_build_dir), dir) << "as written";
  // The path is left empty rather than cut short, and the record follows from that: no rebuild or
  // PGO callback, no automatic rebuild, and texts that ask for a rebuild by hand. Generating is
  // still offered.
  EXPECT_STREQ(g_exe_path, "");
  EXPECT_STREQ(c.generate_label, "Generate sources\xE2\x80\xA6");
  EXPECT_STREQ(c.generate_help, PSX_CODEGEN_HELP_SOURCES_ONLY);
  EXPECT_STREQ(c.sources_ready_text, "Sources generated. Rebuild manually, then relaunch.");
  EXPECT_EQ(c.rebuild, nullptr);
  EXPECT_EQ(c.pgo_optimize, nullptr);
  EXPECT_EQ(c.auto_rebuild, 0);
  EXPECT_EQ(c.prepare_generate, host_prepare_generate);
  CodegenConfig bare = kCodegenConfig;
  bare.help_sources_only = nullptr;
  BrenmarkLauncherCConfig d;
  std::memset(&d, 0, sizeof d);
  psxbrenmark_codegen_host_apply(&d, &bare);
  EXPECT_STREQ(d.generate_help,
               "Regenerates generated/ with the local psxbrenmark SDK. Build dir could not be resolved \xE2\x80\x94 "
               "rebuild manually, then relaunch.");
}

TEST_F(Apply, BuildFolderOrder) {
  use_root();
  struct Case {
    std::vector<const char*> folders;
    const char* chosen;
  };
  // Existing folders are preferred in the order build, build-release, build-ci. With none of them
  // there, the answer is build even though it does not exist yet.
  const Case cases[] = {
      {{}, "build"},
      {{"build-ci"}, "build-ci"},
      {{"build-ci", "build-release"}, "build-release"},
      {{"build-ci", "build-release", "build"}, "build"},
  };
  for (const Case& c : cases) {
    // All three are removed first, so that a row does not depend on the folders made by the rows
    // before it.
    for (const char* f : {"build", "build-release", "build-ci"}) std::filesystem::remove_all(root_ + "/" + f);
    for (const char* f : c.folders) mkdirs(root_ + "/" + f);
    apply();
    EXPECT_EQ(std::string(g_build_dir), root_ + "/" + c.chosen);
  }
  CodegenConfig empty_dir = kCodegenConfig;
  empty_dir.build_dir = "";
  // The last row left all three folders behind. With build gone, build-release has to win over
  // build-ci, and the empty build_dir must not be taken for a folder name.
  std::filesystem::remove_all(root_ + "/build");
  BrenmarkLauncherCConfig d;
  std::memset(&d, 0, sizeof d);
  psxbrenmark_codegen_host_apply(&d, &empty_dir);
  EXPECT_EQ(std::string(g_build_dir), root_ + "/build-release");
}

TEST_F(Apply, APublishedNameCountsOnlyAsAPlainFileName) {
  use_root();
  mkdirs(root_ + "/build");
  // A file in the chosen build folder can name the executable, which then replaces the configured
  // name in g_exe_path.
  const std::string file = root_ + "/build/psxbrenmark_exe_name-psx-runtime.txt";
  struct Case {
    const char* content;
    std::string exe;
  };
  // Blanks and line ends around the name are trimmed, so the first row gives Named. A name with a
  // slash, a dot name or an empty one falls back to Kelvenmoor; otherwise "..", for example, would
  // make the path build/.., which is the project folder and not a program in it.
  const Case cases[] = {
      {"  Named \r\n", root_ + "/build/Named"},
      {"sub/Named\n", root_ + "/build/Kelvenmoor"},
      {"..\n", root_ + "/build/Kelvenmoor"},
      {".\n", root_ + "/build/Kelvenmoor"},
      {"\n", root_ + "/build/Kelvenmoor"},
  };
  for (const Case& c : cases) {
    write(file, c.content);
    apply();
    EXPECT_EQ(std::string(g_exe_path), c.exe) << c.content;
  }
}

TEST_F(Apply, TheDiscRoster) {
  use_root();
  struct Case {
    const char* name;
    std::string toml;
    std::vector<std::string> roster;
  };
  const std::string r = root_ + "/";
  // Single-quoted TOML strings take backslashes literally, so the drive and server paths arrive as
  // written. In the last row the slash and 1023 letters make 1024 bytes, one too many with a
  // terminator. That disc is dropped and the next one closes the gap: "/c" gets number 2, which
  // roster() checks.
  const Case cases[] = {
      {"one disc: no roster", "[game]\ndiscs = [\"a.cue\"]\n", {}},
      {"across lines, relative joined", "[game]\ndiscs = [\"a.cue\",\n  \"/abs/b.cue\"]\n", {r + "a.cue", "/abs/b.cue"}},
      {"nine: the first eight",
       "[game]\ndiscs = [\"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\", \"9\"]\n",
       {r + "1", r + "2", r + "3", r + "4", r + "5", r + "6", r + "7", r + "8"}},
      {"a drive letter is not relative", "[game]\ndiscs = ['C:\\d\\1.cue', '\\\\srv\\2.cue']\n",
       {"C:\\d\\1.cue", "\\\\srv\\2.cue"}},
      {"a path of 1024 bytes left out", "[game]\ndiscs = [\"/a\", \"/" + std::string(1023, 'p') + "\", \"/c\"]\n",
       {"/a", "/c"}},
  };
  for (const Case& c : cases) {
    write(root_ + "/game.toml", c.toml);
    const BrenmarkLauncherCConfig cfg = apply();
    EXPECT_EQ(roster(cfg), c.roster) << c.name;
    // A single disc leaves everything about the roster unset, so g_num_discs is 0 and not 1.
    if (c.roster.empty()) {
      EXPECT_EQ(cfg.disc_roster, nullptr) << c.name;
      EXPECT_EQ(cfg.persist_setup_discs, nullptr) << c.name;
      EXPECT_EQ(g_num_discs, 0) << c.name;
    } else {
      EXPECT_EQ(cfg.persist_setup_discs, host_persist_setup_discs) << c.name;
      EXPECT_EQ(g_num_discs, static_cast<int>(c.roster.size())) << c.name;
    }
  }
}

TEST_F(Apply, TheGenerateStampAndTheLoopNote) {
  use_root();
  const std::string stamp = root_ + "/.psxbrenmark_last_generate";
  // The stamp holds the time of the last generate as decimal seconds. One minute ago counts as
  // recent, and since sources() has not been called, apply sees a generate that left no sources
  // and puts the loop note first.
  write(stamp, std::to_string(static_cast<long long>(host_wall_seconds() - 60)));
  BrenmarkLauncherCConfig c = apply();
  EXPECT_EQ(c.open_setup_at_start, 1);
  EXPECT_EQ(std::string(c.generate_help).rfind("A Generate completed here recently", 0), 0u) << c.generate_help;
  EXPECT_TRUE(exists(stamp)) << "kept while sources are missing";

  // The stamp is still there and the sources still missing, so forcing alone is what removes the
  // note.
  host_env_set("KELVENMOOR_FORCE_SETUP", "yes");
  c = apply();
  EXPECT_STREQ(c.generate_help, PSX_CODEGEN_HELP_REBUILD) << "forced: no loop note";
  // An empty value turns forcing off again; with it on, the next apply could not report 0 for
  // open_setup_at_start.
  host_env_set("KELVENMOOR_FORCE_SETUP", "");

  sources();
  c = apply();
  EXPECT_EQ(c.open_setup_at_start, 0);
  EXPECT_FALSE(exists(stamp)) << "sources present: the stamp is deleted";
}

TEST_F(Apply, NoGameTomlStopsAfterTheKit) {
  use_root();
  // Only the toml's name differs, so the project folder itself is still found, and the message
  // names that folder instead of saying that there is no project.
  CodegenConfig other = kCodegenConfig;
  other.game_toml = "missing.toml";
  BrenmarkLauncherCConfig c;
  std::memset(&c, 0, sizeof c);
  EXPECT_EQ(psxbrenmark_codegen_host_apply(&c, &other), 0);
  EXPECT_TRUE(only_flags(c, 1, c.generate_help));
  EXPECT_EQ(std::string(c.generate_help),
            "The game project at " + root_ + " has no missing.toml, so this executable (it holds no game code) cannot "
            "be built here.");
  EXPECT_EQ(g_ready, 0);
}

// The discs as the game reads them: through the one TOML reader, so a long
// comment's tail, a string's escapes or a broken file read as the game reads
// them (the roster's own limits are the apply's).
TEST_F(Apply, TheDiscsReaderReadsAsTheGame) {
  // The path is as long as the one the roster drops, but the reader has to keep it. The comment
  // ends in a well-formed discs entry, so a reader that split long lines would return "x" where
  // the table expects nothing.
  const std::string long_path(1024, 'p'), long_comment = "# " + std::string(1600, 'x') + "discs = [\"x\"]\n";
  struct Case {
    const char* name;
    std::string toml;
    bool read;
    std::vector<std::string> paths;
  };
  // A true result with no paths means that the file was read but lists no discs for the game;
  // false means broken TOML or a discs value of the wrong kind. C++ and TOML both unescape the
  // double-quoted strings: four backslashes here are two in the file and one in the path.
  const Case cases[] = {
      {"one line", "[game]\ndiscs = [\"a\", \"b\"]\n", true, {"a", "b"}},
      {"no blanks, tabs", "[game]\n\tdiscs\t=[\"a\",\"b\"]\n", true, {"a", "b"}},
      {"comments", "[game]\n# discs = [\"x\"]\ndiscs = [ # first\n \"a\", # \"not\"\n # \"no\"\n \"b\" ]\n", true,
       {"a", "b"}},
      {"a long comment's tail is a comment", "[game]\n" + long_comment + "name = \"G\"\n", true, {}},
      {"escapes and literal strings", "[game]\ndiscs = [\"a\\\\b\", 'c\\d', \"\\u00e9\"]\n", true,
       {"a\\b", "c\\d", "\xC3\xA9"}},
      {"other tables ignored", "[runtime]\ndiscs = [\"x\"]\n[game]\nname = \"G\"\n[other]\ndiscs = [\"y\"]\n", true, {}},
      {"a table name starting with game", "[gamex]\ndiscs = [\"x\"]\n", true, {}},
      {"a longer key", "[game]\ndiscs_extra = [\"x\"]\n", true, {}},
      {"one disc", "[game]\ndisc = \"one.cue\"\n", true, {"one.cue"}},
      {"a [program] table", "[program]\ndiscs = [\"a\", \"b\"]\n", true, {"a", "b"}},
      {"long paths kept", "[game]\ndiscs = [\n\"" + long_path + "\",\n\"q\"]\n", true, {long_path, "q"}},
      {"CRLF", "[game]\r\ndiscs = [\"a\",\r\n\"b\"]\r\n", true, {"a", "b"}},
      {"text after the array", "[game]\ndiscs = [\"a\"] \"b\"\n", false, {}},
      {"an unclosed string", "[game]\ndiscs = [\"a\", \"open\n\"b\"]\n", false, {}},
      {"not strings", "[game]\ndiscs = [1, 2]\n", false, {}},
  };
  for (const Case& c : cases) {
    write(at("t.toml"), c.toml);
    // The old entry shows that the list is replaced, not appended to, and that a failed read
    // empties it as well, as the missing file below does.
    std::vector<std::string> paths{"stale"};
    EXPECT_EQ(read_game_discs(at("t.toml"), &paths), c.read) << c.name;
    EXPECT_EQ(paths, c.paths) << c.name;
  }
  std::vector<std::string> none{"x"};
  EXPECT_FALSE(read_game_discs(at("missing.toml"), &none));
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace setup_host_test
