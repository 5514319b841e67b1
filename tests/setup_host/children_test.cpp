// The setup host's child processes: argument lists, the host's variable
// table as environment, process groups, the first-line capture with its time
// limit, and stopping every child at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "launcher/codegen_host_children.h"
#include "launcher/codegen_host_state.h"
#include "setup_host/setup_host_fixture.h"

namespace setup_host_test {
namespace {

using Clock = std::chrono::steady_clock;
using HostChildren = SetupHostTest;

// The argument list must end in a null pointer, which is added here. The strings are borrowed, not
// copied, and that holds because the call returns only when the child has ended. The result tells
// whether the child started; its exit status goes to code.
int run(std::initializer_list<const char*> args, int* code) {
  std::vector<const char*> argv(args);
  argv.push_back(nullptr);
  return run_cmdline_wait(argv.data(), code);
}

std::string capture(std::initializer_list<const char*> args, int* found) {
  std::vector<const char*> argv(args);
  argv.push_back(nullptr);
  // The size of this buffer sets the longest line a test can see: 1099 characters and the
  // terminator.
  char out[1100];
  *found = capture_cmd_first_line(argv.data(), out);
  return out;
}

// Waits until path holds a pid; the pid.
pid_t wait_for_pid_file(const std::string& path) {
  // Gives up after 3000 pauses of 5 ms, about 15 seconds.
  for (int i = 0; i < 3000; ++i) {
    const std::string text = read(path);
    // The shell creates the file before it writes to it, so only the closing line feed shows that
    // the pid is complete.
    if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::atoi(text.c_str()));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

// Signal 0 only asks whether the process exists. A zombie still does, so ESRCH also proves that
// the child was reaped.
bool process_gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Gone, or a zombie of a process that is not ours, left for whoever adopted
// it to reap.
bool process_ended(pid_t pid) {
  // The state letter follows the command name in brackets, as in "1234 (sleep) Z 1". The name may
  // itself contain a bracket, hence the search for the last one.
  const std::string stat = read("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return stat.empty() || (paren != std::string::npos && stat.compare(paren, 3, ") Z") == 0);
}

TEST_F(HostChildren, ExitCodesAndStartFailures) {
  int code = -5;
  struct Case {
    // A child ended by a signal is reported as 128 plus the signal's number, as a shell does it:
    // SIGTERM is 15, so 143.
    std::initializer_list<const char*> argv;
    int code;
  } cases[] = {{{"true"}, 0}, {{"sh", "-c", "exit 3"}, 3}, {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM}};
  for (const Case& c : cases) {
    ASSERT_EQ(run(c.argv, &code), 1);
    EXPECT_EQ(code, c.code) << *c.argv.begin();
  }
  // A failed start must leave code alone, and -5 is a value that no exit status could give.
  code = -5;
  EXPECT_EQ(run({"psxbrenmark-no-such-program"}, &code), 0);
  EXPECT_EQ(run({at("work").c_str()}, &code), 0);  // a folder cannot run
  EXPECT_EQ(code, -5);
}

TEST_F(HostChildren, ChildrenGetTheHostsVariablesInTheirOwnGroup) {
  host_env_set("PSXBRENMARK_TEST_VALUE", "from the host table");
  EXPECT_EQ(std::getenv("PSXBRENMARK_TEST_VALUE"), nullptr);  // the process environment stays
  int code = -1;
  // Field 5 of the stat line is the process group. The child runs in the work folder, which is
  // where the test then looks for vars.
  ASSERT_EQ(run({"sh", "-c",
                 "printf '%s\\n' \"$PSXBRENMARK_TEST_VALUE\" > vars; "
                 "echo $$ $(cut -d' ' -f5 /proc/$$/stat) >> vars"},
                &code),
            1);
  EXPECT_EQ(code, 0);
  std::ifstream in(work() + "/vars");
  std::string value, pid, group;
  std::getline(in, value);
  in >> pid >> group;
  EXPECT_EQ(value, "from the host table");
  // A pid equal to its group means that the child leads a group of its own, so a signal to that
  // group reaches its descendants there but not the test.
  EXPECT_EQ(pid, group);
  EXPECT_NE(group, std::to_string(getpgrp()));
}

TEST_F(HostChildren, CaptureTakesTheFirstLine) {
  int found = 0;
  EXPECT_EQ(capture({"printf", "first\\r\\nsecond\\n"}, &found), "first");
  EXPECT_EQ(found, 1);
  EXPECT_EQ(capture({"printf", "no line feed"}, &found), "no line feed");
  // An empty first line counts as nothing found, and the second line is not taken in its place.
  EXPECT_EQ(capture({"printf", "\\nsecond\\n"}, &found), "");
  EXPECT_EQ(found, 0);
  // 3000 characters without a line feed are cut to what the buffer holds.
  const std::string longer = capture({"sh", "-c", "head -c 3000 /dev/zero | tr '\\0' x"}, &found);
  EXPECT_EQ(longer, std::string(1099, 'x'));
  EXPECT_EQ(capture({"psxbrenmark-no-such-program"}, &found), "");
  EXPECT_EQ(found, 0);
}

TEST_F(HostChildren, CaptureKillsAndReapsASleepingChild) {
  codegen_host_set_capture_timeout_for_tests(300);
  int found = 0;
  const auto start = Clock::now();
  // exec puts sleep in the shell's place under the same pid, so the pid in the file is that of the
  // process to be killed.
  const std::string line = capture({"sh", "-c", "echo $$ > pid; echo started; exec sleep 30"}, &found);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(line, "started");
  const pid_t pid = wait_for_pid_file(work() + "/pid");
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(process_gone(pid));  // killed and reaped: no zombie left either

  // With no output at all, only the 300 ms limit can end the wait. The five seconds leave room for
  // a slow machine and are still far below the child's 30.
  const auto silent = Clock::now();
  EXPECT_EQ(capture({"sleep", "30"}, &found), "");
  EXPECT_LT(Clock::now() - silent, std::chrono::seconds(5));
}

TEST_F(HostChildren, StopEndsRunningChildrenAndLaterStarts) {
  int code = -1, started = -1;
  // run blocks until its child ends, so it needs a thread of its own. Waiting for the pid file
  // makes sure that the stop meets a running child.
  std::thread runner([&] { started = run({"sh", "-c", "echo $$ > pid; exec sleep 30"}, &code); });
  const pid_t pid = wait_for_pid_file(work() + "/pid");
  ASSERT_GT(pid, 0);
  const auto start = Clock::now();
  host_stop_children();
  runner.join();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));  // SIGTERM was enough
  EXPECT_EQ(started, 1);
  EXPECT_EQ(code, 128 + SIGTERM);
  EXPECT_EQ(run({"true"}, &code), 0);  // later starts fail

