// The relaunch after the launcher left, run in child processes since it ends
// the process: the sidecars it re-writes and the detached process it starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "launcher/codegen_host.h"
#include "launcher/codegen_host_state.h"
#include "launcher/codegen_relaunch.h"
#include "setup_host/setup_host_fixture.h"

namespace setup_host_test {
namespace {

// Runs the relaunch functions inside EXPECT_EXIT, because they end the process they are called in.
// Globals, environment and files are prepared in the test process, and the forked child inherits
// them. Changes the child makes to its own memory are lost, so results are judged by its exit
// status, its stderr and the files that it or the process it starts leaves behind. A detached
// process can finish later than the child, and wait_for() bridges that gap by polling for its
// output file.
class Relaunch : public SetupHostTest {
 protected:
  void SetUp() override {
    SetupHostTest::SetUp();
    root_ = at("proj");
    use_project(root_);
    // The folder has to exist before a test writes a script, an executable or a log into it.
    mkdirs(root_ + "/build");
    std::strcpy(g_build_dir, (root_ + "/build").c_str());
    std::strcpy(g_exe_path, (root_ + "/build/Kelvenmoor").c_str());
    std::strcpy(g_exe_basename, "Kelvenmoor");
  }
  static void make_executable(const std::string& path, const std::string& text) {
    write(path, text);
    chmod(path.c_str(), 0755);
  }
  // Waits up to 20 s for a file a detached process writes.
  static std::string wait_for(const std::string& path) {
    // 2000 rounds of 10 ms make the 20 s; the loop ends early once the file appears.
    for (int i = 0; i < 2000 && !exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A shell creates the file when it opens the redirection, before any text is written. The
    // short extra wait keeps the read from seeing it still empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return read(path);
  }
  std::string root_;
};

TEST_F(Relaunch, WithoutAPathTheProcessEndsWithStatusOne) {
  // No helper path has been set, so the function has nothing to start and must say so on stderr.
  EXPECT_EXIT(psxbrenmark_codegen_host_relaunch_or_exit("disc.cue"), ::testing::ExitedWithCode(1),
              "^psxbrenmark-codegen: relaunch requested but no path\n$");
  EXPECT_EXIT(codegen_relaunch_path("", nullptr), ::testing::ExitedWithCode(1),
              "psxbrenmark-codegen: process start failed\n");
}

TEST_F(Relaunch, TheScriptRunsDetachedAndOutlivesTheProcess) {
  const std::string script = root_ + "/build/brenmark_deferred_rebuild.sh";
  const std::string record = at("helper.txt");
  // Ends after this process; records its pid and session, whether a stray
  // descriptor of the parent reached it, where it runs and the test script.
  write(script, "sleep 3\nread -r _ _ _ _ _ sid _ < /proc/$$/stat\n"
                "if [ -e /proc/$$/fd/50 ]; then fd=open; else fd=closed; fi\n"
                "printf 'to the log\\n'\nprintf 'error line\\n' >&2\n"
                "printf '%s\\n' \"$$ $sid $fd $PWD $LNG_SCRIPT\" > '" + record + "'\n");
  // Earlier content shows whether the log is appended to or truncated.
  write(root_ + "/build/brenmark_deferred_rebuild.log", "earlier\n");
  // Old lines in all three places, so that each file is seen to be rewritten and not merely
  // present.
  for (const std::string& f : {root_ + "/bios.cfg", work() + "/bios.cfg", root_ + "/build/bios.cfg"}) write(f, "x\n");
  g_relaunch_is_helper = 1;
  g_wizard_bios_explicit = 1;  // the built-in open BIOS
  // Set under the _NEXT name here; the started script must see the value as LNG_SCRIPT.
  host_env_set("LNG_SCRIPT_NEXT", at("next.lng"));
  EXPECT_EXIT(
      {
        const int stray = open("/dev/null", O_RDONLY);  // not close-on-exec
        dup2(stray, 50);
        codegen_relaunch_path(script.c_str(), "/discs/Disc 1.cue");
      },
      ::testing::ExitedWithCode(0), "psxbrenmark-codegen: starting deferred rebuild helper\n");
  // The script sleeps 3 s before writing, so a record already present here would mean the relaunch
  // had waited for it.
  EXPECT_FALSE(exists(record)) << "still sleeping when the process ended";
  const std::string line = wait_for(record);
  ASSERT_FALSE(line.empty());
  char pid[32], sid[32], fd[16], pwd[2048], next[2048];
  // Each width is one less than its buffer, leaving room for the terminating null. %s stops at
  // white space, so the two paths must not contain any.
  ASSERT_EQ(std::sscanf(line.c_str(), "%31s %31s %15s %2047s %2047s", pid, sid, fd, pwd, next), 5) << line;
  // The script reads its session id as the sixth field of its stat file. A process whose pid
  // equals its session id is the leader of that session.
  EXPECT_STREQ(pid, sid) << "leads a session of its own";
  EXPECT_STREQ(fd, "closed");
  EXPECT_EQ(std::string(pwd), root_);
  EXPECT_EQ(std::string(next), at("next.lng"));
  // The old line is still first, and both stdout and stderr of the script follow it.
  EXPECT_EQ(read(root_ + "/build/brenmark_deferred_rebuild.log"), "earlier\nto the log\nerror line\n");
  for (const std::string& f : {root_ + "/disc.cfg", work() + "/disc.cfg", root_ + "/build/disc.cfg"}) {
    EXPECT_EQ(read(f), "/discs/Disc 1.cue\n") << f;
  }
  for (const std::string& f : {root_ + "/bios.cfg", work() + "/bios.cfg", root_ + "/build/bios.cfg"}) {
    EXPECT_EQ(read(f), "\n") << f;  // the open BIOS chosen: an empty line
  }
}

// The build folder may hold anything at the names the relaunch writes: a
// FIFO or a link at the log is refused and said to be, the helper starts at
// once with this process's output, and nothing outside the folder is
// written; the sidecars replace whatever stands at their names.
TEST_F(Relaunch, WhatIsPlantedAtTheLogIsRefusedAndTheHelperStillRuns) {
  const std::string script = root_ + "/build/brenmark_deferred_rebuild.sh";
  const std::string log = root_ + "/build/brenmark_deferred_rebuild.log";
  const std::string record = at("helper.txt");
  write(script, "printf 'ran\\n' > '" + record + "'\nprintf 'output\\n'\n");
  // Must stay unchanged throughout: one case links the log to it, and every round links a disc.cfg
  // to it.
  write(at("outside.txt"), "the user's\n");
  struct Case {
    const char* name;
    // True plants a FIFO at the log; false plants a link to link_to instead.
    bool fifo;
    std::string link_to;
  } const cases[] = {
      {"a FIFO", true, ""},
      {"a link to a file", false, at("outside.txt")},
      {"a dangling link", false, at("made-outside.txt")},
  };
  g_relaunch_is_helper = 1;
  for (const Case& c : cases) {
    // Clears the previous round. remove() deletes a link itself and not what it points to, and a
    // name that doesn't exist is no error.
    for (const std::string& f : {log, record, root_ + "/disc.cfg", root_ + "/build/disc.cfg"}) std::filesystem::remove(f);
    if (c.fifo) {
      ASSERT_EQ(mkfifo(log.c_str(), 0644), 0);
    } else {
      std::filesystem::create_symlink(c.link_to, log);
    }
    // Opening a FIFO for writing blocks while nobody reads it, so a sidecar written in place would
    // hang here.
    ASSERT_EQ(mkfifo((root_ + "/disc.cfg").c_str(), 0644), 0);
    std::filesystem::create_symlink(at("outside.txt"), root_ + "/build/disc.cfg");
    EXPECT_EXIT(
        {
          alarm(10);  // a wait on the FIFO ends the child
          codegen_relaunch_path(script.c_str(), "/discs/d.cue");
        },
        ::testing::ExitedWithCode(0), "not logging the rebuild to " + log + ": not a regular file\n")
        << c.name;
    EXPECT_EQ(wait_for(record), "ran\n") << c.name;
    EXPECT_EQ(read(at("outside.txt")), "the user's\n") << c.name;
    // Opening the dangling link with permission to create would have made this file.
    EXPECT_FALSE(exists(at("made-outside.txt"))) << c.name;
    for (const std::string& f : {root_ + "/disc.cfg", root_ + "/build/disc.cfg"}) {
      struct stat st;
      // lstat looks at the name itself. With stat, a link still in place would pass as the regular
      // file it points to.
      ASSERT_EQ(lstat(f.c_str(), &st), 0) << f;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << f;
      EXPECT_EQ(read(f), "/discs/d.cue\n") << f;
    }
  }
}

// A build folder the user made a link on purpose is a layout, not a plant.
TEST_F(Relaunch, ABuildFolderThatIsALinkIsFollowed) {
  // SetUp made a real folder here, and a link can't be created over an existing name.
  std::filesystem::remove_all(root_ + "/build");
  mkdirs(at("elsewhere/build"));
  std::filesystem::create_directory_symlink(at("elsewhere/build"), root_ + "/build");
  const std::string script = root_ + "/build/brenmark_deferred_rebuild.sh";
  write(script, "printf 'to the log\\n'\n");
  g_relaunch_is_helper = 1;
  EXPECT_EXIT(codegen_relaunch_path(script.c_str(), nullptr), ::testing::ExitedWithCode(0), "");
  // Reading through the real folder shows that the log went where the link leads; a link in the
  // folder's path is followed, unlike one at the log's own name.
  EXPECT_EQ(wait_for(at("elsewhere/build/brenmark_deferred_rebuild.log")), "to the log\n");
}

TEST_F(Relaunch, TheExecutableStartsInLauncherModeInTheRoot) {
  const std::string exe = root_ + "/build/Kelvenmoor";
  const std::string record = at("exe.txt");
  // Prints the working folder and then one argument a line, so an extra or missing argument
  // changes the text.
  make_executable(exe, "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > '" + record + "'\n");
  write(at("bios/chosen.bin"), "B");
  // A BIOS picked in the wizard; its path must reach all three bios.cfg files.
  std::strcpy(g_wizard_bios, at("bios/chosen.bin").c_str());
  EXPECT_EXIT(codegen_relaunch_path(exe.c_str(), ""), ::testing::ExitedWithCode(0),
              "psxbrenmark-codegen: relaunching " + exe + "\n");
  EXPECT_EQ(wait_for(record), root_ + "\n--launcher\n");
  for (const std::string& f : {root_ + "/bios.cfg", work() + "/bios.cfg", root_ + "/build/bios.cfg"}) {
    EXPECT_EQ(read(f), at("bios/chosen.bin") + "\n") << f;
  }
  EXPECT_FALSE(exists(root_ + "/disc.cfg")) << "no disc, no disc.cfg";
}

TEST_F(Relaunch, ARememberedBiosIsWrittenAgain) {
  const std::string exe = root_ + "/build/Kelvenmoor";
  make_executable(exe, "#!/bin/sh\n");
  write(at("bios/kept.bin"), "B");
  struct Case {
    const char* name;
    // The lines put into the working folder's and the root's bios.cfg, then the path expected
    // afterwards; an empty expect means none is written to the build folder.
    std::string work_line, root_line, expect;
  };
  // The working folder's line comes first. Two spaces count as empty and let the root's line be
  // used, but a line naming a missing file ends the search, even though the root's line in that
  // case is good.
  const Case cases[] = {
      {"the working folder's", at("bios/kept.bin"), "/none", at("bios/kept.bin")},
      {"the root's when the working folder's is empty", "  ", at("bios/kept.bin"), at("bios/kept.bin")},
      {"a line naming no file", "/no/such.bin", at("bios/kept.bin"), ""},
  };
  for (const Case& c : cases) {
    // Both files are set again each round because the relaunch before may have rewritten them.
    write(work() + "/bios.cfg", c.work_line + "\n");
    write(root_ + "/bios.cfg", c.root_line + "\n");
    // With the old copy gone, a bios.cfg in the build folder can only come from this round.
    std::filesystem::remove(root_ + "/build/bios.cfg");
    EXPECT_EXIT(codegen_relaunch_path(exe.c_str(), nullptr), ::testing::ExitedWithCode(0), "") << c.name;
    if (c.expect.empty()) {
      EXPECT_FALSE(exists(root_ + "/build/bios.cfg")) << c.name;
    } else {
      EXPECT_EQ(read(root_ + "/build/bios.cfg"), c.expect + "\n") << c.name;
      EXPECT_EQ(read(root_ + "/bios.cfg"), c.expect + "\n") << c.name;
    }
  }
}

// The announcement is printed before the start is tried, so both lines appear, and the failed
// start has to reach the caller as status 1.
TEST_F(Relaunch, AProgramThatCannotStartEndsWithStatusOne) {
  EXPECT_EXIT(codegen_relaunch_path(at("missing").c_str(), nullptr), ::testing::ExitedWithCode(1),
              "psxbrenmark-codegen: relaunching " + at("missing") + "\npsxbrenmark-codegen: process start failed\n");
}

}  // namespace
}  // namespace setup_host_test
