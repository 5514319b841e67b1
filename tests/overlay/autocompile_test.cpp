// The autocompile runner against fake compile children (shell scripts): the
// line protocol, run results, backoff on a stepped clock, the degraded
// reasons, the status object, publication into the loader and the end of
// every process of a run.
#include <dirent.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "overlay_fixture.h"
#include "platform/clock.h"
#include "platform/shell_job.h"
#include "runtime/overlay/autocompile.h"

using namespace overlay_test;

namespace {

// The clock the runner sees in these tests, in nanoseconds, starting at 1,000 s. It moves only
// through advance_ms and is not set back between tests, so it never runs backwards.
std::atomic<uint64_t> g_now_ns{1000000000000ull};
uint64_t fake_clock() { return g_now_ns.load(); }
void advance_ms(uint64_t ms) { g_now_ns += ms * 1000000ull; }

std::string status() {
  char buf[8192];
  autocompile_status_json(buf, sizeof buf);
  return buf;
}

// The value of a numeric member of the status object.
long long member(const std::string& json, const std::string& key) {
  size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return -999;
  // Steps over the key, its two quotes and the colon: for shard_ok that is 8 + 3 = 11 characters.
  // atoll then reads up to the comma or brace.
  return std::atoll(json.c_str() + at + key.size() + 3);
}

// Runs the autocompile runner on the stepped clock, with shell scripts as compile children. A test
// configures a command, requests a run and calls finish, which polls in place of a main loop; run
// does all of it.
class RunnerTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    platform_clock_set_source(fake_clock);
  }
  void TearDown() override {
    // Shut-down comes first, so a run that a failed test left behind is ended before the clock
    // source and the base fixture go.
    autocompile_shutdown();
    platform_clock_set_source(nullptr);
    OverlayTest::TearDown();
  }

  // A child script; the command runs it through the shell.
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(psx_test::write_file(path, "#!/bin/sh\n" + body));
    return "sh '" + path + "'";
  }

  // Polls until the run is finished (the thread sleeps in real time).
  void finish() {
    // Bounded by rounds, since the stepped clock stands still here: 4,000 rounds of at least 2 ms
    // give a run some 8 s or more.
    for (int i = 0; i < 4000 && autocompile_busy(); ++i) {
      autocompile_poll_main();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A fatal assertion in a helper returns from the helper alone: the calling test is marked
    // failed but goes on with its next line.
    ASSERT_EQ(autocompile_busy(), 0) << status();
  }

  // One run of command; the status afterwards.
  std::string run(const std::string& command) {
    autocompile_configure(command.c_str(), dir_.path().c_str());
    advance_ms(400000);  // past any backoff
    EXPECT_EQ(autocompile_request(), 1) << status();
    finish();
    return status();
  }
};

struct ProtocolCase {
  const char* name;
  const char* body;
  int fails;  // 1 when the run counts as failed
  int seen;
  long long ok;
};

