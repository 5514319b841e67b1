/*
 * Crashes, stops and halts a copy of this test program in many ways and checks what it leaves
 * behind: exit status, stderr, the last-run report and the freeze dumps. The program runs itself
 * again with a filter for the disabled CrashChild test, which picks its scenario from
 * PSX_TEST_CRASH_CASE. Each child works in a temporary folder, where its files land, and the
 * parent reads them with Python expressions. Scenarios that serve the debug port are forked by
 * hand instead, so the parent can talk to them while they run.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "debug_test_util.h"
#include "runtime/debug/crash_report.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/psx_fatal.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

// The children handle their own fatal signals: the sanitizers keep out.
const char kChildAsan[] =
    "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0:allow_user_segv_handler=1:"
    "detect_leaks=0";

// The ASan options matter in sanitizer builds, where its own handlers would otherwise take the
// signals before the crash report does.
std::map<std::string, std::string> child_env(const std::string& scenario) {
  return {{"PSX_TEST_CRASH_CASE", scenario}, {"ASAN_OPTIONS", kChildAsan}};
}

// The child test carries the DISABLED_ prefix so that a normal run of the suite skips it; the
// second flag lets it run here.
const std::vector<std::string> kChildArgs = {"--gtest_filter=CrashChild.DISABLED_Run",
                                             "--gtest_also_run_disabled_tests"};

// Waits for the child to end. The temporary folder is its working directory, which is where the
// report and the dumps are looked for.
psx_test::RunResult run_child(const std::string& scenario, const psx_test::TempDir& dir) {
  return psx_test::run_process("/proc/self/exe", kChildArgs, child_env(scenario), dir.path());
}

using dbgtest::files_starting;
using dbgtest::py;

// The debug server keeps a pointer to this, and the report reads it while the process is dying, so
// it cannot be a local.
CPUState s_cpu;

// Gives each register a value that tells its index: register 1 holds 0x80010004 and register 31
// holds 0x80010000 + 31 * 4 = 0x8001007C. The status 0x401 sets bits 0 and 10, which the report
// shows as iec and im2, both 1.
void bind_cpu() {
  for (int i = 0; i < 32; ++i) s_cpu.gpr[i] = 0x80010000u + static_cast<uint32_t>(i) * 4;
  s_cpu.pc = 0x80012340;
  s_cpu.cop0[PSX_COP0_SR] = 0x401;
  debug_server_set_cpu(&s_cpu);
}

// A page of plain data, which is mapped without execute permission; a jump to it faults on the
// fetch of the instruction. The alignment keeps the array on one page of its own.
alignas(4096) unsigned char s_not_code[4096];

// The main loop of a run: it leaves, from this thread, once a signal asked
// it to stop.
void main_loop() {
  // Polls for up to 1000 * 10 ms, about ten seconds. Status 4 then tells a signal that asked for
  // no stop from a normal exit, which has status 0.
  for (int i = 0; i < 1000; ++i) {
    if (psx_crash_trace_take_stop()) std::exit(0);
    usleep(10000);
  }
  std::exit(4);
}

TEST(CrashChild, DISABLED_Run) {
  // The variable must be set, as a std::string cannot be made from a null pointer; this test is
  // meant to be started by the parents below.
  const std::string c = std::getenv("PSX_TEST_CRASH_CASE");
  // The handlers go in before the scenario starts, so that even a fault in its first statement is
  // recorded.
  psx_crash_trace_install_handlers();
  if (c == "segv_write") {
    bind_cpu();
    *reinterpret_cast<volatile int*>(uintptr_t{0x10}) = 1;
  } else if (c == "segv_read") {
    volatile int v = *reinterpret_cast<volatile int*>(uintptr_t{0x20});
    (void)v;
  } else if (c == "segv_exec") {
    reinterpret_cast<void (*)()>(s_not_code)();
  } else if (c == "fpe") {
    // The signal is raised, not caused by an instruction, so there is no fault address or kind of
    // access; the parent expects "0x0" and "?".
    raise(SIGFPE);
  } else if (c == "abort") {
    std::abort();
  } else if (c == "sigint" || c == "sigterm" || c == "sighup" || c == "sigquit") {
    const int sig = c == "sigint" ? SIGINT : c == "sigterm" ? SIGTERM : c == "sighup" ? SIGHUP : SIGQUIT;
    kill(getpid(), sig);
    main_loop();
  } else if (c == "sigint_terminal") {
    // What the terminal's Ctrl-C looks like: SIGINT from the kernel.
    siginfo_t info{};
    // kill marks a signal as sent by a user process, so the mark of the kernel has to be forged.
    // Linux lets a process queue such a signal to itself.
    info.si_signo = SIGINT;
    info.si_code = SI_KERNEL;
    syscall(SYS_rt_sigqueueinfo, getpid(), SIGINT, &info);
    main_loop();
  } else if (c == "sigterm_unheeded" || c == "sigterm_twice") {
    // A main thread that never looks at the stop: the backstop ends it.
    kill(getpid(), SIGTERM);
    // The pause of 100 ms lets the first signal be taken up; two pending signals of the same kind
    // would merge into one.
    if (c == "sigterm_twice") {
      usleep(100000);
      kill(getpid(), SIGTERM);
    }
    // Sleeps about 30 seconds, longer than the 20 the parent allows, so a missing backstop shows
    // both in the time and in status 3.
    for (int i = 0; i < 3000; ++i) usleep(10000);
    std::exit(3);
  } else if (c == "sigterm_taken_slow") {
    // The loop took the stop and shuts down for longer than the grace.
    kill(getpid(), SIGTERM);
    while (!psx_crash_trace_take_stop()) usleep(1000);
    // Sleeps 700 * 10 ms, about seven seconds, which outlasts the grace. The file after it is
    // written just when the process was left to finish by itself.
    for (int i = 0; i < 700; ++i) usleep(10000);
    psx_test::write_file("left", "");
    std::exit(0);
  } else if (c == "exit") {
    bind_cpu();
    // The null call that follows must not clear the origin: the parent still expects
    // sdl_window_close in the report. The test then returns and the process ends the normal way.
    psx_crash_trace_set_exit_origin("sdl_window_close");
    psx_crash_trace_set_exit_origin(nullptr);
  } else if (c == "fatal_null") {
    psx_fatal_halt(nullptr);
  } else if (c == "fatal_text") {
    // The quote and the newline test how the reason is put into JSON.
    psx_fatal_halt("bad \"thing\"\nhappened");
  } else if (c == "fatal_in_command" || c == "quit") {
    // The machine is set up but not run: this thread only serves requests.
    psx_test::GuestMachine m(psx_test::guest_rom("break"));
    debug_server_init(std::atoi(std::getenv("PSX_TEST_PORT")));
    for (;;) {
      // Requests are handled inside this poll, on the thread that owns the machine, so a fatal
      // stop caused by a command happens within the poll.
      debug_server_poll();
      usleep(1000);
    }
  } else if (c == "break" || c == "break_server") {
    // The server is started before the guest runs, so that the BREAK finds it up and parks the
    // process instead of ending it.
    if (c == "break_server") debug_server_init(std::atoi(std::getenv("PSX_TEST_PORT")));
    psx_test::GuestMachine m(psx_test::guest_rom("break"));
    m.run();
  }
}

// A child ended by a signal has status 128 plus the signal's number: 139 for SIGSEGV, which is 11
// or 0x0B, and 136 for SIGFPE, which is 8.
TEST(CrashReport, FatalSignalsWriteTheFaultRecord) {
  struct Case {
    const char* scenario;
    int status;
    const char* code;
    const char* access;
    const char* fault_addr;  // nullptr: any non-zero
  } const cases[] = {
      {"segv_write", 128 + SIGSEGV, "0x0000000B", "write", "0x10"},
      {"segv_read", 128 + SIGSEGV, "0x0000000B", "read", "0x20"},
      {"segv_exec", 128 + SIGSEGV, "0x0000000B", "execute", nullptr},
      {"fpe", 128 + SIGFPE, "0x00000008", "?", "0x0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    psx_test::TempDir dir;
    auto r = run_child(c.scenario, dir);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    const std::string report = dir.file("psx_last_run_report.json");
    EXPECT_EQ(py(report, "d['reason']"), "\"seh\"");
    EXPECT_EQ(py(report, "d['exit_origin']"), "\"unknown\"");
    EXPECT_EQ(py(report, "d['seh']['code']"), std::string("\"") + c.code + "\"");
    EXPECT_EQ(py(report, "d['seh']['access']"), std::string("\"") + c.access + "\"");
    // For the jump into data the address is not known beforehand, but the fault address and the
    // instruction's address must be the same and not zero, since the fetch itself failed.
    if (c.fault_addr) EXPECT_EQ(py(report, "d['seh']['fault_addr']"), std::string("\"") + c.fault_addr + "\"");
    else EXPECT_EQ(py(report, "int(d['seh']['fault_addr'],16) == int(d['seh']['address'],16) != 0"), "true");
    // The stack pointer must lie within the reported stack, whose base is the high end and whose
    // limit is the low one.
    EXPECT_EQ(py(report, "int(d['seh']['stack_limit'],16) <= int(d['seh']['rsp'],16) <= int(d['seh']['stack_base'],16)"),
              "true");
    EXPECT_EQ(py(report, "d['seh']['module'] != '?' and d['seh']['module_base'] != '0x0'"), "true");
    EXPECT_EQ(py(report, "d['native_stack']['total_frames'] > 0"), "true");
    const std::string text = psx_test::read_file(report);
    // Two slips of pointer printing: a prefix added to a value that has one already, and the C
    // library's text for a null pointer.
    EXPECT_EQ(text.find("0x0x"), std::string::npos);
    EXPECT_EQ(text.find("(nil)"), std::string::npos);
    auto dumps = files_starting(dir.path(), "psx_freeze_dump_psx-runtime_");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(py(dumps[0], "d['wedge_kind_name']"), "\"fatal\"");
  }
  psx_test::TempDir dir;
  // A run of its own for the CPU part, since segv_write is a fault scenario that binds registers
  // with known values.
  run_child("segv_write", dir);
  const std::string report = dir.file("psx_last_run_report.json");
  EXPECT_EQ(py(report, "d['cpu']['pc']"), "\"0x80012340\"");
  EXPECT_EQ(py(report, "[d['cpu']['iec'], d['cpu']['im2'], d['cpu']['gpr'][31]]"), "[1, 1, \"0x8001007C\"]");
  // Python keeps the keys in the order of the file, so this fixes the order of the sections as
  // well as their names; a new section has to be added here too.
  EXPECT_EQ(py(report, "list(d.keys())"),
            "[\"reason\", \"exit_origin\", \"autocompile_degraded\", \"autocompile_degraded_reason\", \"build\", "
            "\"timestamp\", \"frame\", \"dispatch_depth\", \"last_func_addr\", \"last_store_pc\", "
            "\"interp_unsupported\", \"seh\", \"cpu\", \"ram_peeks\", \"overlay_loader\", \"recursion_func\", "
            "\"recent_fn\", \"reentry_interp_8001A954\", \"dispatch_8001A954\", \"dispatch_80046264\", "
            "\"stack_profile\", \"xprobe\", \"ce_profile\", \"native_stack\", \"dispatch_tail\", "
            "\"unknown_dispatch_tail\", \"dirty_block_tail\"]");
}

// A stop by signal is a normal exit with status 0 whose origin names the signal, while abort keeps
// its signal status and is reported by number, signal_6.
TEST(CrashReport, AbortAndExitSignals) {
  struct Case {
    const char* scenario;
    int status;
    const char* reason;
    const char* origin;
  } const cases[] = {
      {"abort", 128 + SIGABRT, "signal_6", "unknown"},
      {"sigint", 0, "atexit", "signal_sigint"},  // from kill: not the terminal's Ctrl-C
      {"sigint_terminal", 0, "atexit", "console_ctrl_c"},
      {"sigterm", 0, "atexit", "signal_sigterm"},
      {"sighup", 0, "atexit", "console_close"},
      {"sigquit", 0, "atexit", "console_ctrl_break"},
      {"exit", 0, "atexit", "sdl_window_close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    psx_test::TempDir dir;
    auto r = run_child(c.scenario, dir);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    const std::string report = dir.file("psx_last_run_report.json");
    EXPECT_EQ(py(report, "[d['reason'], d['exit_origin']]"),
              std::string("[\"") + c.reason + "\", \"" + c.origin + "\"]");
    // These endings have no faulting instruction, so the report must leave the fault record out.
    EXPECT_EQ(py(report, "'seh' in d"), "false");
    // Of these cases abort alone has a non-zero status, and it alone leaves a freeze dump.
    EXPECT_EQ(files_starting(dir.path(), "psx_freeze_dump_").size(), c.status ? 1u : 0u);
    // A .tmp file still there would mean that the report was not moved to its final name.
    EXPECT_FALSE(psx_test::file_exists(report + ".tmp"));
  }
  psx_test::TempDir dir;
  run_child("exit", dir);
  EXPECT_EQ(py(dir.file("psx_last_run_report.json"), "d['cpu']['gpr'][1]"), "\"0x80010004\"");
}

// A termination signal asks the main thread's loop to stop; the signal
// thread ends the process itself only when no loop takes the stop within
// the grace, or on a second signal, and a loop that took it is not cut off.
TEST(CrashReport, TheBackstopOfAStopNoLoopTakes) {
  using Clock = std::chrono::steady_clock;
  // The limits tell the endings apart: an unheeded stop must last through the grace, at least 4.5
  // s; a second signal must end it sooner, under 4 s; and a loop that took the stop must get its
  // full seven seconds, at least 6.5 s.
  const struct {
    const char* scenario;
    double min_s, max_s;
    bool left;  // the child's own exit ran
  } cases[] = {{"sigterm_unheeded", 4.5, 20, false}, {"sigterm_twice", 0, 4, false}, {"sigterm_taken_slow", 6.5, 20, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    psx_test::TempDir dir;
    const auto start = Clock::now();
    auto r = run_child(c.scenario, dir);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GE(took, c.min_s);
    EXPECT_LE(took, c.max_s);
    // The slow child writes this file after its sleep, so it must be there in that case and
    // missing where the signal thread ended the process.
    EXPECT_EQ(psx_test::file_exists(dir.file("left")), c.left);
    const std::string report = dir.file("psx_last_run_report.json");
    EXPECT_EQ(py(report, "[d['reason'], d['exit_origin']]"), "[\"atexit\", \"signal_sigterm\"]");
  }
}

// Without a server to keep alive, a fatal stop ends the process with status 1. A null message
// becomes "(fatal)", and with no CPU bound the report gives null for it and zero addresses for the
// memory peeks.
TEST(CrashReport, FatalStopWithoutTheServer) {
  psx_test::TempDir dir;
  auto r = run_child("fatal_null", dir);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("psxbrenmark: FATAL: (fatal) (report: " + dir.path() + "/psx_last_run_report.json)\n"),
            std::string::npos)
      << r.err;
  const std::string report = dir.file("psx_last_run_report.json");
  EXPECT_EQ(py(report, "[d['reason'], d['cpu']]"), "[\"(fatal)\", null]");
  EXPECT_EQ(py(report, "[d['ram_peeks']['ra']['addr'], d['ram_peeks']['s0']['addr'], d['ram_peeks']['jal_target']]"),
            "[\"0x00000000\", \"0x00000000\", {\"addr\": \"0x00000000\", \"len\": 0, \"hex\": \"\"}]");
  auto dumps = files_starting(dir.path(), "psx_freeze_dump_");
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(py(dumps[0], "[d['wedge_kind'], d['wedge_kind_name'], d['main_stack'], d['main_stack_samples']]"),
            "[4, \"fatal\", [], []]");

  // A second folder, so that the first child's report cannot be taken for this one's.
  psx_test::TempDir dir2;
  r = run_child("fatal_text", dir2);
  EXPECT_EQ(r.exit_code, 1);
  // The quote is kept, escaped, and the newline is dropped, so the two words run together.
  EXPECT_EQ(py(dir2.file("psx_last_run_report.json"), "d['reason']"), "\"bad \\\"thing\\\"happened\"");
}

TEST(CrashReport, BreakGuestWithoutTheServerExits) {
  psx_test::TempDir dir;
  auto r = run_child("break", dir);
  EXPECT_EQ(r.exit_code, 1);
  // Just the start of the address is compared, so the guest program may shift a little without
  // breaking the test.
  EXPECT_NE(r.err.find("psxbrenmark: FATAL: BREAK @ PC=0x800"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" (report: " + dir.path() + "/psx_last_run_report.json)\n"), std::string::npos) << r.err;
  const std::string report = dir.file("psx_last_run_report.json");
  EXPECT_EQ(py(report, "d['reason'].startswith('BREAK @ PC=0x800') and d['reason'].endswith('code=0x01234')"),
            "true");
  EXPECT_EQ(py(report, "d['cpu']['gpr'][0]"), "\"0x00000000\"");
  auto dumps = files_starting(dir.path(), "psx_freeze_dump_");
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(py(dumps[0], "d['wedge_kind_name']"), "\"fatal\"");
}

// Starts a child scenario that serves the debug port; its stderr goes to
// dir/stderr. The caller kills it.
pid_t spawn_serving_child(const std::string& scenario, const psx_test::TempDir& dir, int port) {
  const std::string err_path = dir.file("stderr");
  // Text still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int nul = open("/dev/null", O_WRONLY);
  // _exit leaves without running the exit handlers and stream flushes copied from the parent.
  // Status 127 means that the child could not be started.
  if (fd < 0 || nul < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
  dup2(fd, 2);
  dup2(nul, 1);
  setenv("PSX_TEST_CRASH_CASE", scenario.c_str(), 1);
  setenv("PSX_TEST_PORT", std::to_string(port).c_str(), 1);
  setenv("ASAN_OPTIONS", kChildAsan, 1);
  // The array points into strings that live until execv copies them, and it must end with a null
  // pointer. execv returns just on failure, which leads to the _exit after it.
  std::vector<char*> argv = {const_cast<char*>("/proc/self/exe")};
  for (const std::string& a : kChildArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv("/proc/self/exe", argv.data());
  _exit(127);
}

// Asks until the child's server answers with "ok":true (or gives up).
std::string ask_until_ok(int port, const std::string& line) {
  std::string reply;
  // An empty reply is followed by a pause of 10 ms, so a server that is still starting gets about
  // 30 seconds. The last reply is returned even when it is not an ok, so the caller has to check
  // it.
  for (int i = 0; i < 3000 && reply.find("\"ok\":true") == std::string::npos; ++i) {
    reply = dbgtest::request(port, line);
    if (reply.empty()) usleep(10000);
  }
  return reply;
}

// SIGKILL cannot be handled, so this also ends a child that is parked in a fatal stop. The wait
// then collects it and leaves no zombie.
void stop_child(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST(CrashReport, BreakGuestWithTheServerParksAndServes) {
  psx_test::TempDir dir;
  const int port = dbgtest::free_port();
  const pid_t pid = spawn_serving_child("break_server", dir, port);
  ASSERT_GT(pid, 0);
  const std::string regs = ask_until_ok(port, "{\"cmd\":\"get_registers\",\"id\":3}\n");
  // A second request shows that the parked process goes on serving and did not just answer once.
  const std::string again = dbgtest::request(port, "{\"cmd\":\"ping\"}\n");
  stop_child(pid);
  EXPECT_EQ(regs.rfind("{\"id\":3,\"ok\":true,\"frame\":", 0), 0u) << regs;
  EXPECT_NE(again.find("\"pong\":true"), std::string::npos);
  const std::string err = psx_test::read_file(dir.file("stderr"));
  EXPECT_NE(err.find("FATAL: BREAK @ PC=0x800"), std::string::npos) << err;
  EXPECT_NE(err.find(", code=0x01234 \xE2\x80\x94 emulation halted; TCP debug server stays live on port " +
                     std::to_string(port) + " for post-mortem ring queries.\n"),
            std::string::npos)
      << err;
  // The prefixed line belongs to a stop that ends the process; here the message must be the one
  // about the halted emulation instead.
  EXPECT_EQ(err.find("psxbrenmark: FATAL:"), std::string::npos) << "no exit line while parked";
  EXPECT_EQ(py(dir.file("psx_last_run_report.json"), "d['reason'].startswith('BREAK')"), "true");
}

TEST(CrashReport, FatalStopInsideACommandAnswersItAndServesOn) {
  psx_test::TempDir dir;
  const int port = dbgtest::free_port();
  const pid_t pid = spawn_serving_child("fatal_in_command", dir, port);
  ASSERT_GT(pid, 0);
  // Waits for the server to come up, so that the writes below do not meet a closed port.
  ASSERT_NE(ask_until_ok(port, "{\"cmd\":\"frame\"}\n"), "");
  // Channel 2 enabled, an impossible block count, then its start: the DMA
  // controller stops the machine inside the write_ram command.
  for (const char* write : {"\"addr\":\"0x1F8010F1\",\"val\":\"0x4B\"", "\"addr\":\"0x1F8010A4\",\"val\":\"0xFF\"",
                            "\"addr\":\"0x1F8010A5\",\"val\":\"0xFF\"", "\"addr\":\"0x1F8010A6\",\"val\":\"0xFF\"",
                            "\"addr\":\"0x1F8010A7\",\"val\":\"0xFF\"", "\"addr\":\"0x1F8010A9\",\"val\":\"0x02\""}) {
    // These bytes set the machine up without starting it, so each must still be answered. 0x4B in
    // the second byte of 0x1F8010F0 sets bit 11, channel 2's enable, and four bytes of 0xFF fill
    // the block register.
    EXPECT_EQ(dbgtest::request(port, std::string("{\"cmd\":\"write_ram\",") + write + "}\n"),
              "{\"id\":0,\"ok\":true}\n");
  }
  const auto t0 = std::chrono::steady_clock::now();
  // The last byte completes the little-endian control word: 0x02 in its second byte and 0x01 in
  // its fourth make 0x01000200, and bit 24 starts the transfer.
  const std::string stopped =
      dbgtest::request(port, "{\"cmd\":\"write_ram\",\"addr\":\"0x1F8010AB\",\"val\":\"0x01\"}\n");
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Asked on a new request after the stop, so an answer shows that the server outlived the command
  // that halted the machine.
  const std::string regs = dbgtest::request(port, "{\"cmd\":\"get_registers\",\"id\":5}\n");
  stop_child(pid);
  EXPECT_EQ(stopped, "") << "the stopped command's reply: the lines it made before the stop";
  EXPECT_LT(waited, 5.0) << "answered at once, not after the busy time-out";
  EXPECT_EQ(regs.rfind("{\"id\":5,\"ok\":true,", 0), 0u) << regs;
  const std::string err = psx_test::read_file(dir.file("stderr"));
  EXPECT_NE(err.find("FATAL: DMA ch2 insane transfer length"), std::string::npos) << err;
  EXPECT_NE(err.find("emulation halted; TCP debug server stays live on port " + std::to_string(port)),
            std::string::npos)
      << err;
}

TEST(CrashReport, QuitAnswersThenEndsTheProcess) {
  psx_test::TempDir dir;
  const int port = dbgtest::free_port();
  const pid_t pid = spawn_serving_child("quit", dir, port);
  ASSERT_GT(pid, 0);
  ASSERT_NE(ask_until_ok(port, "{\"cmd\":\"frame\"}\n"), "");
  EXPECT_EQ(dbgtest::request(port, "{\"cmd\":\"quit\",\"id\":7}\n"), "{\"id\":7,\"ok\":true}\n");
  int status = -1;
  // No kill here: the process has to end by itself after its reply, and this wait collects it.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The quit goes through the normal exit path, so the report is written there and names the
  // command as the origin.
  EXPECT_EQ(py(dir.file("psx_last_run_report.json"), "[d['reason'], d['exit_origin']]"), "[\"atexit\", \"tcp_quit\"]");
}

}  // namespace
