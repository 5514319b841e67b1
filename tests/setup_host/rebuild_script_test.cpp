// The deferred rebuild: scheduling it from a setup job, and the script it
// writes run by /bin/sh with a recording interpreter in place of the kit's
// Python and a recording program in place of the rebuilt executable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "launcher/codegen_host_state.h"
#include "launcher/codegen_rebuild_script.h"
#include "platform/process.h"
#include "setup_host/setup_host_fixture.h"
#include "support/test_support.h"

namespace setup_host_test {
namespace {

// Checks the deferred rebuild from two sides: Script executes the generated shell text, and
// Schedule calls host_rebuild_game_ex and inspects what it leaves behind. A Script test changes v_
// and the recording programs first, because the script text is made from v_ at the moment it is
// written. What the run did comes back through files under rec: the interpreter appends a record
// for each call, the executable overwrites its single record, and calls() and started() cut them
// into fields. Schedule tests fill the host's global buffers, call schedule(), then compare the
// returned path, the globals, the error text and the recorded progress.
void make_executable(const std::string& path, const std::string& text) {
  write(path, text);
  chmod(path.c_str(), 0755);
}

// The pid of a process that has ended and been reaped.
long long gone_pid() {
  platform::ChildSpec spec;
  spec.argv = {"/bin/true"};
  const platform::ChildStart s = platform::spawn_child(spec);
  // Until it is reaped, an ended child is a zombie whose pid still answers, and a script waiting
  // on it would go on waiting.
  platform::child_reap(s.pid);
  return s.pid;
}

// Fields must be ended by sep, not just separated: "a;b;" gives {a, b}, while "a;b" gives {a}
// because the unended tail is dropped. Empty fields are kept, so an empty argument still shows up
// in a record.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

// A world for one script: a recording interpreter (its arguments, one
// record a call, fields ended by \x01, then its PATH), a rebuilt executable
// that records where and how it was started, and the script's values.
class Script : public SetupHostTest {
 protected:
  void SetUp() override {
    SetupHostTest::SetUp();
    // Holds characters that the shell or printf treats specially: space, percent, both quotes,
    // dollar, backquote, backslash and a newline. A value that is expanded, split or used as a
    // format somewhere on the way no longer compares equal.
    weird_ = std::string("a b%c'd$e\"f`g\\h\ni");
    mkdirs(at("rec"));
    root_ = at("root " + weird_);
    build_ = root_ + "/build";
    mkdirs(build_);
    // A parent that has already ended lets the script's wait finish at once, so most tests don't
    // have to manage a second process.
    v_.parent_pid = gone_pid();
    v_.python = at("rec/python " + weird_);
    v_.cli = "cli " + weird_;
    v_.root = root_;
    v_.config = "config " + weird_;
    v_.build_dir = build_;
    v_.target = "target " + weird_;
    v_.exe_base = "base " + weird_;
    v_.exe = build_ + "/game";
    v_.title = "Title " + weird_;
    // Writes to v_.python, so it has to follow the assignment of that path. Both commands succeed
    // by default and no files are made.
    kit(0, 0, {});
    // The shell's printf reuses its format for each argument, so folder, display, own path and
    // arguments each become one ended field. The redirection truncates, which leaves the latest
    // start alone in the file.
    make_executable(v_.exe,
                    "#!/bin/sh\n{ printf '%s\\001' \"$PWD\" \"$DISPLAY\" \"$0\" \"$@\"; } > '" + at("rec/started") +
                        "'\n");
  }

