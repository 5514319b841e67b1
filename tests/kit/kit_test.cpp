// The kit's commands run as child processes through the kit's scripts:
// generate's progress protocol and exit codes, ensure-toolchain and rebuild.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/kit_project.h"
#include "support/test_support.h"

namespace {

using psx_test::RunResult;
using psx_test::TempDir;

// Splits at newlines. A final newline adds no empty entry, so "a\n" gives one line, while a last
// line without a newline is kept.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Runs the command line script under PSX_PYTHON. env adds variables for the child and unset_env
// takes inherited ones away.
RunResult kit(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
              const std::vector<std::string>& unset_env = {}) {
  std::vector<std::string> all{std::string(PSX_KIT_DIR) + "/psxbrenmark/psxbrenmark_cli.py"};
  all.insert(all.end(), args.begin(), args.end());
  return psx_test::run_process(PSX_PYTHON, all, env, "", unset_env);
}

// A project root with game.toml and an ISO9660 disc (xorriso) whose
// SYSTEM.CNF boots `boot`; the canonical guest EXE is on it as PSXDEMO.EXE.
class Project {
 public:
  // The boot name goes into SYSTEM.CNF alone, while the executable keeps its name. A different
  // boot name therefore gives a readable disc whose boot file is missing.
  explicit Project(const std::string& boot) {
    const std::string vol = dir_.file("vol");
    psx_test::run_process("/bin/mkdir", {"-p", vol});
    EXPECT_TRUE(psx_test::write_file(vol + "/SYSTEM.CNF", "BOOT = cdrom:\\" + boot + ";1\r\nTCB = 4\r\n"));
    EXPECT_TRUE(psx_test::write_file(vol + "/PSXDEMO.EXE", psx_test::read_file(PSX_GUEST_EXE)));
    // The image is written beside vol and not into it, so it does not become part of its own
    // contents.
    const RunResult iso =
        psx_test::run_process("/usr/bin/xorriso", {"-as", "mkisofs", "-quiet", "-o", disc(), "-V", "PSXDEMO", vol});
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed step
    // is reported and the test goes on.
    EXPECT_EQ(iso.exit_code, 0) << iso.err;
    EXPECT_TRUE(psx_test::write_file(toml(),
                                     "[game]\nname = \"Demo\"\nid = \"PSXDEMO\"\nexe = \"PSXDEMO.EXE\"\n"
                                     "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
                                     "text_size = \"0x1000\"\nstack_base = \"0x801FFF00\"\n"
                                     "[recompiler]\nseeds = \"seeds.toml\"\n"));
  }
  std::string root() const { return dir_.path(); }
  std::string disc() const { return dir_.file("disc.iso"); }
  std::string toml() const { return dir_.file("game.toml"); }
  RunResult generate(const std::string& marker) const {
    return kit({"generate", "--project-root", root(), "--config", toml(), "--disc", disc(), "--gen-marker", marker,
                "--json-progress"});
  }

