// The setup host with the real kit on the test project: generate, the disc
// set, and the whole road from apply to the rebuilt game booting the demo
// from the sidecars.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/codegen_apply.h"
#include "launcher/codegen_host_sidecars.h"
#include "launcher/codegen_host_state.h"
#include "launcher/codegen_kit.h"
#include "launcher/codegen_relaunch.h"
#include "launcher/launcher_records.h"
#include "platform/hash.h"
#include "setup_host/setup_host_fixture.h"
#include "support/kit_project.h"
#include "support/test_support.h"

namespace setup_host_test {
namespace {

using Calls = std::vector<std::pair<float, std::string>>;

// Drives the setup host through a real kit project and checks its return values, messages,
// progress calls and the files left on disk. KitHost's SetUp makes the project, points the
// environment at it and applies the config; each test then stages its choices in the g_wizard
// globals and calls generate, which passes record as the callback with calls_ as its user pointer.
// The staged globals must be set before generate, and out_, err_ and calls_ describe only the
// latest call. The last test instead forks a child that goes through the config's own hooks, then
// follows the helper script it leaves running.
void record(void* user, float fraction, const char* text) {
  static_cast<Calls*>(user)->emplace_back(fraction, text ? text : "<null>");
}

class KitHost : public SetupHostTest {
 protected:
  // Both variables are set before apply, so they are in place when the host looks for its project.
  // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a half-made
  // project.
  void SetUp() override {
    SetupHostTest::SetUp();
    std::string why;
    ASSERT_TRUE(psx_test::make_kit_project(at("root"), &p_, &why)) << why;
    host_env_set("VORNIK_PYTHON", PSX_PYTHON);
    host_env_set("KELVENMOOR_PROJECT_ROOT", p_.root);
    ASSERT_EQ(apply(&config_), 1);
  }
  // Clears the struct first because some tests pass an uninitialised local; without this, a hook
  // the host leaves alone could hold stack garbage instead of null.
  int apply(BrenmarkLauncherCConfig* c) {
    std::memset(c, 0, sizeof *c);
    return psxbrenmark_codegen_host_apply(c, &kCodegenConfig);
  }
  // Empties both buffers and the call list first, so a message or progress call left by an earlier
  // generate in the same test cannot satisfy a check on this one. Returns the host's answer: 1
  // when it succeeded, 0 when it refused or failed.
  int generate(const std::string& disc) {
    out_[0] = err_[0] = 0;
    calls_.clear();
    return host_prepare_generate(disc.c_str(), out_, sizeof out_, err_, sizeof err_, record, &calls_);
  }
  // Exact float comparison works here because the tests look for literals such as 0.03f, not
  // computed values. It says nothing about order or how often the call came.
  bool called(float fraction, const std::string& text) const {
    for (const auto& c : calls_) {
      if (c.first == fraction && c.second == text) return true;
    }
    return false;
  }
  std::string game_unit() const { return p_.root + "/generated/SLUS_099.31_dispatch.c"; }
  // Write probes left in the project root.
  int probes_left() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(p_.root)) {
      // rfind with position 0 matches only at the start of the name, and the bool adds 0 or 1. The
      // prefix ends in a dot, so a file named exactly .psxbrenmark_write_probe, as one test
      // plants, is not counted.
      n += e.path().filename().string().rfind(".psxbrenmark_write_probe.", 0) == 0;
    }
    return n;
  }

  psx_test::KitProject p_;
  BrenmarkLauncherCConfig config_;
  char out_[512], err_[256];
  Calls calls_;
};