  // The interpreter: exits with ensure_rc for ensure-toolchain; for rebuild
  // creates the files (when rebuild_rc is 0) and exits with rebuild_rc.
  void kit(int ensure_rc, int rebuild_rc, const std::vector<std::string>& makes) {
    // The script passes the CLI path as $1, so $2 is the command name. Records are appended to
    // keep the calls in order, and PATH is written after the last \x01 and ended by \x02 alone.
    std::string text = "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\001' \"$a\"; done; printf 'PATH=%s\\002' \"$PATH\"; } >> '" +
                       at("rec/calls") + "'\n";
    // An ensure-toolchain call leaves here, before the lines that create files, so those files can
    // come from the rebuild call alone.
    text += "case \"$2\" in\n  ensure-toolchain) exit " + std::to_string(ensure_rc) + " ;;\nesac\n";
    if (rebuild_rc == 0) {
      for (const std::string& m : makes) text += ": > " + quoted(m) + "\n";
    }
    text += "exit " + std::to_string(rebuild_rc) + "\n";
    make_executable(v_.python, text);
  }
  // Inside single quotes the shell leaves everything but the quote itself alone. Each quote
  // therefore closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
  static std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

  // Writes the script afresh from the current v_ and returns once the shell has ended, so the
  // record files can be read straight after it.
  psx_test::RunResult run(const std::map<std::string, std::string>& env = {}) {
    write(at("rec/script.sh"), rebuild_script_text(v_));
    return psx_test::run_process("/bin/sh", {at("rec/script.sh")}, env);
  }
  // Each call (ended by \x02): its arguments, then "PATH=...".
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : split(read(at("rec/calls")), '\x02')) {
      std::vector<std::string> fields = split(line, '\x01');
      // PATH has no \x01 behind it, so split() has dropped it; it is taken from after the last
      // \x01 instead. A record of "x\x01PATH=/bin" thus yields {x, PATH=/bin}, and back() on a
      // call is its PATH.
      const size_t tail = line.rfind('\x01');
      fields.push_back(line.substr(tail == std::string::npos ? 0 : tail + 1));
      out.push_back(fields);
    }
    return out;
  }
  // Field 0 is the working folder, 1 the display, 2 the path the program was started by, and its
  // arguments follow.
  std::vector<std::string> started() const { return split(read(at("rec/started")), '\x01'); }

  std::string weird_, root_, build_;
  RebuildScriptValues v_;
};