 private:
  TempDir dir_;
};

TEST(KitGenerate, TranslatesTheBootExecutableWithProgressLines) {
  Project p("PSXDEMO.EXE");
  const RunResult r = p.generate("SLUS_099.31_dispatch.c");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  bool result = false, phase_with_pct = false;
  for (const std::string& l : lines(r.out)) {
    // With --json-progress, standard output carries nothing but events, so any other line would
    // break a program reading the protocol.
    ASSERT_EQ(l.rfind("{\"event\":\"", 0), 0u) << "not a protocol line: " << l;
    // The compact spelling is part of the format: searches for text such as "event":"phase" fail
    // if a blank follows the colon.
    EXPECT_EQ(l.find("\": "), std::string::npos) << "a blank after a colon: " << l;
    if (l.find("\"event\":\"phase\"") != std::string::npos && l.find("\"pct\":") != std::string::npos) {
      phase_with_pct = true;
    }
    if (l.find("\"event\":\"result\"") != std::string::npos) result = true;
  }
  EXPECT_TRUE(phase_with_pct);
  EXPECT_TRUE(result);

  // The unit is C99 the runtime's headers accept, warnings as errors.
  const std::string unit = p.root() + "/generated/SLUS_099.31_dispatch.c";
  const std::string text = psx_test::read_file(unit);
  // A function is named after its guest address, here the load address and entry from game.toml.
  EXPECT_NE(text.find("void func_80010000(CPUState* ctx)"), std::string::npos);
  EXPECT_NE(text.find("\"generated/SLUS_099.31_dispatch.c\""), std::string::npos) << "kCodegenConfig";
  // The compiler checks syntax and types without producing an object. The unit needs no linking,
  // so missing definitions do not matter here.
  const RunResult cc = psx_test::run_process(
      "/usr/bin/cc", {"-std=c99", "-fsyntax-only", "-Wall", "-Wextra", "-Werror", "-I" + psx_test::source_dir(),
                      "-I" + psx_test::source_dir() + "/include", unit});
  EXPECT_EQ(cc.exit_code, 0) << cc.err;
}

// SYSTEM.CNF names a file that the disc does not hold. This case has its own exit code, 3, and an
// error event on standard output, and it leaves no unit behind.
TEST(KitGenerate, ExitsWith3WhenNoBootExecutableCanBeRead) {
  Project p("MISSING.EXE");
  const RunResult r = p.generate("SLUS_099.31_dispatch.c");
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("{\"event\":\"error\",\"message\":\"the disc has no usable MISSING.EXE\"}"), std::string::npos)
      << r.out;
  EXPECT_FALSE(psx_test::file_exists(p.root() + "/generated/SLUS_099.31_dispatch.c"));
}

TEST(KitGenerate, RefusesAMarkerThatLeavesTheGeneratedFolder) {
  Project p("PSXDEMO.EXE");
  // The marker is joined to the generated folder, so "../escape.c" would land in the project root,
  // where the last check looks. A backslash is refused as well.
  for (const char* marker : {"../escape.c", "a\\b.c"}) {
    const RunResult r = p.generate(marker);
    EXPECT_NE(r.exit_code, 0) << marker;
    EXPECT_NE(r.out.find("\"event\":\"error\""), std::string::npos) << r.out;
  }
  EXPECT_FALSE(psx_test::file_exists(p.root() + "/escape.c"));
}

TEST(KitEnsureToolchain, AnswersWhetherCmakeAndACompilerAreOnPath) {
  TempDir dir;
  // This half relies on the host having CMake and a C compiler on its PATH.
  EXPECT_EQ(kit({"ensure-toolchain", "--project-root", dir.path()}).exit_code, 0);
  // The interpreter itself, for a PATH that holds nothing.
  const RunResult where = psx_test::run_process(PSX_PYTHON, {"-c", "import sys; print(sys.executable)"});
  // Cuts the newline that print adds, which would otherwise become part of the path.
  const std::string python = where.out.substr(0, where.out.find('\n'));
  const RunResult none = psx_test::run_process(
      python, {std::string(PSX_KIT_DIR) + "/psxbrenmark/psxbrenmark_cli.py", "ensure-toolchain"}, {{"PATH", dir.path()}});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, "psxtrans: not on PATH: cmake, a C compiler (cc, gcc or clang)\n");
}