TEST_F(KitHost, GenerateWritesTheSourcesTheStampAndTheSidecars) {
  // Strictly less, because strcpy also writes the terminating zero.
  ASSERT_LT(p_.bios.size(), sizeof g_wizard_bios);
  std::strcpy(g_wizard_bios, p_.bios.c_str());  // staged in setup
  // The stamp must fall between this reading and one taken after the run. Both bounds are
  // inclusive, since a run can start and end within the same whole second.
  const int64_t before = host_wall_seconds();
  ASSERT_EQ(generate(p_.disc), 1) << err_;
  EXPECT_EQ(std::string(out_), p_.disc);
  EXPECT_TRUE(exists(game_unit()));
  EXPECT_TRUE(exists(p_.root + "/psxbrenmark/generated/SCPH1001_dispatch.c"));
  EXPECT_FALSE(exists(p_.root + "/psxbrenmark/generated/OpenBIOS_dispatch.c"));
  const long long stamp = std::stoll(read(p_.root + "/.psxbrenmark_last_generate"));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, host_wall_seconds());
  EXPECT_EQ(read(p_.root + "/disc.cfg"), p_.disc + "\n");
  EXPECT_EQ(read(p_.root + "/bios.cfg"), p_.bios + "\n");
  ASSERT_FALSE(calls_.empty());
  // The three escaped bytes are the UTF-8 ellipsis, so the check does not depend on the source
  // file's encoding.
  EXPECT_EQ(calls_.front(), std::make_pair(0.02f, std::string("Starting psxbrenmark generate\xE2\x80\xA6")));
  EXPECT_EQ(calls_.back(), std::make_pair(1.0f, std::string("Generate complete")));
  bool phase = false;
  // Strict bounds leave out the opening 0.02 and closing 1.0 calls, and also the -1 that stands
  // for no percentage, so only a real intermediate phase sets the flag.
  for (const auto& c : calls_) phase = phase || (c.first > 0.02f && c.first < 1.0f);
  EXPECT_TRUE(phase) << "the kit's phases reach the callback";
  EXPECT_EQ(probes_left(), 0);

  // The built-in open BIOS, chosen explicitly: the open registry, bios.cfg
  // an empty line.
  g_wizard_bios[0] = 0;
  // An empty path alone could also mean that nothing was chosen; the flag marks it as a choice.
  g_wizard_bios_explicit = 1;
  ASSERT_EQ(generate(p_.disc), 1) << err_;
  EXPECT_TRUE(exists(p_.root + "/psxbrenmark/generated/OpenBIOS_dispatch.c"));
  // The first run produced this file, so its absence shows that switching the BIOS removes the
  // other registry.
  EXPECT_FALSE(exists(p_.root + "/psxbrenmark/generated/SCPH1001_dispatch.c"));
  EXPECT_EQ(read(p_.root + "/bios.cfg"), "\n");
}

// Three failures in one project: a bad disc, a bad BIOS and a BIOS path that does not exist. Each
// must return 0 with its own text in err_.
TEST_F(KitHost, TheKitsFailuresBecomeMessages) {
  // A disc whose SYSTEM.CNF boots an EXE it does not hold.
  mkdirs(at("vol"));
  write(at("vol/SYSTEM.CNF"), "BOOT = cdrom:\\MISSING.EXE;1\r\nTCB = 4\r\n");
  // The volume holds SYSTEM.CNF alone, so the boot file it names cannot be found in the image.
  const psx_test::RunResult iso =
      psx_test::run_process("/usr/bin/xorriso", {"-as", "mkisofs", "-quiet", "-o", at("wrong.iso"), at("vol")});
  ASSERT_EQ(iso.exit_code, 0) << iso.err;
  g_wizard_bios_explicit = 1;
  EXPECT_EQ(generate(at("wrong.iso")), 0);
  EXPECT_STREQ(err_, "Disc verification failed (wrong dump).");
  // A stamp here would make a failed run look like a recently completed one to the loop-breaker
  // note.
  EXPECT_FALSE(exists(p_.root + "/.psxbrenmark_last_generate"));

  // A BIOS that is no fixture ROM: the kit's error line.
  write(at("junk.bin"), std::string(1024, 'B'));
  std::strcpy(g_wizard_bios, at("junk.bin").c_str());
  EXPECT_EQ(generate(p_.disc), 0);
  // Only the prefix is compared, because the rest is the kit's own error line.
  EXPECT_EQ(std::string(err_).rfind("psxbrenmark generate failed (exit 1): ", 0), 0u) << err_;

  std::strcpy(g_wizard_bios, at("gone.bin").c_str());
  EXPECT_EQ(generate(p_.disc), 0);
  EXPECT_EQ(std::string(err_), "Staged BIOS not found: " + at("gone.bin"));
}