TEST_F(Script, EveryValueReachesTheCommandsByteForByte) {
  v_.gen_marker = root_ + "/generated/marker.c";
  kit(0, 0, {v_.gen_marker});
  // The interpreter creates the marker with a plain redirection, which can't make folders, so the
  // folder has to exist before the run.
  mkdirs(root_ + "/generated");
  const psx_test::RunResult r = run({{"DISPLAY", ":77"}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto c = calls();
  ASSERT_EQ(c.size(), 2u) << read(at("rec/calls"));
  // The last field is compared with itself, which leaves PATH out of this check; the next test
  // compares it properly.
  EXPECT_EQ(c[0], (std::vector<std::string>{v_.cli, "ensure-toolchain", "--project-root", root_, c[0].back()}));
  EXPECT_EQ(c[1], (std::vector<std::string>{v_.cli, "rebuild", "--project-root", root_, "--config", v_.config,
                                            "--build-dir", build_, "--target", v_.target, "--exe-basename",
                                            v_.exe_base, "--no-pgo", "--prune-after", "build-intermediates",
                                            c[1].back()}));
  // Started in the root with --launcher; the X display is the caller's.
  EXPECT_EQ(started(), (std::vector<std::string>{root_, ":77", v_.exe, "--launcher"}));
  // The title contains a newline at index 21 and is 23 characters long. Searching from its length
  // skips that newline and finds the one that ends the heading line.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n', v_.title.size())), v_.title + " - rebuilding");
  EXPECT_NE(r.out.find("Waiting for " + v_.title + " to exit...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Starting " + v_.title + "...\n"), std::string::npos) << r.out;
  const std::string text = rebuild_script_text(v_);
  // An eval would parse the values a second time, and their quoting protects them for one parse.
  EXPECT_EQ(text.find("eval"), std::string::npos);
  EXPECT_NE(text.find("PARENT_PID='" + std::to_string(v_.parent_pid) + "'\n"), std::string::npos);
  EXPECT_EQ(text.find("DISPLAY="), std::string::npos) << "the relaunched launcher needs the X display";
}

TEST_F(Script, PlainAndProfiledBuildsAndTheToolchainPath) {
  // The PATH run_process starts the script with.
  const std::string inherited = psx_test::path_without_desktop_pickers();
  // A disc is set while pgo is still false, so its absence from the script comes from the kind of
  // build and not from an empty value.
  v_.disc = root_ + "/disc " + weird_ + ".cue";
  psx_test::RunResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string text = rebuild_script_text(v_);
  EXPECT_EQ(text.find("DISC='"), std::string::npos) << "a plain rebuild writes no disc";
  EXPECT_EQ(text.find("TC_BIN='"), std::string::npos) << "no pack, no bin";
  EXPECT_EQ(calls()[1].back(), "PATH=" + inherited);

  v_.pgo = true;
  v_.tc_bin = at("tc " + weird_);
  // The interpreter appends, so without this the two earlier calls would stay and the count below
  // would be 4 instead of 2.
  unlink(at("rec/calls").c_str());
  // The environment offers a TC_BIN of its own; the script's assignment has to win over it.
  r = run({{"TC_BIN", "/from/the/environment"}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  text = rebuild_script_text(v_);
  EXPECT_NE(text.find("DISC='"), std::string::npos);
  const auto c = calls();
  ASSERT_EQ(c.size(), 2u);
  // The profiled build passes the disc, --force-pgo and --pgo-video where the plain one passes
  // --no-pgo and --prune-after.
  EXPECT_EQ(c[1], (std::vector<std::string>{v_.cli, "rebuild", "--project-root", root_, "--config", v_.config,
                                            "--build-dir", build_, "--target", v_.target, "--exe-basename",
                                            v_.exe_base, "--disc", v_.disc, "--force-pgo", "--pgo-video",
                                            c[1].back()}));
  EXPECT_EQ(c[0].back(), "PATH=" + v_.tc_bin + ":" + inherited) << "the pack's bin comes first";
  EXPECT_EQ(r.out.substr(0, r.out.find('\n', v_.title.size())), v_.title + " - PGO optimize");

  // An optional value never comes from the environment.
  v_.tc_bin.clear();
  unlink(at("rec/calls").c_str());
  // With tc_bin and gen_marker both empty, a script that left them unset would inherit these two.
  // The foreign TC_BIN would show in PATH, and the missing marker would end the run with status 1.
  r = run({{"TC_BIN", "/from/the/environment"}, {"GEN_MARKER", "/no/such/marker"}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(calls()[0].back(), "PATH=" + inherited);
}

TEST_F(Script, ThePublishedNameCountsOnlyAsAPlainFileInTheBuildFolder) {
  // The file name includes the target, so it too carries the quote, the newline and the other
  // special characters.
  const std::string published = build_ + "/psxbrenmark_exe_name-" + v_.target + ".txt";
  // The copies record exactly as the original does, and the recorded $0 then tells which of them
  // was started.
  make_executable(build_ + "/Named", read(v_.exe));
  mkdirs(build_ + "/sub");
  // This file exists and can be run, so the "sub/Named" case is turned down for its slash and not
  // because nothing is there.
  make_executable(build_ + "/sub/Named", read(v_.exe));
  struct Case {
    const char* name;
    const char* content;  // null: no file
    // The full path expected in field 2: the named file when the name is accepted, otherwise
    // v_.exe.
    std::string started;
  };
  const Case cases[] = {
      {"no file", nullptr, v_.exe},
      {"good", "Named\n", build_ + "/Named"},
      {"good with CRLF", "Named\r\n", build_ + "/Named"},
      {"good without line feed", "Named", build_ + "/Named"},
      {"missing", "Nothing\n", v_.exe},
      {"with a slash", "sub/Named\n", v_.exe},
      {"dot dot", "..\n", v_.exe},
      {"empty", "\n", v_.exe},
  };
  for (const Case& c : cases) {
    unlink(published.c_str());
    // A record left by the previous case would otherwise pass for a start in this one.
    unlink(at("rec/started").c_str());
    if (c.content) write(published, c.content);
    const psx_test::RunResult r = run();
    EXPECT_EQ(r.exit_code, 0) << c.name << r.out << r.err;
    const auto s = started();
    ASSERT_GE(s.size(), 3u) << c.name;
    EXPECT_EQ(s[2], c.started) << c.name;
  }
}

TEST_F(Script, FailuresEndWithStatusOneAndTheirLines) {
  struct Case {
    const char* name;
    // Exit codes the interpreter gives for its two commands. A rebuild code of 2 still has to come
    // out of the script as 1.
    int ensure_rc, rebuild_rc;
    // Whether the rebuild creates the marker, and whether the executable exists.
    bool marker, exe;
    // Text the output must end with; progress lines printed before it are not compared.
    std::string lines;
  };
  const std::string marker = root_ + "/generated/marker.c";
  // Each case breaks one step and leaves the others able to succeed. In the build case the failing
  // interpreter makes no marker either, so the expected message also shows that the exit code is
  // judged before the marker.
  const Case cases[] = {
      {"toolchain", 1, 0, true, true,
       "\nToolchain missing. Download cmake-clang-v1 or set\nVORNIK_TOOLCHAIN_DIR / pass --toolchain-zip on rebuild.\n"},
      {"build", 0, 2, true, true, "\nBuild failed. Fix the errors above, then rebuild manually.\n"},
      {"marker", 0, 0, false, true,
       "\nBuild finished but the generated game code is missing:\n  " + marker +
           "\nLaunching now would reopen setup in a loop. Please report\nthis to the port maintainer: the boot-EXE "
           "name in\ngame.toml disagrees with GEN_MARKER in CMakeLists.txt.\n"},
      {"executable", 0, 0, true, false, "\nBuild finished but the game executable is missing:\n  " + v_.exe + "\n"},
  };
  v_.gen_marker = marker;
  for (const Case& c : cases) {
    std::vector<std::string> makes;
    if (c.marker) makes.push_back(marker);
    // Marker and executable are removed first so that each case starts without the files of the
    // one before.
    unlink(marker.c_str());
    unlink(v_.exe.c_str());
    unlink(at("rec/started").c_str());
    mkdirs(root_ + "/generated");
    kit(c.ensure_rc, c.rebuild_rc, makes);
    if (c.exe) make_executable(v_.exe, "#!/bin/sh\n: > '" + at("rec/started") + "'\n");
    const psx_test::RunResult r = run();
    EXPECT_EQ(r.exit_code, 1) << c.name;
    // Sizes are unsigned, so for output shorter than the expected lines the subtraction below
    // would wrap and substr would throw.
    ASSERT_GE(r.out.size(), c.lines.size()) << c.name << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - c.lines.size()), c.lines) << c.name;
    // No failure may go on to start the game, even in the cases where the executable is there.
    EXPECT_FALSE(exists(at("rec/started"))) << c.name;
  }
}

TEST_F(Script, TheKitRunsOnlyOnceTheParentHasEnded) {
  platform::ChildSpec sleeper;
  sleeper.argv = {"/bin/sleep", "2"};
  const platform::ChildStart s = platform::spawn_child(sleeper);
  ASSERT_GT(s.pid, 0);
  v_.parent_pid = s.pid;
  // run() would block until the script ended, and the parent has to be watched meanwhile, so the
  // script is written and spawned by hand.
  write(at("rec/script.sh"), rebuild_script_text(v_));
  platform::ChildSpec script;
  script.argv = {"/bin/sh", at("rec/script.sh")};
  script.stdout_fd = platform::kChildNull;
  const platform::ChildStart sh = platform::spawn_child(script);
  ASSERT_GT(sh.pid, 0);
  // While the parent lives the kit has not started (a zombie would still
  // answer, so the parent is reaped as it ends).
  for (;;) {
    // Sampled before the wait. If the wait then says the parent is still running, the call
    // certainly came too early; sampling afterwards could blame a call made just after the parent
    // ended.
    const bool called = exists(at("rec/calls"));
    if (platform::child_wait(s.pid, 20, nullptr)) break;
    EXPECT_FALSE(called) << "the kit ran while the parent lived";
  }
  // Reaping frees the pid, which is what lets the waiting script go on to the interpreter.
  platform::child_reap(s.pid);
  int status = -1;
  // The limit of 30 s turns a script that never stops waiting into a failure instead of a hung
  // test run.
  ASSERT_TRUE(platform::child_wait(sh.pid, 30000, &status));
  platform::child_reap(sh.pid);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(calls().size(), 2u);
}

// Scheduling from a setup job.
class Schedule : public SetupHostTest {
 protected:
  void SetUp() override {
    SetupHostTest::SetUp();
    use_project(at("proj"));
    std::strcpy(g_cli_path, (at("proj") + "/psxbrenmark/psxbrenmark_cli.py").c_str());
    std::strcpy(g_game_toml, (at("proj") + "/game.toml").c_str());
    std::strcpy(g_build_dir, at("proj/build").c_str());
    std::strcpy(g_exe_path, at("proj/build/Kelvenmoor").c_str());
    std::strcpy(g_display, "Kelvenmoor");
    std::strcpy(g_cmake_target, "psx-runtime");
    std::strcpy(g_exe_basename, "Kelvenmoor");
    g_ready = 1;
    make_pack_dir(at("pack"));
    host_env_set("VORNIK_TOOLCHAIN_DIR", at("pack"));
    // An empty file is enough for the interpreter, since these tests read the script and don't run
    // it.
    write(at("py/python3"), "");
    host_env_set("VORNIK_PYTHON", at("py/python3"));
    write(at("disc.cue"), "FILE");
  }
  // Results of an earlier call are cleared first, so an old path, message or progress entry can't
  // satisfy a later check. out_size can be made smaller than the buffer to test the length limit.
  int schedule(const char* disc, int pgo, size_t out_size = 512) {
    out_[0] = err_[0] = 0;
    calls_.clear();
    return host_rebuild_game_ex(disc, pgo, out_, out_size, err_, sizeof err_, record, this);
  }
  // Static so that it fits a plain function pointer; the fixture comes back through user. Null
  // text is stored as an empty string, because building a std::string from null is undefined.
  static void record(void* user, float fraction, const char* text) {
    static_cast<Schedule*>(user)->calls_.emplace_back(fraction, text ? text : "");
  }
  char out_[512], err_[256];
  std::vector<std::pair<float, std::string>> calls_;
};

TEST_F(Schedule, WritesTheScriptIntoTheBuildFolder) {
  ASSERT_EQ(schedule(at("disc.cue").c_str(), 0), 1) << err_;
  const std::string script = at("proj/build/brenmark_deferred_rebuild.sh");
  EXPECT_EQ(std::string(out_), script);
  EXPECT_EQ(std::string(g_helper_path), script);
  EXPECT_EQ(g_relaunch_is_helper, 1);
  const std::string text = read(script);
  // The process that schedules the rebuild is the one the script has to wait for.
  EXPECT_NE(text.find("PARENT_PID='" + std::to_string(getpid()) + "'\n"), std::string::npos);
  EXPECT_NE(text.find("GEN_MARKER='" + at("proj") + "/generated/SLUS_099.31_dispatch.c'\n"), std::string::npos);
  EXPECT_NE(text.find("TC_BIN='" + at("pack") + "/bin'\n"), std::string::npos);
  EXPECT_NE(text.find("TITLE='Kelvenmoor'\n"), std::string::npos);
  // A disc was passed, but a plain build leaves it out of the script.
  EXPECT_EQ(text.find("DISC='"), std::string::npos);
  // Guards the index size() - 2, which would wrap with fewer than two entries.
  ASSERT_GE(calls_.size(), 2u);
  EXPECT_EQ(calls_[calls_.size() - 2], std::make_pair(0.4f, std::string("Scheduling rebuild after exit\xE2\x80\xA6")));
  EXPECT_EQ(calls_.back(), std::make_pair(1.0f, std::string("Exiting so the rebuild can run safely\xE2\x80\xA6")));
}

TEST_F(Schedule, APlantedLinkInTheScriptsPlaceIsReplacedNotItsTarget) {
  write(at("mine/run.sh"), "echo mine\n");
  mkdirs(at("proj/build"));
  const std::string script = at("proj/build/brenmark_deferred_rebuild.sh");
  std::filesystem::create_symlink(at("mine/run.sh"), script);
  ASSERT_EQ(schedule(at("disc.cue").c_str(), 0), 1) << err_;
  // Writing through the link would have changed this file.
  EXPECT_EQ(read(at("mine/run.sh")), "echo mine\n");
  EXPECT_FALSE(is_link(script));
  EXPECT_NE(read(script).find("PARENT_PID='"), std::string::npos);
}

TEST_F(Schedule, AProfiledBuildNeedsSourcesAndADisc) {
  // The disc is valid here, so the refusal comes from the generated sources alone.
  EXPECT_EQ(schedule(at("disc.cue").c_str(), 1), 0);
  EXPECT_STREQ(err_, "Generated game C is missing \xE2\x80\x94 finish Generate & rebuild in the setup wizard first.");
  // Empty files are enough: the sources count as present by existing.
  write(at("proj/generated/SLUS_099.31_dispatch.c"), "");
  write(at("proj/psxbrenmark/generated/OpenBIOS_dispatch.c"), "");
  // The cast gives the braced list one element type; a bare nullptr next to string literals would
  // not compile.
  for (const char* disc : {static_cast<const char*>(nullptr), "", "/no/such.cue"}) {
    EXPECT_EQ(schedule(disc, 1), 0);
    EXPECT_STREQ(err_, "Select a playable disc image before optimizing FMV.");
  }
  // The path exists but is a folder, which doesn't count as a disc image.
  mkdirs(at("a-folder.cue"));
  EXPECT_EQ(schedule(at("a-folder.cue").c_str(), 1), 0);
  ASSERT_EQ(schedule(at("disc.cue").c_str(), 1), 1) << err_;
  EXPECT_NE(read(out_).find("DISC='" + at("disc.cue") + "'\n"), std::string::npos);
  EXPECT_EQ(calls_.back(), std::make_pair(1.0f, std::string("Exiting so PGO train + rebuild can run\xE2\x80\xA6")));
}

TEST_F(Schedule, Failures) {
  g_ready = 0;
  EXPECT_EQ(schedule("", 0), 0);
  EXPECT_STREQ(err_, "CMake build environment is not available.");
  g_ready = 1;
  g_build_dir[0] = 0;
  EXPECT_EQ(schedule("", 0), 0);
  EXPECT_STREQ(err_, "CMake build environment is not available.");

  // A path cut to the job's output would name another file.
  std::strcpy(g_build_dir, at("proj/build").c_str());
  // The last 1 is for the terminating null. A build path of 20 characters plus the 29 of the file
  // name needs 50 bytes: 49 are refused and 50 are accepted.
  const size_t needed = std::strlen(g_build_dir) + std::strlen("/brenmark_deferred_rebuild.sh") + 1;
  EXPECT_EQ(schedule("", 0, needed - 1), 0);
  EXPECT_STREQ(err_, "Failed to form helper path.");
  EXPECT_EQ(g_relaunch_is_helper, 0);
  EXPECT_EQ(schedule("", 0, needed), 1) << err_;
  EXPECT_EQ(g_relaunch_is_helper, 1);

  // A plain file stands where a parent folder is needed, so the build folder can't be created.
  write(at("proj/file"), "");
  std::strcpy(g_build_dir, at("proj/file/build").c_str());
  EXPECT_EQ(schedule("", 0), 0);
  EXPECT_EQ(std::string(err_), "Failed to create build dir: " + at("proj/file/build"));
  EXPECT_EQ(g_relaunch_is_helper, 0) << "cleared by every scheduling";

  std::strcpy(g_build_dir, at("proj/build2").c_str());
  mkdirs(at("proj/build2/brenmark_deferred_rebuild.sh"));  // a folder in its place
  EXPECT_EQ(schedule("", 0), 0);
  EXPECT_EQ(std::string(err_), "Failed to write rebuild helper: " + at("proj/build2/brenmark_deferred_rebuild.sh"));

}

}  // namespace
}  // namespace setup_host_test