TEST_F(RunnerTest, LineProtocol) {
  // The rows share one runner, in order. A result line alone does not make a success: the row
  // without a final line feed has its ok=5 counted and still fails, as do a non-zero exit code, an
  // over-long line and a published path that cannot be prepared.
  const ProtocolCase cases[] = {
      {"result line", "echo 'PSX_SHARD_RESULT ok=3 failed=0 skipped=2'\n", 0, 1, 3},
      {"result with a name=number token", "echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0 elapsed_ms=900'\n", 0, 1, 1},
      {"result with a bare word", "echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0 done'\n", 1, 0, 0},
      {"CRLF line end", "printf 'PSX_SHARD_RESULT ok=4 failed=0 skipped=0\\r\\n'\n", 0, 1, 4},
      {"no line feed at the end", "printf 'PSX_SHARD_RESULT ok=5 failed=0 skipped=0'\n", 1, 1, 5},
      {"failed count", "echo 'PSX_SHARD_RESULT ok=1 failed=2 skipped=0'\n", 1, 1, 1},
      {"exit code", "echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\nexit 3\n", 1, 1, 1},
      {"a line of 1,024 characters", "head -c 1024 /dev/zero | tr '\\0' x; echo\necho 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\n", 1, 1, 1},
      {"the marker word alone", "echo PSX_SHARD_PUBLISHED\necho 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\n", 0, 1, 1},
      {"a published path that cannot be prepared", "echo 'PSX_SHARD_PUBLISHED  /nowhere/00100000_00000000.so'\necho 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\n", 1, 1, 1},
  };
  init();
  int n = 0;
  for (const ProtocolCase& c : cases) {
    const std::string s = run(script("child" + std::to_string(n++) + ".sh", c.body));
    // Failures of neighbouring rows add up, for instance to 4 at the row with the 1,024
    // characters, and a success brings the count back to 0. So the check is just whether it is
    // above 0.
    EXPECT_EQ(member(s, "consecutive_fails") > 0 ? 1 : 0, c.fails) << c.name << "\n" << s;
    EXPECT_EQ(member(s, "shard_result_seen"), c.seen) << c.name;
    EXPECT_EQ(member(s, "shard_ok"), c.ok) << c.name;
    EXPECT_NE(s.find("\"state\":\"idle\""), std::string::npos) << c.name;
  }
}

TEST_F(RunnerTest, RequestsWhileRunningAndBeforeTheRetryTime) {
  const std::string marker = dir_.file("go");
  autocompile_configure(script("wait.sh", "while [ ! -e '" + marker + "' ]; do sleep 0.01; done\nexit 1\n").c_str(),
                        nullptr);
  ASSERT_EQ(autocompile_request(), 1);
  EXPECT_EQ(autocompile_busy(), 1);
  EXPECT_EQ(autocompile_request(), 0) << "a run is not finished";
  psx_test::write_file(marker, "");
  finish();
  EXPECT_EQ(autocompile_request(), 0) << "the failure set a retry time";
  // Checks both sides of the limit: after 999 ms the request is refused, after 1,000 ms it is
  // accepted. The marker still exists, so this second run ends at once.
  advance_ms(999);
  EXPECT_EQ(autocompile_request(), 0);
  advance_ms(1);
  EXPECT_EQ(autocompile_request(), 1);
  finish();
}

TEST_F(RunnerTest, BackoffDoublesToTheCap) {
  autocompile_configure("exit 1", nullptr);
  // Seconds to wait after the first, second and later failures. The wait doubles from 1 s; after
  // 256 the next would be 512, which the cap turns into 300.
  const long long expected[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
  for (long long seconds : expected) {
    ASSERT_EQ(autocompile_request(), 1);
    finish();
    EXPECT_EQ(member(status(), "retry_ms"), seconds * 1000) << status();
    advance_ms(static_cast<uint64_t>(seconds) * 1000);
  }
  // 11 failures so far and 25 more make 36, well past the 31 at which the count has to stop. Each
  // step of 300 s equals the capped wait.
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(autocompile_request(), 1);
    finish();
    advance_ms(300000);
  }
  EXPECT_EQ(member(status(), "consecutive_fails"), 31) << "the count stops at 31";
  autocompile_configure(script("ok.sh", "echo 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'\n").c_str(), nullptr);
  ASSERT_EQ(autocompile_request(), 1);
  finish();
  EXPECT_EQ(member(status(), "consecutive_fails"), 0) << "a success clears it";
  EXPECT_EQ(member(status(), "retry_ms"), 0);
}