TEST_F(KitHost, SomeProjectsFailBeforeAnyChild) {
  // Inside the temporary folder (whole components: a sibling does not count).
  host_env_set("TMPDIR", at("ro"));
  mkdirs(at("ro"));
  ASSERT_EQ(generate(p_.disc), 1) << "a folder sharing the root's first letters is no parent: " << err_;
  // Removes what the successful run wrote, so that finding these files absent later proves the
  // refused run wrote nothing.
  std::filesystem::remove_all(game_unit());
  std::filesystem::remove(p_.root + "/disc.cfg");
  host_env_set("TMPDIR", at(""));
  EXPECT_EQ(generate(p_.disc), 0);
  EXPECT_EQ(std::string(err_),
            "This game is running from a temporary folder (" + p_.root +
                "), usually because the downloaded ZIP was opened without extracting it. Extract the whole ZIP to a "
                "normal folder, then run the game from there.");
  EXPECT_TRUE(calls_.empty());
  EXPECT_FALSE(exists(game_unit()));
  EXPECT_FALSE(exists(p_.root + "/disc.cfg"));
  // Moves TMPDIR off the project's parents; otherwise the next refusal would come from the
  // temporary-folder check instead of the permissions.
  host_env_set("TMPDIR", at("tmp"));

  // A project folder its user cannot write.
  ASSERT_EQ(chmod(p_.root.c_str(), 0555), 0);
  // Root ignores the missing write bits, so the check has to run without privileges. The lambda
  // folds three conditions into one status: 0 only if generate refused, the message matches and no
  // progress call came.
  const int unwritable = psx_test::run_unprivileged(at(""), [&] {
    const bool refused = generate(p_.disc) == 0 &&
                         std::string(err_) == "The install folder is not writable: " + p_.root +
                                                  ". Move the game folder somewhere writable (e.g. your user "
                                                  "folder) or fix its permissions, then retry.";
    return refused && calls_.empty() ? 0 : 1;
  });
  // Permissions come back before the result is checked, so a failed check cannot leave a read-only
  // folder for the later cases.
  ASSERT_EQ(chmod(p_.root.c_str(), 0755), 0);
  EXPECT_EQ(unwritable, 0);
  EXPECT_FALSE(exists(game_unit()));

  EXPECT_EQ(generate(""), 0);
  EXPECT_STREQ(err_, "No disc selected.");
  // The disc is valid here, so the refusal comes from the cleared flag alone.
  g_ready = 0;
  EXPECT_EQ(generate(p_.disc), 0);
  EXPECT_STREQ(err_, "Local codegen tools are not available.");
}

