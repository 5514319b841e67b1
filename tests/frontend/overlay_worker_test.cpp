// The overlay worker: where captures go (variables, environment files and
// their search), the compile command it builds and its quoting, the backend
// and command choice, and the names it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontend/overlay_worker.h"
#include "runtime/overlay/autocompile.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/overlay/overlay_loader.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using PSXBrenmarkV4::OverlayWorker;
using PSXBrenmarkV4::OverlayWorkerInputs;

namespace {

// Runs the overlay worker against a temporary tree with an install folder and a separate project
// folder, and checks what it prints, what it configures and what it throws. The inputs are filled
// in first, start hands them to the worker, and join waits for it and, when asked, passes its
// exception on. Capture paths and compile commands are also checked directly, without a worker.
// Much of the outcome lives in process-wide state, namely environment variables, the loader and
// the autocompile settings.
class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A capture variable inherited from the calling shell would win over every environment file
    // and over the default path.
    unsetenv("PSX_OVERLAY_CAPTURES");
    unsetenv("PSX_OVERLAY_CAPTURE_ROOT");
    // The executable sits two folders down, so a file in install is above it, while the project is
    // a sibling and not on that way up.
    exe_ = fs::path(dir_.path()) / "install" / "bin";
    project_ = fs::path(dir_.path()) / "project";
    fs::create_directories(exe_);
    fs::create_directories(project_);
    // Environment files are refused when their folder is writable by others, so the top folder
    // gets a known mode.
    chmod(dir_.path().c_str(), 0755);
  }

  fs::path capture_path() {
    return PSXBrenmarkV4::resolve_overlay_capture_path(project_, exe_, "GAME");
  }

  OverlayWorkerInputs inputs() const {
    // Only the fields that every test needs are set; a test adds the backend, command or blocklist
    // it is about.
    OverlayWorkerInputs in;
    in.exe_dir = exe_;
    in.project_root = project_;
    in.game_id = "GAME";
    return in;
  }

  // Runs the worker as main does; its standard output.
  std::string run_worker(const OverlayWorkerInputs& in) {
    testing::internal::CaptureStdout();
    OverlayWorker worker;
    worker.start(in);
    // The join comes before the captured text is taken, so that everything the worker prints is in
    // it. With true, an exception from the worker comes out here and fails the test.
    worker.join(true);
    return testing::internal::GetCapturedStdout();
  }

  psx_test::TempDir dir_;
  fs::path exe_;
  fs::path project_;
};