  PSXBrenmark::HostChildSpec detached;
  detached.argv = {"true"};
  // A detached child may still be started after the stop. The test gets its pid and reaps it
  // itself.
  detached.detached = true;
  PSXBrenmark::HostChildResult r;
  EXPECT_TRUE(PSXBrenmark::host_child_run(detached, &r));
  EXPECT_TRUE(r.started);
  platform::child_reap(r.pid);
}

TEST_F(HostChildren, StopKillsAGroupThatIgnoresTerm) {
  int code = -1;
  // An ignored signal stays ignored across exec, so the sleeps withstand SIGTERM just as the shell
  // does.
  std::thread runner([&] { run({"sh", "-c", "trap '' TERM; echo $$ > pid; sleep 30; sleep 30"}, &code); });
  ASSERT_GT(wait_for_pid_file(work() + "/pid"), 0);
  const auto start = Clock::now();
  host_stop_children();
  runner.join();
  const auto took = Clock::now() - start;
  // The lower bound shows that the group got its grace of about two seconds before SIGKILL.
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(code, 128 + SIGKILL);
}

TEST_F(HostChildren, StopKillsWhatALeaderDyingOnTermLeavesOfItsGroup) {
  int code = -1;
  // The leader dies on SIGTERM; the member it started ignores it.
  std::thread runner([&] {
    // Inside the brackets $$ would still give the leader's pid, so a second sh writes the member's
    // own. It inherits the ignored SIGTERM.
    run({"sh", "-c", "(trap '' TERM; sh -c 'echo $$ > member; exec sleep 30') & echo $$ > pid; wait"}, &code);
  });
  const pid_t leader = wait_for_pid_file(work() + "/pid");
  const pid_t member = wait_for_pid_file(work() + "/member");
  ASSERT_GT(leader, 0);
  ASSERT_GT(member, 0);
  host_stop_children();
  runner.join();
  EXPECT_EQ(code, 128 + SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // 2.5 s after the stop began
  // The leader is the host's own child and has to be reaped. The orphaned member passes to another
  // process, so a zombie is accepted there.
  EXPECT_TRUE(process_gone(leader));
  EXPECT_TRUE(process_ended(member));
  if (!process_ended(member)) kill(member, SIGKILL);
}

// A process that left the job's group holds the output pipe: the stop
// reads it to the end of its grace, then lets it go and names the process.
TEST_F(HostChildren, StopLetsGoOfAPipeAProcessOutsideTheGroupHolds) {
  PSXBrenmark::HostChildSpec spec;
  // setsid moves the inner shell to a new session and group, out of reach of signals to the job's
  // group, while it keeps the inherited output pipe open for 15 seconds.
  spec.argv = {"sh", "-c", "setsid sh -c 'echo $$ > escaped; exec sleep 15' & echo $$ > pid; exec sleep 30"};
  spec.on_output = [](const char*, size_t) { return true; };
  PSXBrenmark::HostChildResult r;
  bool ran = false;
  std::thread runner([&] { ran = PSXBrenmark::host_child_run(spec, &r); });
  ASSERT_GT(wait_for_pid_file(work() + "/pid"), 0);
  const pid_t escaped = wait_for_pid_file(work() + "/escaped");
  ASSERT_GT(escaped, 0);
  // Capturing starts before the stop and ends after the join, so a message from either thread is
  // included.
  testing::internal::CaptureStderr();
  const auto start = Clock::now();
  host_stop_children();
  runner.join();
  const auto took = Clock::now() - start;
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_LT(took, std::chrono::seconds(3));  // the grace and a second
  EXPECT_TRUE(ran);
  EXPECT_EQ(r.exit_code, 128 + SIGTERM);
  EXPECT_NE(said.find("process " + std::to_string(escaped) + " left its group"), std::string::npos) << said;
  kill(escaped, SIGKILL);
}

TEST_F(HostChildren, OutputAndTimeoutOfTheGeneralRunner) {
  std::string seen;
  PSXBrenmark::HostChildSpec spec;
  spec.argv = {"sh", "-c", "echo out; echo err >&2"};
  // Both streams share one pipe, which keeps out ahead of err.
  spec.merge_stderr = true;
  spec.on_output = [&](const char* data, size_t size) {
    seen.append(data, size);
    return true;
  };
  PSXBrenmark::HostChildResult r;
  ASSERT_TRUE(PSXBrenmark::host_child_run(spec, &r));
  EXPECT_EQ(seen, "out\nerr\n");
  EXPECT_EQ(r.exit_code, 0);

  spec.argv = {"sleep", "30"};
  spec.on_output = nullptr;
  spec.timeout_ms = 200;
  // A child that runs out of time still counts as a successful run; timed_out and the code 137,
  // from SIGKILL, tell it apart.
  ASSERT_TRUE(PSXBrenmark::host_child_run(spec, &r));
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, 128 + SIGKILL);
}

}  // namespace
}  // namespace setup_host_test