TEST_F(KitHost, TheWriteProbeOpensNothingPlantedInTheProject) {
  // A link at the probe's old name: the user's file it names keeps its bytes.
  write(at("mine.txt"), "the user's file\n");
  // Opening this name for writing would follow the link and could truncate the user's file.
  std::filesystem::create_symlink(at("mine.txt"), p_.root + "/.psxbrenmark_write_probe");
  g_wizard_bios_explicit = 1;
  ASSERT_EQ(generate(p_.disc), 1) << err_;
  EXPECT_EQ(read(at("mine.txt")), "the user's file\n");
  EXPECT_TRUE(is_link(p_.root + "/.psxbrenmark_write_probe"));
  // The name has to be free again, because mkfifo fails on an existing entry.
  std::filesystem::remove(p_.root + "/.psxbrenmark_write_probe");

  // A FIFO there never blocks the job.
  const std::string fifo = p_.root + "/.psxbrenmark_write_probe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Atomic because this thread polls it while the job runs. The plain result is read only after
  // join, which makes the job's write visible.
  std::atomic<bool> done{false};
  int result = -1;
  std::thread job([&] {
    result = generate(p_.disc);
    done = true;
  });
  // Opening a FIFO for writing waits until a reader appears, so the wait is bounded at 30 seconds
  // instead of hanging the whole test run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool blocked = !done;
  // A non-blocking read open returns at once even without a writer, and its arrival releases a
  // waiting one. Without it, join could wait forever.
  if (blocked) close(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));  // lets a blocked open go on
  job.join();
  EXPECT_FALSE(blocked) << "the probe waited on a FIFO";
  EXPECT_EQ(result, 1) << err_;
  EXPECT_EQ(probes_left(), 0);
}

TEST_F(KitHost, TheStampAndSidecarsReplaceAPlantedLinkNotItsTarget) {
  write(at("mine.txt"), "the user's file\n");
  for (const char* name : {".psxbrenmark_last_generate", "disc.cfg"}) {
    // Writing through the link would change mine.txt. The checks below need both its bytes
    // unchanged and the name no longer a link, so the entry itself must have been replaced.
    std::filesystem::create_symlink(at("mine.txt"), p_.root + "/" + name);
  }
  g_wizard_bios_explicit = 1;
  ASSERT_EQ(generate(p_.disc), 1) << err_;
  EXPECT_EQ(read(at("mine.txt")), "the user's file\n");
  for (const char* name : {".psxbrenmark_last_generate", "disc.cfg"}) {
    EXPECT_FALSE(is_link(p_.root + "/" + name)) << name;
  }
  EXPECT_GT(std::stoll(read(p_.root + "/.psxbrenmark_last_generate")), 0);
  EXPECT_EQ(read(p_.root + "/disc.cfg"), p_.disc + "\n");
}

TEST_F(KitHost, ADiscSetIsRecordedAndReadBackAsARoster) {
  const std::string second = p_.root + "/demo2.cue";
  std::filesystem::copy_file(p_.disc, second);
  const std::string toml = read(p_.root + "/game.toml");
  // The count passed below is 3, so the empty middle entry is part of the set and not its end.
  const char* with_gap[] = {p_.disc.c_str(), "", second.c_str()};
  host_persist_setup_discs(nullptr, with_gap, 3, "");
  ASSERT_EQ(generate(p_.disc), 1) << err_;
  EXPECT_EQ(read(p_.root + "/game.toml"), toml) << "an empty entry cancels the recording";
  EXPECT_FALSE(called(0.03f, "Recording the disc set\xE2\x80\xA6"));

  const char* both[] = {p_.disc.c_str(), second.c_str()};
  host_persist_setup_discs(nullptr, both, 2, "");
  ASSERT_EQ(generate(p_.disc), 1) << err_;
  EXPECT_TRUE(called(0.03f, "Recording the disc set\xE2\x80\xA6"));
  EXPECT_FALSE(called(0.03f, "Could not record every disc \xE2\x80\x94 continuing with the boot disc."));
  // A fresh config, so the roster must come from what generate recorded and not from the one
  // filled in SetUp.
  BrenmarkLauncherCConfig c;
  ASSERT_EQ(apply(&c), 1);
  // Fatal, because the next lines index both entries.
  ASSERT_EQ(c.disc_roster_count, 2);
  EXPECT_EQ(std::string(c.disc_roster[0].path), p_.disc);
  EXPECT_EQ(std::string(c.disc_roster[1].path), second);
}