TEST_F(WorkerTest, DefaultCapturePathBesideTheExecutable) {
  // The default file lies directly in the executable's folder, without the game id folder that a
  // capture root adds.
  EXPECT_EQ(capture_path(), exe_ / "overlay_captures.json");
  OverlayWorkerInputs in = inputs();
  // History adds a second file beside the store, named with .addendum.jsonl in place of .json.
  in.capture_history = true;
  const std::string out = run_worker(in);
  EXPECT_NE(out.find("psxbrenmark: additive overlay capture store = " + (exe_ / "overlay_captures.json").string() +
                     " (+ .d history)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("psxbrenmark: durable overlay capture history enabled (" +
                     (exe_ / "overlay_captures.addendum.jsonl").string() + ")\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(g_overlay_loader_active, 1);
}

TEST_F(WorkerTest, EnvironmentFiles) {
  // A null captures_env means that the variable is unset. The files are written into the project
  // folder.
  struct Case {
    const char* name;
    std::vector<std::pair<fs::path, std::string>> files;
    const char* captures_env;
    fs::path expect;
  };
  const fs::path abs = fs::path(dir_.path()) / "abs" / "c.json";
  // PSX_OVERLAY_CAPTURE_ROOT names a folder that gets GAME/overlay_captures.json added, while
  // PSX_OVERLAY_CAPTURES names the file itself. In the project folder .psxbrenmark.env is looked
  // at before .env, and keys from the two are not merged: with "first" in one and second.json in
  // the other, the result is under first. A relative name in the variable joins the project
  // folder.
  const Case cases[] = {
      {"root in single quotes in the project's .env",
       {{".env", "PSX_OVERLAY_CAPTURE_ROOT = 'caps'\n"}}, nullptr, project_ / "caps" / "GAME" / "overlay_captures.json"},
      {"a relative capture file joins the file's folder",
       {{".psxbrenmark.env", "# note\nnot a pair\nPSX_OVERLAY_CAPTURES=\"x/y.json\"\n"}}, nullptr,
       project_ / "x" / "y.json"},
      {"an absolute capture file is taken as is", {{".env", "PSX_OVERLAY_CAPTURES=" + abs.string() + "\n"}},
       nullptr, abs},
      {"the first file setting a key ends the search",
       {{".psxbrenmark.env", "PSX_OVERLAY_CAPTURE_ROOT=first\n"}, {".env", "PSX_OVERLAY_CAPTURES=second.json\n"}},
       nullptr, project_ / "first" / "GAME" / "overlay_captures.json"},
      {"a later line replaces an earlier one", {{".env", "PSX_OVERLAY_CAPTURES=a.json\nPSX_OVERLAY_CAPTURES=b.json\n"}},
       nullptr, project_ / "b.json"},
      {"other keys are not taken", {{".env", "PSX_OTHER=z\n"}}, nullptr, exe_ / "overlay_captures.json"},
      {"a set variable skips every file", {{".env", "PSX_OVERLAY_CAPTURE_ROOT=caps\n"}}, "env.json",
       project_ / "env.json"},
  };
  for (const Case& c : cases) {
    // Files of the case before must go, since a leftover .psxbrenmark.env would end the search
    // before .env is reached.
    for (const char* f : {".env", ".psxbrenmark.env"}) fs::remove(project_ / f);
    for (const auto& f : c.files) psx_test::write_file((project_ / f.first).string(), f.second);
    if (c.captures_env) {
      setenv("PSX_OVERLAY_CAPTURES", c.captures_env, 1);
    } else {
      unsetenv("PSX_OVERLAY_CAPTURES");
    }
    // Paths compare by their text, so the expected one is brought to normal form first.
    EXPECT_EQ(capture_path(), c.expect.lexically_normal()) << c.name;
  }
}

TEST_F(WorkerTest, EnvironmentFileAboveTheExecutable) {
  // The project folder has no environment file here, so the search reaches the one above the
  // executable. Its relative value joins install, where the file lies, not install/bin.
  psx_test::write_file((exe_.parent_path() / ".psxbrenmark.env").string(), "PSX_OVERLAY_CAPTURES=up.json\n");
  EXPECT_EQ(capture_path(), exe_.parent_path() / "up.json");
}

// A file another user could have written is named once and not read: the
// file or its folder writable by group or others.
TEST_F(WorkerTest, EnvironmentFileOthersMayWriteIsNotRead) {
  const std::string file = (project_ / ".env").string();
  // A null message means that the file is read. Each refused row has a single fault, and one write
  // bit is enough: 0775 fails for the group alone, 0646 for others alone.
  const struct {
    mode_t folder, file;
    const char* message;
  } cases[] = {
      {0777, 0644, ": its folder is writable by other users\n"},
      {0775, 0644, ": its folder is writable by other users\n"},
      {0755, 0664, ": it is writable by other users\n"},
      {0755, 0646, ": it is writable by other users\n"},
      {0755, 0644, nullptr},
  };
  for (const auto& c : cases) {
    psx_test::write_file(file, "PSX_OVERLAY_CAPTURES=planted.json\n");
    // The modes are set with chmod because it is not subject to the umask, so the bits are just
    // those of the table.
    chmod(project_.c_str(), c.folder);
    chmod(file.c_str(), c.file);
    // Only one call is captured and its whole output compared, which is how a second message for
    // the same file would show.
    testing::internal::CaptureStderr();
    const fs::path path = capture_path();
    const std::string err = testing::internal::GetCapturedStderr();
    SCOPED_TRACE(testing::Message() << std::oct << c.folder << " " << c.file);
    if (c.message) {
      // A refused file counts as absent: the path falls back to the default beside the executable.
      EXPECT_EQ(path, exe_ / "overlay_captures.json");
      EXPECT_EQ(err, "psxbrenmark: not using " + file + c.message);
    } else {
      EXPECT_EQ(path, project_ / "planted.json");
      EXPECT_EQ(err, "");
    }
  }
}

TEST_F(WorkerTest, CompileCommandQuotesEveryPath) {
  OverlayWorkerInputs in = inputs();
  // Inside single quotes the shell leaves $, backticks and double quotes alone. Only a single
  // quote needs work: the word is closed, an escaped quote added and the word opened again, so
  // it's becomes 'it'\''s'.
  in.exe_dir = "/opt/it's $HOME/`x`";
  in.game_config_path = "/g/game \"1\".toml";
  // The mode is a global that decides whether --cps is in the command, so its value is kept and
  // put back below.
  const int cps = g_psx_cps_mode;
  g_psx_cps_mode = 1;
  // The tools all come from overlay_toolchain below the executable's folder, but the output goes
  // to cache beside it.
  EXPECT_EQ(PSXBrenmarkV4::overlay_compile_command(in, "/c/caps.json", "tcc"),
            "'/opt/it'\\''s $HOME/`x`/overlay_toolchain/python/python' "
            "'/opt/it'\\''s $HOME/`x`/overlay_toolchain/compile_overlays.py' --captures '/c/caps.json' "
            "--game-toml '/g/game \"1\".toml' --recompiler '/opt/it'\\''s $HOME/`x`/overlay_toolchain/psxbrenmark-game' "
            "--runtime-include '/opt/it'\\''s $HOME/`x`/overlay_toolchain/include' "
            "--project-root '/opt/it'\\''s $HOME/`x`/overlay_toolchain' --out-dir '/opt/it'\\''s $HOME/`x`/cache' "
            "--cps --compiler tcc --tcc '/opt/it'\\''s $HOME/`x`/overlay_toolchain/tcc/tcc'");
  g_psx_cps_mode = 0;
  // Without a configured path the command names game.toml, still quoted.
  in.game_config_path.clear();
  const std::string gcc = PSXBrenmarkV4::overlay_compile_command(in, "c.json", "gcc");
  EXPECT_NE(gcc.find(" --game-toml 'game.toml' "), std::string::npos);
  // The last 15 characters are the length of " --compiler gcc", so this also shows that no --tcc
  // option follows for gcc.
  EXPECT_EQ(gcc.substr(gcc.size() - 15), " --compiler gcc");
  g_psx_cps_mode = cps;

  // The shell reads each quoted word back as it was.
  const std::string word = "a'b\"c$d`e\\f g";
  // A real shell is the judge here. The format is %s, so printf does not interpret the backslash
  // in the word itself.
  psx_test::RunResult r = psx_test::run_process("/bin/sh", {"-c", "printf %s " + PSXBrenmarkV4::shell_quote(word)});
  EXPECT_EQ(r.out, word);
}

TEST_F(WorkerTest, TccTierWithoutToolchainOrCommand) {
  OverlayWorkerInputs in = inputs();
  // No overlay_toolchain folder exists in this tree. The worker reports that and ends normally,
  // with autocompile left unconfigured.
  in.backend = "tcc";
  std::string out = run_worker(in);
  EXPECT_NE(out.find("psxbrenmark: tcc tier active but no bundled toolchain at " +
                     (exe_ / "overlay_toolchain").string() + " (overlay gaps -> interpreter)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(autocompile_configured(), 0);
  EXPECT_EQ(out.find("overlay autocompile enabled"), std::string::npos);
}

TEST_F(WorkerTest, EnvironmentCommandAndOffSwitch) {
  OverlayWorkerInputs in = inputs();
  in.backend = "tcc";
  // The command from the environment is enough by itself: the tier is enabled although there is no
  // bundled toolchain.
  setenv("PSX_OVERLAY_AUTOCOMPILE_CMD", "true", 1);
  setenv("PSX_OVERLAY_AUTOCOMPILE_OFF", "0", 1);
  std::string out = run_worker(in);
  EXPECT_NE(out.find("psxbrenmark: overlay autocompile command overridden by environment\n"), std::string::npos);
  EXPECT_NE(out.find("psxbrenmark: overlay autocompile enabled (tcc); cache=" + (exe_ / "cache").string() +
                     "; captures=" + (exe_ / "overlay_captures.json").string() + "\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(autocompile_configured(), 1) << "an off switch of 0 does not switch it off";
}

TEST_F(WorkerTest, OffSwitch) {
  OverlayWorkerInputs in = inputs();
  // This time the command comes from the inputs, so without the switch there would be one to
  // configure.
  in.has_autocompile_cmd = true;
  in.autocompile_cmd = "true";
  setenv("PSX_OVERLAY_AUTOCOMPILE_OFF", "yes", 1);
  std::string out = run_worker(in);
  EXPECT_NE(out.find("psxbrenmark: overlay autocompile disabled by environment\n"), std::string::npos);
  EXPECT_EQ(autocompile_configured(), 0);
}

TEST_F(WorkerTest, BundledToolchainCommand) {
  fs::create_directories(exe_ / "overlay_toolchain" / "python");
  // An empty file will do, because the toolchain is recognised without running its python. The
  // compiler itself is looked for on PATH.
  psx_test::write_file((exe_ / "overlay_toolchain" / "python" / "python").string(), "");
  OverlayWorkerInputs in = inputs();
  in.backend = "gcc";
  in.native_block = {0x80100000, 0x80100010, 0x80100020};
  std::string out = run_worker(in);
  EXPECT_NE(out.find("psxbrenmark: overlay native blocklist seeded with 3 entries\n"), std::string::npos) << out;
  EXPECT_NE(out.find("psxbrenmark: gcc tier using bundled toolchain (" + (exe_ / "overlay_toolchain").string() +
                     ") with gcc from PATH\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(autocompile_configured(), 1);
  // The list has room for 4 but 3 is expected back, so the result is the number of entries held
  // and not the size of the buffer.
  uint32_t list[4];
  EXPECT_EQ(overlay_loader_native_block_list(list, 4), 3);
}

TEST_F(WorkerTest, OneBlocklistEntry) {
  OverlayWorkerInputs in = inputs();
  in.native_block = {0x80100000};
  // A single entry is worded "entry", not "entries".
  EXPECT_NE(run_worker(in).find("seeded with 1 entry\n"), std::string::npos);
}

TEST_F(WorkerTest, RefusedNames) {
  // A null error means that the name must still be refused but the wording is not checked.
  struct Case {
    std::string id;
    const char* error;
  } cases[] = {
      {"a/b", "overlay game id \"a/b\" cannot name a cache folder"},
      {".", "overlay game id \".\" cannot name a cache folder"},
      {"..", "overlay game id \"..\" cannot name a cache folder"},
      {std::string(64, 'g'), nullptr},
      {std::string("a\0b", 3), nullptr},
  };
  for (const Case& c : cases) {
    OverlayWorkerInputs in = inputs();
    in.game_id = c.id;
    OverlayWorker worker;
    // A bad name does not surface from start; the exception is kept and thrown by join(true).
    worker.start(in);
    try {
      worker.join(true);
      ADD_FAILURE() << "accepted " << c.id;
    } catch (const std::runtime_error& e) {
      if (c.error) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
  }
  OverlayWorkerInputs in = inputs();
  // The game id is a valid one here, so the refusal can only come from the long executable folder,
  // to which the cache folder is added.
  in.exe_dir = "/" + std::string(506, 'e');
  OverlayWorker worker;
  worker.start(in);
  try {
    worker.join(true);
    ADD_FAILURE() << "a cache root of 512 characters";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "overlay cache root exceeds runtime limit");
  }
}

TEST_F(WorkerTest, DroppedExceptionOnQuit) {
  OverlayWorkerInputs in = inputs();
  in.game_id = "..";
  OverlayWorker worker;
  worker.start(in);
  // The same id makes join(true) throw; false drops the exception, so quitting is not disturbed by
  // a failed worker.
  EXPECT_NO_THROW(worker.join(false));
}

}  // namespace
