// Guest threads on host fibers (PSX_HLE_SCHEDULER=0): ChangeThread keeps
// each thread's host frames alive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "guest_fixture.h"
#include "runtime/core/fibers.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/scheduler.h"
#include "support/test_support.h"

namespace guest {
namespace {

// Two guest threads, main on TCB 0 and a second on TCB 1, run as host lambdas with the HLE
// scheduler off by default. A lambda switches threads in the middle of its body through
// change_thread, and the marks appended to g_log show where control went next. Lambdas are mapped
// as plain function pointers and cannot capture, so results travel through globals or statics that
// are reset before a run. The last two tests cover the fiber stack size and the limit of the
// thread table.
constexpr uint32_t kThreadB = 0x80020000u;
std::string g_log;
int g_depth_marker = 0;

// Issues the SYSCALL at pc as guest code would: a0 = 3 selects the thread change and a1 names the
// target TCB. The tests read 0 as having continued in the same host frame, and non-zero as a
// request to unwind.
int change_thread(CPUState* c, uint32_t pc, uint32_t target) {
  c->gpr[31] = pc + 8;
  c->gpr[4] = 3;
  c->gpr[5] = target;
  c->pc = pc;
  return psx_syscall(c, 0);
}

class FiberModeTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Has to follow GuestTest::SetUp, which sets this default to 1.
    psx_hle_scheduler_set_default(0);
    g_log.clear();
    g_depth_marker = 0;
    make_thread(1, kThreadB, 0x801F0000u);
  }
  void TearDown() override {
    psx_hle_scheduler_set_default(1);
    GuestTest::TearDown();
  }
};

TEST_F(FiberModeTest, ModeFollowsTheSwitchAndTheDefault) {
  EXPECT_EQ(psx_hle_scheduler_enabled(), 0);
  setenv("PSX_HLE_SCHEDULER", "1", 1);
  psx_switch_reset_for_tests();
  EXPECT_EQ(psx_hle_scheduler_enabled(), 1);
  setenv("PSX_HLE_SCHEDULER", "", 1);
  psx_switch_reset_for_tests();
  EXPECT_EQ(psx_hle_scheduler_enabled(), 0) << "empty: the default";
  setenv("PSX_HLE_SCHEDULER", "0", 1);
  psx_switch_reset_for_tests();
  // With the default now 1, a mode of 0 can come from the variable alone, which shows that the
  // variable wins over the default.
  psx_hle_scheduler_set_default(1);
  EXPECT_EQ(psx_hle_scheduler_enabled(), 0);
  unsetenv("PSX_HLE_SCHEDULER");
  psx_switch_reset_for_tests();
}

TEST_F(FiberModeTest, ThreadsContinueAfterTheirSyscall) {
  map(kMain, [](CPUState* c) {
    // Host state below the SYSCALL survives the switch.
    int frame_value = 1234;
    g_log += "A1;";
    if (change_thread(c, kMain + 0x10, tcb(1)) != 0) g_log += "A-unwound;";
    g_log += frame_value == 1234 ? "A2;" : "A-frame-lost;";
    if (change_thread(c, kMain + 0x30, tcb(1)) != 0) g_log += "A-unwound;";
    g_log += "A3;";
    c->pc = 0;
  });
  map(kThreadB, [](CPUState* c) {
    g_log += "B1;";
    change_thread(c, kThreadB + 0x10, tcb(0));
    g_log += "B2;";
    c->pc = 0;  // B's code returns: back to the thread that switched to it
  });
  run();
  // A1 switches to B1, B switches back to A2, A switches again and B goes on at B2 instead of its
  // entry. B's end then lets A finish with A3.
  EXPECT_EQ(g_log, "A1;B1;A2;B2;A3;");
  EXPECT_EQ(g_pc0_reason, PSX_PC0_FIBER_RESUMED);
  EXPECT_EQ(psx_sched_current_tcb(&ctx), tcb(0));
}

TEST_F(FiberModeTest, AFinishedThreadStartsAgainFromItsTcb) {
  static int b_runs;
  b_runs = 0;
  map(kMain, [](CPUState* c) {
    change_thread(c, kMain + 0x10, tcb(1));
    // B has ended by now, so this switch enters its code from the top again and b_runs reaches 2.
    change_thread(c, kMain + 0x20, tcb(1));
    c->pc = 0;
  });
  map(kThreadB, [](CPUState* c) {
    ++b_runs;
    c->pc = 0;
  });
  run();
  EXPECT_EQ(b_runs, 2);
  PsxHostThread* slot = psx_find_host_thread(tcb(1));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->finished, 1);
}

TEST_F(FiberModeTest, ChangeThreadToItselfContinues) {
  map(kMain, [](CPUState* c) {
    // change_thread stored kMain + 0x10 in pc, so a pc of 0 here was set by the syscall.
    g_log += change_thread(c, kMain + 0x10, tcb(0)) == 0 && c->pc == 0 ? "ok;" : "bad;";
    c->pc = 0;
  });
  run();
  EXPECT_EQ(g_log, "ok;");
  EXPECT_EQ(g_pc0_reason, PSX_PC0_CHANGE_TO_SELF);
}

TEST_F(FiberModeTest, ResumeRequestedOnAGuestFiberIsHandedToTheLoop) {
  map(kMain, [](CPUState* c) {
    g_log += "A;";
    change_thread(c, kMain + 0x10, tcb(1));
    g_log += "A-after;";
    c->pc = 0;
  });
  map(kThreadB, [](CPUState*) {
    g_log += "B;";
    psx_scheduler_resume_at(0x80018000u);  // as a savestate load would
  });
  map(0x80018000u, [](CPUState* c) {
    g_log += "resumed;";
    c->pc = 0;
  });
  run();
  // A-after is missing because main's suspended lambda is not continued; the run goes on at the
  // requested address.
  EXPECT_EQ(g_log, "A;B;resumed;");
}

TEST_F(FiberModeTest, StackSizeSwitch) {
  EXPECT_EQ(psx_fiber_stack_bytes(), 1024u * 1024);
  setenv("PSX_FIBER_STACK_KB", "64", 1);
  psx_switch_reset_for_tests();
  // 64 KB is below the floor and gives 256 KB, while 2048 KB below is taken as asked.
  EXPECT_EQ(psx_fiber_stack_bytes(), 256u * 1024);
  setenv("PSX_FIBER_STACK_KB", "2048", 1);
  psx_switch_reset_for_tests();
  EXPECT_EQ(psx_fiber_stack_bytes(), 2048u * 1024);
  unsetenv("PSX_FIBER_STACK_KB");
  psx_switch_reset_for_tests();
}

TEST_F(FiberModeTest, TheThirtyThirdThreadStops) {
  // The test starts its own executable again with this variable set, and the child takes this
  // branch. The marker file proves that 32 allocations passed, so the exit code of 1 belongs to
  // the 33rd.
  if (std::getenv("PSX_FIBER_TABLE_CHILD")) {
    // A fresh process: the table starts empty.
    for (int i = 0; i < 32; ++i) psx_alloc_host_thread();
    psx_test::write_file("32-taken", "");
    psx_alloc_host_thread();
    return;
  }
  psx_test::TempDir dir;
  auto r = psx_test::run_process("/proc/self/exe",
                                 {"--gtest_filter=FiberModeTest.TheThirtyThirdThreadStops"},
                                 {{"PSX_FIBER_TABLE_CHILD", "1"}}, dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(psx_test::file_exists(dir.file("32-taken")));
  EXPECT_EQ(psx_test::read_file(dir.file("psx_crash.txt")), "BIOS thread fiber table full\n");
}

}  // namespace
}  // namespace guest