TEST(KitRebuild, BuildsTheTargetAndBuildsPlainlyWhenAskedForProfiles) {
  TempDir dir;
  const std::string src = dir.file("src"), build = dir.file("build");
  psx_test::run_process("/bin/mkdir", {"-p", src});
  // The project enables no language, so configuring it needs no compiler. A custom target runs on
  // each build and in the build folder, so the file "built" shows up there.
  ASSERT_TRUE(psx_test::write_file(src + "/CMakeLists.txt",
                                   "cmake_minimum_required(VERSION 3.25)\nproject(t NONE)\n"
                                   "add_custom_target(game COMMAND ${CMAKE_COMMAND} -E touch built)\n"));
  // Configured beforehand, so the first rebuild finds a cache and has just to build.
  ASSERT_EQ(psx_test::run_process(PSX_CMAKE, {"-S", src, "-B", build}).exit_code, 0);

  // No game.toml exists in src, and the rebuild still has to succeed: the --config path needs no
  // file behind it.
  const RunResult plain = kit({"rebuild", "--project-root", src, "--config", src + "/game.toml", "--build-dir", build,
                               "--target", "game", "--exe-basename", "game", "--no-pgo", "--prune-after",
                               "build-intermediates"});
  EXPECT_EQ(plain.exit_code, 0) << plain.out << plain.err;
  EXPECT_TRUE(psx_test::file_exists(build + "/built"));

  // The profile options are accepted, but the result is an ordinary build, and the output says so.
  const RunResult pgo = kit({"rebuild", "--project-root", src, "--config", src + "/game.toml", "--build-dir", build,
                             "--target", "game", "--exe-basename", "game", "--disc", "disc.cue", "--force-pgo",
                             "--pgo-video"});
  EXPECT_EQ(pgo.exit_code, 0) << pgo.err;
  EXPECT_NE(pgo.out.find("building plainly"), std::string::npos) << pgo.out;

  // A failing build has to reach the exit code. The cache is there, so the unknown target is what
  // fails.
  EXPECT_NE(kit({"rebuild", "--build-dir", build, "--target", "nothing"}).exit_code, 0);

  // A build folder without a cache is configured from the project root.
  const std::string fresh = dir.file("fresh");
  const RunResult configured = kit({"rebuild", "--project-root", src, "--config", src + "/game.toml", "--build-dir",
                                    fresh, "--target", "game", "--exe-basename", "game"});
  EXPECT_EQ(configured.exit_code, 0) << configured.out << configured.err;
  EXPECT_TRUE(psx_test::file_exists(fresh + "/built"));
  // Without a cache and without a project root there is nothing to configure from, which has its
  // own exit code, 2.
  EXPECT_EQ(kit({"rebuild", "--build-dir", dir.file("none"), "--target", "game"}).exit_code, 2);
}

// The BIOS unit: the fixture ROM's kernel with the TESTBIOS registry, else
// an empty registry; never both.
TEST(KitGenerate, WritesOneBiosRegistryAndTheProductsRecord) {
  psx_test::TempDir dir;
  psx_test::KitProject p;
  std::string why;
  ASSERT_TRUE(psx_test::make_kit_project(dir.file("root"), &p, &why)) << why;
  const std::string rom_unit = p.root + "/psxbrenmark/generated/SCPH1001_dispatch.c",
                    open_unit = p.root + "/psxbrenmark/generated/OpenBIOS_dispatch.c",
                    game_unit = p.root + "/generated/SLUS_099.31_dispatch.c";
  // Both kinds of run share one project root, so each call also shows what it does with the units
  // that the call before left. The toolchain variable is removed from the inherited environment,
  // and a run sees it just when env supplies it.
  const auto generate = [&](const std::vector<std::string>& extra, const std::map<std::string, std::string>& env) {
    std::vector<std::string> args{"generate", "--project-root", p.root, "--config", p.root + "/game.toml", "--disc",
                                  p.disc, "--gen-marker", "SLUS_099.31_dispatch.c", "--json-progress"};
    args.insert(args.end(), extra.begin(), extra.end());
    return kit(args, env, {"VORNIK_TOOLCHAIN_DIR"});
  };
  const std::string pack = dir.file("pack");
  // An empty bin folder is enough for the pack to be reported.
  psx_test::run_process("/bin/mkdir", {"-p", pack + "/bin"});

  RunResult r = generate({"--bios", p.bios}, {{"VORNIK_TOOLCHAIN_DIR", pack}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The closing brace in the searched text pins the field to the end of its event.
  EXPECT_NE(r.out.find(",\"toolchain_bin\":\"" + pack + "/bin\"}"), std::string::npos) << r.out;
  const std::string bios = psx_test::read_file(rom_unit);
  EXPECT_NE(bios.find("psx_bios_registry[1] = {&TESTBIOS_backend}"), std::string::npos);
  EXPECT_NE(bios.find("\"TESTBIOS-CD\""), std::string::npos) << "the disc-boot image";
  EXPECT_FALSE(psx_test::file_exists(open_unit));
  const std::string game = psx_test::read_file(game_unit);
  // The registry belongs to the BIOS unit. A second definition in the game unit would clash when
  // the two are linked.
  EXPECT_EQ(game.find("psx_bios_registry"), std::string::npos);
  EXPECT_NE(game.find("\"Kelvenmoor\""), std::string::npos);
  EXPECT_NE(game.find("\"psx-runtime\""), std::string::npos);
  EXPECT_NE(game.find("\"KELVENMOOR_BUILD_DIR\""), std::string::npos);

  // Without --bios the other unit is written, with a count of 0, and the ROM unit from the first
  // run has to go. Otherwise both would define the registry.
  r = generate({}, {});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("toolchain_bin"), std::string::npos) << "no pack, no bin";
  EXPECT_NE(psx_test::read_file(open_unit).find("psx_bios_registry_count = 0u"), std::string::npos);
  EXPECT_FALSE(psx_test::file_exists(rom_unit));

  // Both units and the program entry compile together, warnings as errors.
  for (const std::string& unit : {game_unit, open_unit}) {
    const RunResult cc = psx_test::run_process(
        "/usr/bin/cc", {"-std=c99", "-fsyntax-only", "-Wall", "-Wextra", "-Werror", "-I" + psx_test::source_dir(),
                        "-I" + psx_test::source_dir() + "/include", unit});
    EXPECT_EQ(cc.exit_code, 0) << unit << cc.err;
  }

  // A BIOS that is no fixture ROM is refused, and the units stay.
  ASSERT_TRUE(psx_test::write_file(dir.file("bios.bin"), std::string(1024, 'B')));
  r = generate({"--bios", dir.file("bios.bin")}, {});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("\"event\":\"error\""), std::string::npos) << r.out;
  // The refusal comes before the units are touched, so the result of the last good run is still
  // there.
  EXPECT_TRUE(psx_test::file_exists(open_unit));
}