TEST_F(KitHost, FromApplyToTheRebuiltGameBootingTheDemo) {
  make_pack_dir(at("pack"));  // the good fixture pack: this machine's cmake and compiler
  const std::string errors = at("child-error.txt");
  const std::string script = p_.root + "/build/brenmark_deferred_rebuild.sh";
  // One child does what the launcher's process does; the script waits for
  // its pid, so it is reaped at once (a zombie would still answer).
  const int status = psx_test::run_forked([&]() {
    // The child reports through a file, since a check failing there would not reach the parent's
    // test result. The parent prints the file when the status is not 0.
    const auto failed = [&](const char* step, const char* message) {
      std::ofstream(errors) << step << ": " << message << "\n";
      return 1;
    };
    host_env_set("VORNIK_TOOLCHAIN_DIR", at("pack"));
    BrenmarkLauncherCConfig c;
    if (apply(&c) != 1 || !c.rebuild) return failed("apply", "no rebuild hook");
    c.persist_setup(c.host_user_data, p_.disc.c_str(), p_.bios.c_str());
    char out[512], err[256] = {0};
    if (!c.prepare_generate(p_.disc.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr)) {
      return failed("generate", err);
    }
    if (!c.rebuild(p_.disc.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr)) return failed("rebuild", err);
    // On success the rebuild hook returns the path of the script that will do the work, not that
    // of a finished game.
    if (std::string(out) != script) return failed("rebuild", out);
    // Set just before the relaunch, so the game started by the helper inherits them and needs no
    // display.
    host_env_set("SDL_VIDEODRIVER", "dummy");
    host_env_set("PSX_HEADLESS", "1");
    codegen_relaunch_path(out, p_.disc.c_str());
  });
  ASSERT_EQ(status, 0) << read(errors);
  const pid_t helper = psx_test::find_sh_script_pid(script);
  // Fatal, because the negated pid goes to kill below: with 0 it would address the test's own
  // process group.
  ASSERT_GT(helper, 0) << "the helper runs on after the process";

  // The helper's session ends when the rebuilt game has run the demo.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(540);
  bool ended = false;
  // Signal 0 sends nothing and only asks whether a target exists. The negative pid names the
  // helper's process group, so the loop ends once no process remains in it, the game included if
  // it stays in that group.
  while (!(ended = kill(-helper, 0) != 0) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Keeps a stuck build or game from running on after the test has failed.
  if (!ended) kill(-helper, SIGKILL);
  const std::string log = read(p_.root + "/build/brenmark_deferred_rebuild.log");
  ASSERT_TRUE(ended) << "the helper's session outlived its limit:\n" << log;
  EXPECT_NE(log.find("Kelvenmoor - rebuilding\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Starting Kelvenmoor...\n"), std::string::npos) << log;
  EXPECT_TRUE(exists(p_.root + "/build/Kelvenmoor"));
  EXPECT_NE(log.find("psxbrenmark runtime: execution completed"), std::string::npos) << log;

  // The demo's own results, with nearly all of it run natively.
  const std::vector<uint32_t> w = psx_test::demo_result_words(read(p_.root + "/psx_cps_exit_trace.json"));
  // The first word is checked fatally, as the other words mean nothing without it.
  ASSERT_EQ(w[0], 0x44535850u) << "no results in the exit trace";
  EXPECT_EQ(w[1], 41538u);
  EXPECT_EQ(w[2], 499979u);
  const std::string message = "Hello from the R3000A interpreter";
  EXPECT_EQ(w[3], crc32_compute(message.data(), message.size()));
  const std::string key = " dirty_insns=";
  // If the diagnostic label is missing, the inner find gives npos and the outer search from there
  // gives npos too, so the one assertion below covers both.
  const size_t at_key = log.find(key, log.find("[slice diag]"));
  ASSERT_NE(at_key, std::string::npos) << log;
  // stol stops at the first character after the digits. The limit of 1,000,000 is a little over a
  // tenth of the 9.5 million instructions.
  EXPECT_LT(std::stol(log.substr(at_key + key.size())), 1000000L) << "the demo's ~9.5 M instructions run natively";
}

}  // namespace
}  // namespace setup_host_test
