// The kit's commands run as child processes through the kit's scripts:
// generate's progress protocol and exit codes, ensure-toolchain and rebuild.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using psx_test::RunResult;
using psx_test::TempDir;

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

RunResult kit(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> all{std::string(PSX_KIT_DIR) + "/psxbrenmark/psxbrenmark_cli.py"};
  all.insert(all.end(), args.begin(), args.end());
  return psx_test::run_process(PSX_PYTHON, all, env);
}

// A project root with game.toml and an ISO9660 disc (xorriso) whose
// SYSTEM.CNF boots `boot`; the canonical guest EXE is on it as PSXDEMO.EXE.
class Project {
 public:
  explicit Project(const std::string& boot) {
    const std::string vol = dir_.file("vol");
    psx_test::run_process("/bin/mkdir", {"-p", vol});
    EXPECT_TRUE(psx_test::write_file(vol + "/SYSTEM.CNF", "BOOT = cdrom:\\" + boot + ";1\r\nTCB = 4\r\n"));
    EXPECT_TRUE(psx_test::write_file(vol + "/PSXDEMO.EXE", psx_test::read_file(PSX_GUEST_EXE)));
    const RunResult iso =
        psx_test::run_process("/usr/bin/xorriso", {"-as", "mkisofs", "-quiet", "-o", disc(), "-V", "PSXDEMO", vol});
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
    ASSERT_EQ(l.rfind("{\"event\":\"", 0), 0u) << "not a protocol line: " << l;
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
  EXPECT_NE(text.find("void func_80010000(CPUState* ctx)"), std::string::npos);
  EXPECT_NE(text.find("\"generated/SLUS_099.31_dispatch.c\""), std::string::npos) << "kCodegenConfig";
  const RunResult cc = psx_test::run_process(
      "/usr/bin/cc", {"-std=c99", "-fsyntax-only", "-Wall", "-Wextra", "-Werror", "-I" + psx_test::source_dir(),
                      "-I" + psx_test::source_dir() + "/include", unit});
  EXPECT_EQ(cc.exit_code, 0) << cc.err;
}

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
  for (const char* marker : {"../escape.c", "a\\b.c"}) {
    const RunResult r = p.generate(marker);
    EXPECT_NE(r.exit_code, 0) << marker;
    EXPECT_NE(r.out.find("\"event\":\"error\""), std::string::npos) << r.out;
  }
  EXPECT_FALSE(psx_test::file_exists(p.root() + "/escape.c"));
}

TEST(KitEnsureToolchain, AnswersWhetherCmakeAndACompilerAreOnPath) {
  TempDir dir;
  EXPECT_EQ(kit({"ensure-toolchain", "--project-root", dir.path()}).exit_code, 0);
  // The interpreter itself, for a PATH that holds nothing.
  const RunResult where = psx_test::run_process(PSX_PYTHON, {"-c", "import sys; print(sys.executable)"});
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
  ASSERT_TRUE(psx_test::write_file(src + "/CMakeLists.txt",
                                   "cmake_minimum_required(VERSION 3.25)\nproject(t NONE)\n"
                                   "add_custom_target(game COMMAND ${CMAKE_COMMAND} -E touch built)\n"));
  ASSERT_EQ(psx_test::run_process(PSX_CMAKE, {"-S", src, "-B", build}).exit_code, 0);

  const RunResult plain = kit({"rebuild", "--project-root", src, "--config", src + "/game.toml", "--build-dir", build,
                               "--target", "game", "--exe-basename", "game", "--no-pgo", "--prune-after",
                               "build-intermediates"});
  EXPECT_EQ(plain.exit_code, 0) << plain.out << plain.err;
  EXPECT_TRUE(psx_test::file_exists(build + "/built"));

  const RunResult pgo = kit({"rebuild", "--project-root", src, "--config", src + "/game.toml", "--build-dir", build,
                             "--target", "game", "--exe-basename", "game", "--disc", "disc.cue", "--force-pgo",
                             "--pgo-video"});
  EXPECT_EQ(pgo.exit_code, 0) << pgo.err;
  EXPECT_NE(pgo.out.find("building plainly"), std::string::npos) << pgo.out;

  EXPECT_NE(kit({"rebuild", "--build-dir", build, "--target", "nothing"}).exit_code, 0);
}

}  // namespace