TEST_F(RunnerTest, ThreeFailuresReportOnce) {
  testing::internal::CaptureStdout();
  autocompile_configure(script("fail.sh", "echo 'compiler says no'\nexit 2\n").c_str(), nullptr);
  for (int i = 0; i < 4; ++i) {
    advance_ms(400000);
    ASSERT_EQ(autocompile_request(), 1);
    finish();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string head = "psxbrenmark: WARNING: overlay autocompile has failed 3 consecutive runs (last exit 2).\n";
  ASSERT_NE(out.find(head), std::string::npos) << out;
  // The text searched from the end leaves out the count and the exit code, so a later warning with
  // another number, such as 4, would be found too and make the positions differ.
  EXPECT_EQ(out.find(head), out.rfind("psxbrenmark: WARNING: overlay autocompile has failed")) << "once";
  EXPECT_NE(out.find("  Last compiler output:\ncompiler says no\n"), std::string::npos) << out;
  // Asked after four failures, yet the text says 3: the reason stays as it was at the third.
  EXPECT_STREQ(autocompile_degraded_reason(),
               "overlay autocompile failed 3 consecutive runs (last exit 2); nothing is being compiled to native "
               "code, so overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in "
               "game.toml: every path in it must resolve from the process working directory.");
}

TEST_F(RunnerTest, DegradedReasons) {
  testing::internal::CaptureStdout();
  autocompile_configure("no-such-interpreter-xyz '/x/compile_overlays.py'", nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("psxbrenmark: overlay autocompile interpreter 'no-such-interpreter-xyz' does not resolve on "
                     "PATH \xE2\x80\x94 every compile run will fail.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(std::string(autocompile_degraded_reason()).find("\"no-such-interpreter-xyz\" does not resolve"),
            std::string::npos);
  EXPECT_NE(status().find("\"degraded\":1,\"degraded_reason\":\"overlay autocompile interpreter \\\"no-such"),
            std::string::npos)
      << status();
}

TEST_F(RunnerTest, MissingRecompilerPath) {
  testing::internal::CaptureStdout();
  autocompile_configure("sh x.py --recompiler 'it is missing' --runtime-include=/", dir_.path().c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("psxbrenmark: overlay autocompile interpreter: /"), std::string::npos) << out;
  EXPECT_NE(out.find("psxbrenmark: WARNING: overlay autocompile --recompiler \"it is missing\" does not exist "
                     "(resolved to \"" + dir_.path() + "/it is missing\")."),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("--runtime-include"), std::string::npos) << "/ exists";
}

TEST_F(RunnerTest, StatusEscapesEveryByte) {
  run(script("dash.sh", "printf 'a\\342\\200\\224b\\t\"\\\\\\n'\n"));
  EXPECT_NE(status().find("\"output_tail\":\"a\\u00e2\\u0080\\u0094b\\t\\\"\\\\\\n\"}"), std::string::npos)
      << status();
  char small[16];
  // Six input bytes would need 36 characters. After one escape 6 are written, below 16 - 8 = 8, so
  // a second follows; at 12 the function stops, which leaves whole escapes and room for the
  // terminating NUL.
  json_escape_into(small, sizeof small, "\xE2\x80\x94\xE2\x80\x94", 6);
  EXPECT_STREQ(small, "\\u00e2\\u0080") << "stops once it reached size minus 8";
}

TEST_F(RunnerTest, ChildEnvironmentAndPublication) {
  adder_library(adder_source());
  init();
  const std::string lib = folder() + "/00100000_00000000.so";
  const std::string env_file = dir_.file("env.txt");
  autocompile_set_cache_paths(cache().c_str(), dir_.file("overlay_captures.json").c_str());
  const std::string body = "env | grep '^PSX_OVERLAY' | sort > '" + env_file + "'\necho 'PSX_SHARD_PUBLISHED " +
                           lib + "'\necho 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\n";
  const std::string s = run(script("publish.sh", body));
  EXPECT_EQ(member(s, "consecutive_fails"), 0) << s;
  EXPECT_EQ(member(s, "publish_prepare_count"), 1);
  EXPECT_EQ(overlay_loader_registered_count(), 1) << overlay_loader_last_msg();
  EXPECT_EQ(call(kCode, 20, 22), 1);
  EXPECT_EQ(cpu.gpr[mips::v0], 42u);
  EXPECT_EQ(psx_test::read_file(env_file),
            "PSX_OVERLAY_CACHE_DIR=" + cache() + "\nPSX_OVERLAY_CAPTURES=" + dir_.file("overlay_captures.json") +
                "\nPSX_OVERLAY_FLAVOR=0\nPSX_OVERLAY_LIVE_AUTOCOMPILE=1\n");
  EXPECT_EQ(std::getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr) << "the runtime's own environment is unchanged";
}

TEST_F(RunnerTest, NoProcessOfARunSurvivesShutdown) {
  const std::string pid_file = dir_.file("pid");
  // The script writes its PID before it starts the sleepers. The one started in a subshell loses
  // its parent at once, so ending the script and its direct children would not reach it; the
  // process group does.
  autocompile_configure(script("linger.sh", "echo $$ > '" + pid_file +
                                                "'\n(sleep 300 &) ; sleep 300 &\nsleep 300\n").c_str(),
                        nullptr);
  ASSERT_EQ(autocompile_request(), 1);
  std::string pid;
  for (int i = 0; i < 2000 && pid.empty(); ++i) {
    pid = psx_test::read_file(pid_file);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(pid.empty());
  // The script's process group is the job's (the shell may have forked it).
  auto group_of = [](const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    long ppid = 0, pgrp = 0;
    char state = 0;
    // The process name in the second field is in parentheses and may itself hold spaces or a
    // closing one, so the fields are read after the last. In '1234 (sh) S 1 1200', close + 2
    // points at S, and the group is 1200.
    size_t close = line.rfind(')');
    if (close == std::string::npos || std::sscanf(line.c_str() + close + 2, "%c %ld %ld", &state, &ppid, &pgrp) != 3) {
      return -1L;
    }
    return pgrp;
  };
  pid.erase(pid.find_last_not_of("\n") + 1);
  const long group = group_of(pid);
  ASSERT_GT(group, 1);
  auto members = [group] {
    int n = 0;
    DIR* proc = opendir("/proc");
    while (dirent* e = readdir(proc)) {
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      long ppid = 0, pgrp = 0;
      if (std::sscanf(line.c_str() + close + 2, "%c %ld %ld", &state, &ppid, &pgrp) == 3 && pgrp == group &&
          state != 'Z') {
        ++n;
      }
    }
    closedir(proc);
    return n;
  };
  // The PID file appears before the sleepers exist, so the test waits until the group is complete;
  // shutting down earlier would prove less.
  for (int i = 0; i < 5000 && members() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(members(), 3) << "the child and its two sleepers";
  autocompile_shutdown();
  EXPECT_EQ(members(), 0);
  EXPECT_EQ(autocompile_busy(), 0);
}

// Whether a process is still there (a zombie of this process counts: it was
// not reaped).
bool process_exists(const std::string& pid) {
  // An empty PID has to be ruled out first: /proc/ itself exists and would be taken for a process.
  return !pid.empty() && access(("/proc/" + pid).c_str(), F_OK) == 0;
}

// A process the run starts in a session of its own leaves the group and
// holds the output pipe: shut-down still ends it, and within its deadline.
TEST_F(RunnerTest, ShutdownEndsProcessesThatLeftTheGroup) {
  const std::string pid_file = dir_.file("daemon");
  // The inner shell writes its own PID and then becomes sleep through exec, which keeps the PID,
  // so the file names the process that holds the pipe. The leader's sleep 60 keeps the run
  // unfinished at shut-down.
  autocompile_configure(
      script("daemon.sh", "setsid sh -c 'echo $$ > \"" + pid_file + "\"; exec sleep 30' &\necho started\nsleep 60\n")
          .c_str(),
      nullptr);
  ASSERT_EQ(autocompile_request(), 1);
  std::string pid;
  for (int i = 0; i < 2000 && pid.empty(); ++i) {
    pid = psx_test::read_file(pid_file);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pid.erase(pid.find_last_not_of("\n") + 1);
  ASSERT_TRUE(process_exists(pid));
  const auto start = std::chrono::steady_clock::now();
  autocompile_shutdown();
  // Measured on the real clock, as the platform clock is stepped. 4 s is far below the 30 s and 60
  // s of the sleeps, so they cannot have run out by themselves.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_FALSE(process_exists(pid)) << "the daemon " << pid << " survived, or stays unreaped";
  EXPECT_EQ(autocompile_busy(), 0);
}

// The run ends when its leader does, even while a process that left the
// group holds the pipe; that process ends with the run.
TEST_F(RunnerTest, RunEndsWhenTheLeaderDoesThoughADaemonHoldsThePipe) {
  const std::string pid_file = dir_.file("daemon");
  // The leader waits until the PID file has content, so the daemon has left the group before the
  // leader prints its result and ends.
  autocompile_configure(script("daemon.sh", "setsid sh -c 'echo $$ > \"" + pid_file +
                                                "\"; exec sleep 30' &\nwhile [ ! -s '" + pid_file +
                                                "' ]; do sleep 0.01; done\n"
                                                "echo 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'\n")
                            .c_str(),
                        nullptr);
  advance_ms(400000);
  ASSERT_EQ(autocompile_request(), 1);
  finish();
  std::string pid = psx_test::read_file(pid_file);
  pid.erase(pid.find_last_not_of("\n") + 1);
  EXPECT_FALSE(pid.empty());
  EXPECT_FALSE(process_exists(pid)) << "the daemon " << pid << " survived the run";
  EXPECT_EQ(member(status(), "consecutive_fails"), 0) << status();
}

// The state letter /proc gives a process ('-' when it is gone).
char state_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '-';
  const size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// A killed process runs its exit as late as the machine lets it. One of a
// job held at its exit (by a tracer here, as heavy load would hold it) for
// longer than a deadline of a few seconds has ended, and is reaped, when the
// job's kill returns.
TEST(RunnerJob, TheKillWaitsForAProcessSlowToDie) {
  platform::ShellJob job;
  std::string error;
  ASSERT_TRUE(platform::shell_job_start("sleep 300 & echo $!; wait", "", platform::environment_with({}), 0, &job,
                                        &error))
      << error;
  std::string line;
  char c = 0;
  while (read(job.output, &c, 1) == 1 && c != '\n') line += c;
  const pid_t sleeper = static_cast<pid_t>(std::atol(line.c_str()));
  ASSERT_GT(sleeper, 0) << line;
  std::atomic<int> seized{0};  // 1 traced, -1 refused
  std::atomic<int> refusal{0};
  std::atomic<bool> held{false};
  // Every ptrace request comes from the thread that attached.
  std::thread tracer([&] {
    // PTRACE_SEIZE attaches without stopping the sleeper. With PTRACE_O_TRACEEXIT the kernel stops
    // it early in its exit, before it can become a zombie, and holds it there until the tracer
    // lets go.
    if (ptrace(PTRACE_SEIZE, sleeper, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT)) != 0) {
      // Stored before seized, so the main thread has the reason once it sees -1.
      refusal = errno;
      seized = -1;
      return;
    }
    seized = 1;
    for (int i = 0; i < 60000 && state_of(sleeper) != 't'; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    held = state_of(sleeper) == 't';
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ptrace(PTRACE_DETACH, sleeper, nullptr, nullptr);
  });
  while (seized.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Without the tracer the kill would prove nothing, so it is skipped and none_left stays false.
  const bool none_left = seized.load() == 1 && platform::shell_job_kill(job.pid);
  // Taken before the join, which would give the sleeper more time to go than the kill itself did.
  const bool survived = process_exists(std::to_string(sleeper));
  // The thread is joined and the job ended ahead of the checks: a fatal assertion returns at once,
  // and destroying a thread that is still joinable ends the program.
  tracer.join();
  platform::shell_job_end(job.pid);
  close(job.output);
  ASSERT_EQ(seized.load(), 1) << "cannot trace " << sleeper << ": " << std::strerror(refusal.load());
  EXPECT_TRUE(held.load()) << "the kill held the sleeper at its exit";
  EXPECT_TRUE(none_left);
  EXPECT_FALSE(survived) << "the sleeper " << sleeper << " was still there, or unreaped, when the kill returned";
}

TEST(RunnerToolchain, ProbesThePath) {
  // Tested in a child process: the probe caches its answer.
  EXPECT_EQ(autocompile_toolchain_available(), 1) << "gcc is on PATH in the test environment";
}

}  // namespace