// Runs the script directly under Python, not through the kit's command line. The disc paths follow
// as plain arguments in the order they are to be written.
RunResult update_disc_set(const std::string& toml, const std::vector<std::string>& discs) {
  std::vector<std::string> args{std::string(PSX_KIT_DIR) + "/psxbrenmark/tools/new_project_layout/update_disc_set.py",
                                "--game-toml", toml};
  args.insert(args.end(), discs.begin(), discs.end());
  return psx_test::run_process(PSX_PYTHON, args);
}

TEST(KitUpdateDiscSet, WritesTheDiscsArrayOfTheGameTable) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::string> discs;
    int exit_code;
    std::string after;  // "" : unchanged
  };
  // A table after [game] shows where the array is inserted: appended at the end of the file, it
  // would belong to [runtime].
  const std::string tail = "[runtime]\nbios_hle = true\n";
  // In the second case the old array spans two lines and holds a comment, and it has to vanish up
  // to its closing bracket while name stays. Quotes and backslashes are refused because they would
  // need escaping inside a TOML string.
  const Case cases[] = {
      {"added at the end of [game]", "[game]\nname = \"G\"\n\n" + tail, {"/d/1.cue", "rel/2.cue"}, 0,
       "[game]\nname = \"G\"\ndiscs = [\"/d/1.cue\", \"rel/2.cue\"]\n\n" + tail},
      {"a multi-line array replaced", "[game]\ndiscs = [\"a.cue\", # one\n  \"b.cue\"]\nname = \"G\"\n", {"c.cue", "d.cue"},
       0, "[game]\ndiscs = [\"c.cue\", \"d.cue\"]\nname = \"G\"\n"},
      {"a quote refused", "[game]\n", {"a\".cue", "b.cue"}, 1, ""},
      {"a backslash refused", "[game]\n", {"a\\b.cue", "b.cue"}, 1, ""},
      {"an empty path refused", "[game]\n", {"a.cue", ""}, 1, ""},
      {"no [game] table", "[runtime]\n", {"a.cue", "b.cue"}, 1, ""},
  };
  for (const Case& c : cases) {
    psx_test::TempDir dir;
    const std::string toml = dir.file("game.toml");
    ASSERT_TRUE(psx_test::write_file(toml, c.before));
    const RunResult r = update_disc_set(toml, c.discs);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << r.err;
    // After a refusal the file has to be the same byte for byte, so a failed call leaves no
    // half-written table.
    EXPECT_EQ(psx_test::read_file(toml), c.after.empty() ? c.before : c.after) << c.name;
  }
}

}  // namespace
