// The scheduler loop, guest-thread switches through the TCBs, syscalls and
// the traps that stop the program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "guest_fixture.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/scheduler.h"
#include "runtime/interp/dirty_dispatch.h"
#include "support/test_support.h"

namespace guest {
namespace {

// No test here writes kSpA: it has to equal the stack pointer that the fixture puts in the first
// TCB. kThreadB and kSpB go to make_thread as the second thread's entry and stack.
constexpr uint32_t kThreadB = 0x80020000u;
constexpr uint32_t kSpA = 0x801FFF00u;
constexpr uint32_t kSpB = 0x801F0000u;

// The mapped guest functions capture nothing, so they report through this global, and the order of
// the marks shows the order of the run.
std::string g_log;

// A SYSCALL in generated code: pc = the instruction's address, then the call;
// a non-zero result returns to the dispatcher.
int syscall_at(CPUState* c, uint32_t pc, uint32_t number, uint32_t a1 = 0) {
  // r4 (a0) carries the syscall number and r5 (a1) its argument. pc has to be set before the call,
  // because EPC and the crash text take the instruction's address from it.
  c->gpr[4] = number;
  c->gpr[5] = a1;
  c->pc = pc;
  return psx_syscall(c, 0);
}

// ChangeThread(target) called from pc with return address ra.
void change_thread(CPUState* c, uint32_t pc, uint32_t target) {
  // A call from kMain + 0x10 gets ra = kMain + 0x18, which is where the tests map the second half
  // of the thread.
  c->gpr[31] = pc + 8;
  // After a non-zero result the next pc is already chosen, and writing ra over it would undo the
  // switch. Zero means the syscall was handled in place and left pc at 0.
  if (syscall_at(c, pc, 3, target)) return;
  c->pc = c->gpr[31];  // jr ra after the SYSCALL
}

class SchedulerTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_log.clear();
  }
  // Runs statement in a child that must stop with exit status 1, then
  // returns the psx_crash.txt it wrote.
  template <typename F>
  std::string crash_of(F statement) {
    // The true argument makes the temporary folder the working folder: the crash text is written
    // under a relative name and read back through dir.
    psx_test::TempDir dir(true);
    // The statement runs in a child process, so the registers, guest RAM and g_log of this process
    // keep their values and a test can go on after the crash. Only the file carries a result back.
    EXPECT_EXIT(statement(), ::testing::ExitedWithCode(1), "");
    return psx_test::read_file(dir.file("psx_crash.txt"));
  }
};

TEST_F(SchedulerTest, RunsTheProgramToItsEnd) {
  map(kMain, [](CPUState* c) {
    g_log += "main;";
    c->gpr[2] = 42;
  });
  run();
  EXPECT_EQ(g_log, "main;");
  EXPECT_EQ(ctx.gpr[2], 42u);
  EXPECT_EQ(g_in_scheduler_run, 0);
  EXPECT_EQ(ctx.gpr[29], kSpA) << "context restored from the current TCB";
  // Restoring shifts the low six bits of SR right by two, as an RFE does: a saved 0x404 becomes
  // 0x401.
  EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x401u) << "SR popped from the TCB";
}

// A thread continues at the resume pc saved in its TCB, not inside the function that made the
// call, so each half of a thread is a mapped function of its own.
TEST_F(SchedulerTest, TwoThreadsSwitchByChangeThread) {
  make_thread(1, kThreadB, kSpB);
  map(kMain, [](CPUState* c) {
    g_log += "A1;";
    // A and B keep different values in r16 (s0) across the switch, so a register that is not saved
    // or not loaded shows up as a "lost" mark in the log.
    c->gpr[16] = 0x5050;
    change_thread(c, kMain + 0x10, tcb(1));
  });
  map(kMain + 0x18, [](CPUState* c) {
    g_log += "A2;";
    if (c->gpr[16] != 0x5050) g_log += "A-lost-s0;";
  });
  map(kThreadB, [](CPUState* c) {
    g_log += "B1;";
    if (c->gpr[29] != kSpB) g_log += "B-wrong-sp;";
    // A restore leaves the resume pc in k0 (r26), and for a thread that has not run yet this is
    // its entry.
    if (c->gpr[26] != kThreadB) g_log += "B-wrong-k0;";
    if (c->cop0[PSX_COP0_SR] != 0x401u) g_log += "B-wrong-sr;";
    c->gpr[16] = 0xB0B0;
    change_thread(c, kThreadB + 0x20, tcb(0));
  });
  map(kThreadB + 0x28, [](CPUState* c) {
    g_log += "B2;";
    if (c->gpr[16] != 0xB0B0) g_log += "B-lost-s0;";
  });
  run();
  // A's code ends first; the loop goes back to B, which called last.
  EXPECT_EQ(g_log, "A1;B1;A2;B2;");
  EXPECT_EQ(word(tcb(1)), 0x4000u);
  EXPECT_EQ(word(tcb(1) + 136), kThreadB + 0x28) << "resume pc = ra";
  // Register rN is stored at offset 12 + 4 * (N - 1): sp (r29) at 124 and s0 (r16) at 72. The
  // resume pc follows at 136 and SR at 148.
  EXPECT_EQ(word(tcb(1) + 124), kSpB) << "sp";
  // Saving shifts the low six bits of SR left by two: 0x401 has 000001 there, which becomes 000100
  // and gives 0x404.
  EXPECT_EQ(word(tcb(1) + 148), 0x404u) << "SR with the KU/IE stack pushed";
  EXPECT_EQ(word(tcb(1) + 12 + 4 * 15), 0xB0B0u) << "s0";
  EXPECT_EQ(g_sched_escape_seq, 3u) << "two switches and one return";
}

TEST_F(SchedulerTest, ChangeThreadToTheRunningThreadContinuesAfterTheSyscall) {
  // Distinct values make a stray load visible: r16 must still be 0x110 after the call.
  for (uint32_t r = 1; r < 32; ++r) ctx.gpr[r] = 0x100 + r;
  ctx.gpr[31] = 0x80010040u;
  EXPECT_EQ(syscall_at(&ctx, 0x80010030u, 3, tcb(0)), 0);
  EXPECT_EQ(ctx.pc, 0u) << "nothing asks the caller to run the SYSCALL again";
  EXPECT_EQ(g_pc0_reason, PSX_PC0_CHANGE_TO_SELF);
  EXPECT_EQ(ctx.gpr[16], 0x110u);
  // The resume pc still names kMain, not the ra set above, so the TCB was left alone. The run
  // below starts from this same TCB.
  EXPECT_EQ(word(tcb(0) + 136), kMain) << "no save";

  // In a program: the thread goes on and the run ends.
  map(kMain, [](CPUState* c) {
    g_log += "a;";
    // The syscall returns 0 here, so change_thread itself sets pc to ra and the thread reaches
    // kMain + 0x18 without a restore.
    change_thread(c, kMain + 0x10, tcb(0));
  });
  map(kMain + 0x18, [](CPUState*) { g_log += "b;"; });
  run();
  EXPECT_EQ(g_log, "a;b;");
}

// The target slot was not set up by make_thread. The syscall then loads the caller's own TCB, so
// the live registers are replaced by whatever was saved there and the result is 1.
TEST_F(SchedulerTest, ChangeThreadToAFreeTcbResumesTheCurrentOne) {
  set_word(tcb(0) + 136, 0x80010100u);
  set_word(tcb(0) + 12 + 4 * 15, 0x1616u);
  set_word(tcb(0) + 12 + 4 * 25, 0x2626u);  // r26 is loaded here too
  ctx.gpr[16] = 1;
  EXPECT_EQ(syscall_at(&ctx, 0x80010030u, 3, tcb(1)), 1);
  EXPECT_EQ(ctx.pc, 0x80010100u);
  EXPECT_EQ(ctx.gpr[16], 0x1616u);
  // Unlike the usual restore, which puts the resume pc in r26, this path loads r26 from its slot.
  EXPECT_EQ(ctx.gpr[26], 0x2626u);
  EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x401u);
}

// With no current TCB there is nothing to save or load: pc comes from EPC, and SR is popped from
// 0x404 to 0x401.
TEST_F(SchedulerTest, ChangeThreadWithoutACurrentTcbReturnsThroughEpc) {
  set_current_tcb(0);
  ctx.cop0[PSX_COP0_EPC] = 0x80010200u;
  ctx.cop0[PSX_COP0_SR] = 0x404u;
  EXPECT_EQ(syscall_at(&ctx, 0x80010030u, 3, tcb(1)), 1);
  EXPECT_EQ(ctx.pc, 0x80010200u);
  EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x401u);
}

TEST_F(SchedulerTest, ChangeThreadFromAnUnsavedThreadSwitchesWithoutSaving) {
  make_thread(1, kThreadB, kSpB);
  static int a_runs;
  // Set apart from the declaration, because a static is initialised once per process and the test
  // may be repeated in it.
  a_runs = 0;
  map(kMain, [](CPUState* c) {
    if (++a_runs > 1) return;  // restarted from its unsaved TCB: done
    // The state word 0x1000 marks the caller's TCB as free, so the switch to B leaves its contents
    // as they were, with the resume pc still at kMain.
    c->write_word(tcb(0), 0x1000);
    change_thread(c, kMain + 0x10, tcb(1));
  });
  map(kThreadB, [](CPUState* c) {
    g_log += "B;";
    // The in-use state is back before B ends. The loop then enters A again from the old TCB, which
    // is why main runs a second time.
    c->write_word(tcb(0), 0x4000);
  });
  run();
  EXPECT_EQ(g_log, "B;");
  EXPECT_EQ(a_runs, 2);
  EXPECT_EQ(word(tcb(0) + 136), kMain) << "the caller was not saved";
}

TEST_F(SchedulerTest, TcbValidity) {
  // The table has four slots of 192 bytes. The cases are the first and last slot, an address
  // inside a slot, one slot past the end, one before the start, and zero.
  struct Case {
    uint32_t t;
    int valid;
  } cases[] = {
      {tcb(0), 1}, {tcb(3), 1}, {tcb(1) + 4, 0}, {tcb(4), 0}, {kTcbArray - 192, 0}, {0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(psx_tcb_valid(&ctx, c.t), c.valid) << std::hex << c.t;
    // An address that is no slot reads as state 0, whatever word lies there.
    EXPECT_EQ(psx_tcb_state(&ctx, c.t), c.valid ? word(c.t) : 0u);
  }
  // Validity depends on guest RAM and not just on the address: with this word cleared even the
  // first slot is refused.
  set_word(0x114, 0);
  EXPECT_EQ(psx_tcb_valid(&ctx, tcb(0)), 0);
}

TEST_F(SchedulerTest, SaveAndRestoreKeepTheLayout) {
  for (uint32_t r = 1; r < 32; ++r) ctx.gpr[r] = 0xA000 + r;
  ctx.hi = 0x4141;
  ctx.lo = 0x4242;
  ctx.cop0[PSX_COP0_SR] = 0x40000403u;
  ctx.cop0[PSX_COP0_CAUSE] = 0x20;
  // A marker in the r26 slot: the save has to step over it, while every other register from r1 to
  // r31 is written.
  set_word(tcb(2) + 12 + 4 * 25, 0x77777777u);
  const uint64_t ring_before = g_thread_ctx_ring_seq;
  psx_save_context_to_tcb(&ctx, tcb(2), 0x80012340u);
  for (uint32_t r = 1; r < 32; ++r) {
    if (r == 26) continue;
    EXPECT_EQ(word(tcb(2) + 12 + 4 * (r - 1)), 0xA000 + r) << r;
  }
  EXPECT_EQ(word(tcb(2) + 12 + 4 * 25), 0x77777777u) << "r26 is not saved";
  EXPECT_EQ(word(tcb(2) + 136), 0x80012340u);
  EXPECT_EQ(word(tcb(2) + 140), 0x4141u);
  EXPECT_EQ(word(tcb(2) + 144), 0x4242u);
  // The low bits 000011 become 001100, so 0x403 turns into 0x40C, and bit 30 stays.
  EXPECT_EQ(word(tcb(2) + 148), 0x4000040Cu);
  EXPECT_EQ(word(tcb(2) + 152), 0x20u);

  CPUState other = ctx;
  // Clearing the copy's registers makes sure that the values checked below come from the TCB. For
  // r25 that is 0xA000 + 25 = 0xA019.
  for (uint32_t r = 1; r < 32; ++r) other.gpr[r] = 0;
  EXPECT_EQ(psx_restore_context_from_tcb(&other, tcb(2)), 0x80012340u);
  EXPECT_EQ(other.gpr[26], 0x80012340u) << "the resume pc lands in k0";
  EXPECT_EQ(other.gpr[25], 0xA019u);
  EXPECT_EQ(other.cop0[PSX_COP0_SR], 0x40000403u);
  // The save and the restore each add one record. The counter is compared with its earlier value
  // because it is global.
  EXPECT_EQ(g_thread_ctx_ring_seq, ring_before + 2);
}

// Syscall 1 turns interrupts off and returns in v0 whether they were on, so the second call in a
// row gives 0. Syscall 2 turns them on. Both are handled in place, with result 0 and pc 0.
TEST_F(SchedulerTest, CriticalSections) {
  ctx.cop0[PSX_COP0_SR] = 0x401;
  EXPECT_EQ(syscall_at(&ctx, 0x80010030u, 1), 0);
  EXPECT_EQ(ctx.gpr[2], 1u);
  EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x400u);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(g_pc0_reason, PSX_PC0_CRITICAL_SECTION);
  EXPECT_EQ(syscall_at(&ctx, 0x80010030u, 1), 0);
  EXPECT_EQ(ctx.gpr[2], 0u);
  ctx.cop0[PSX_COP0_SR] = 0;
  EXPECT_EQ(syscall_at(&ctx, 0x80010030u, 2), 0);
  // Starting from 0, leaving the section sets the interrupt mask bit 0x400 as well as the enable
  // bit.
  EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x401u);
}

// The fixture's handler returns to EPC + 4, and the code mapped there has already run when
// syscall_at returns. No scheduler run is involved.
TEST_F(SchedulerTest, OtherSyscallsGoToTheKernelHandler) {
  map(0x80010034u, [](CPUState*) { g_log += "after;"; });
  ctx.cop0[PSX_COP0_SR] = 0x401;
  EXPECT_EQ(syscall_at(&ctx, 0x80010030u, 5), 1);
  EXPECT_EQ(word(kSyscallCount), 1u);
  EXPECT_EQ(ctx.cop0[PSX_COP0_EPC], 0x80010030u);
  // Bits 2 to 6 of Cause hold the exception code: 8, a syscall, shifted left by two is 0x20.
  EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE] & 0x7Cu, 0x20u);
  EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x401u) << "pushed, then popped by the handler's RFE";
  EXPECT_EQ(g_log, "after;");
}

TEST_F(SchedulerTest, SyscallWithNoHandlerStops) {
  set_word(kVector, 0);
  EXPECT_EQ(crash_of([&] { syscall_at(&ctx, 0x80010010u, 5); }),
            "SYSCALL 5 with no handler @ PC=0x80010010\n");
}

TEST_F(SchedulerTest, TrapMessages) {
  // psx_break and psx_unaligned_access print the pc they are given, while psx_arith_overflow has
  // no such argument and prints ctx.pc. The two addresses differ so that a mix-up shows.
  ctx.pc = 0x80010044u;
  EXPECT_EQ(crash_of([&] { psx_break(&ctx, 0x7, 0x80010010u); }),
            "BREAK @ PC=0x80010010, code=0x00007\n");
  EXPECT_EQ(crash_of([&] { psx_arith_overflow(&ctx); }), "OVERFLOW @ PC=0x80010044\n");
  ctx.gpr[31] = 0x31;
  ctx.gpr[16] = 0x16;
  // The report lists entries 0 to 10 from 0x800DFEE0. The mask is the word right after them, at
  // 0x800DFEE0 + 44 = 0x800DFF0C.
  set_word(0x800DFEE0u + 4 * 10, 0xCAFE);
  set_word(0x800DFF0Cu, 0x3F);
  std::string adel = crash_of([&] { psx_unaligned_access(&ctx, 0x80040001u, 0x80010050u); });
  EXPECT_EQ(adel.rfind("ADEL: addr=0x80040001 PC=0x80010050 ra=0x00000031 v0=0x00000000 "
                       "a0=0x00000000 t9=0x00000000 (hit #1)\n  Callback table at 0x800DFEE0: "
                       "[0]=0x00000000",
                       0),
            0u)
      << adel;
  EXPECT_NE(adel.find(" [10]=0x0000CAFE\n  Mask=0x0000003F s0=0x00000016 s1="), std::string::npos)
      << adel;
}

// The working folder may be one others write to: the crash text and the
// last-run report replace a link or a FIFO planted at their names (and at
// their old ".tmp" names), never following or waiting on one.
TEST_F(SchedulerTest, TheCrashReportsReplaceWhatIsPlantedAtTheirNames) {
  psx_test::TempDir dir(true);
  ASSERT_TRUE(psx_test::write_file(dir.file("outside.txt"), "the user's"));
  ASSERT_EQ(symlink(dir.file("outside.txt").c_str(), "psx_crash.txt"), 0);
  ASSERT_EQ(mkfifo("psx_crash.txt.tmp", 0644), 0);
  ASSERT_EQ(mkfifo("psx_last_run_report.json", 0644), 0);
  ASSERT_EQ(symlink(dir.file("outside.txt").c_str(), "psx_last_run_report.json.tmp"), 0);
  ctx.pc = 0x80010044u;
  EXPECT_EXIT(
      {
        alarm(20);  // a wait on a FIFO ends the child
        psx_arith_overflow(&ctx);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(psx_test::read_file(dir.file("outside.txt")), "the user's");
  for (const char* name : {"psx_crash.txt", "psx_last_run_report.json"}) {
    struct stat st;
    // lstat looks at the name itself. stat would follow a link that is still there and report its
    // target as a regular file.
    ASSERT_EQ(lstat(name, &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
  }
  EXPECT_EQ(psx_test::read_file(dir.file("psx_crash.txt")), "OVERFLOW @ PC=0x80010044\n");
}

TEST_F(SchedulerTest, UnknownDispatchFollowsStubs) {
  constexpr uint32_t kStub = 0x80030000u;
  struct Case {
    const char* name;
    uint32_t words[7];
    uint32_t expected_pc;
  } cases[] = {
      {"jr ra", {jr(31), 0}, 0x80012345u},
      {"j", {j(0x80031230u), 0}, 0x80031230u},
      {"addiu/jr", {addiu(8, 0, 0x1234), jr(8), addiu(4, 0, 0xFFFF)}, 0x1234u},
      {"lui/ori/jr", {lui(9, 0x8004), ori(9, 9, 0x5678), jr(9)}, 0x80045678u},
      {"lui/addiu/jr", {lui(9, 0x8004), addiu(9, 9, 0x8000), jr(9)}, 0x80038000u},
      {"table", {lui(10, 0x8005), addiu(10, 10, 0x100), sll(11, 5, 2), addu(10, 10, 11), lw(10, 10, 0), 0, jr(10)},
       0x80061234u},
      {"table, no nop", {lui(10, 0x8005), ori(10, 10, 0x100), sll(11, 5, 2), addu(10, 11, 10), lw(10, 10, 0), jr(10)},
       0x80061234u},
  };
  // The table cases index with r5 = 2: 0x80050100 + (2 << 2) = 0x80050108.
  set_word(0x80050108u, 0x80061234u);
  for (const Case& c : cases) {
    // All seven words are written, so nothing of a longer stub stays behind a shorter one. In
    // "lui/addiu/jr" the low half 0x8000 is sign-extended: 0x80040000 - 0x8000 = 0x80038000.
    for (uint32_t i = 0; i < 7; ++i) set_word(kStub + 4 * i, c.words[i]);
    ctx.gpr[31] = 0x80012345u;
    ctx.gpr[5] = 2;
    ctx.gpr[4] = 0;
    ctx.pc = 0;
    psx_unknown_dispatch(&ctx, kStub, kStub & 0x1FFFFFFFu);
    EXPECT_EQ(ctx.pc, c.expected_pc) << c.name;
  }
  EXPECT_EQ(ctx.gpr[4], 0u);
  // The loop clears r4 before each case, so the effect of this stub's delay slot is checked in a
  // separate call. 0xFFFF is sign-extended to 0xFFFFFFFF.
  set_word(kStub, addiu(8, 0, 0x1234));
  set_word(kStub + 4, jr(8));
  set_word(kStub + 8, addiu(4, 0, 0xFFFF));
  psx_unknown_dispatch(&ctx, kStub, 0);
  EXPECT_EQ(ctx.gpr[4], 0xFFFFFFFFu) << "the delay slot's constant";

  // A non-zero pc beforehand shows that the dispatch itself writes the 0.
  ctx.pc = 5;
  psx_unknown_dispatch(&ctx, 0, 0);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(g_pc0_reason, PSX_PC0_UNKNOWN_DISPATCH);
  ctx.pc = 5;
  // The key does not match the address, whose physical form is 0x77770: the exemption goes by the
  // key.
  psx_unknown_dispatch(&ctx, 0x80077770u, 0xE10u);
  EXPECT_EQ(ctx.pc, 0u) << "key 0xE10 is ignored";
}

TEST_F(SchedulerTest, SentinelOutsideAHandler) {
  g_async_rfe_resume_pc = 0x80017000u;
  const uint64_t fired = g_async_rfe_fire_count;
  psx_unknown_dispatch(&ctx, PSX_EXC_SENTINEL, 0x48);
  EXPECT_EQ(ctx.pc, 0x80017000u) << "continues at the interpreter's published RFE pc";
  EXPECT_EQ(g_async_rfe_fire_count, fired + 1);
  EXPECT_EQ(g_sentinel_reach_async, 0x80017000u);
  // With no resume pc published, the same sentinel takes the fatal path.
  g_async_rfe_resume_pc = 0;

  std::string crash = crash_of([&] { psx_unknown_dispatch(&ctx, PSX_EXC_SENTINEL, 0x48); });
  EXPECT_EQ(crash.rfind("FAIL-FAST unknown dispatch: addr=0x80000048 phys=0x00000048 ", 0), 0u) << crash;
  EXPECT_NE(crash.find("PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n"), std::string::npos);

  setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
  // The switches are reset after each change of the environment, so that the new value counts. The
  // pair at the end brings the default back for later tests.
  psx_switch_reset_for_tests();
  ctx.pc = 9;
  psx_unknown_dispatch(&ctx, 0x80077770u, 0x77770u);
  EXPECT_EQ(ctx.pc, 0u) << "survive and log";
  unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
  psx_switch_reset_for_tests();
}

TEST_F(SchedulerTest, MisalignedDispatchReportsBoundedRamHits) {
  // Twenty matches are planted, more than the 16 that the report lists.
  for (uint32_t i = 0; i < 20; ++i) set_word(0x80100000u + 8 * i, 0x80030002u);
  std::string crash = crash_of([&] { psx_unknown_dispatch(&ctx, 0x80030002u, 0x30002u); });
  EXPECT_EQ(crash.rfind("DISPATCH FATAL: misaligned target 0x80030002\n  aligned form: 0x80030000\n", 0), 0u);
  size_t hits = 0;
  for (size_t at = crash.find("= 0x80030002\n"); at != std::string::npos; at = crash.find("= 0x80030002\n", at + 1)) {
    ++hits;
  }
  EXPECT_EQ(hits, 16u);
  // The aligned form gets a scan of its own, and it has no match because only the misaligned value
  // was planted.
  EXPECT_NE(crash.find("  RAM scan for 0x80030000:\n    (not found in 2MB PSX RAM)\n"), std::string::npos);
  EXPECT_NE(crash.find("  dispatch_tail (last 0 of 0):\n"), std::string::npos);
}

TEST_F(SchedulerTest, NonDispatchableTcbResumeStops) {
  set_word(tcb(0) + 136, 0);
  EXPECT_EQ(crash_of([&] { run(); }),
            "scheduler: TCB 0x80002000 has non-dispatchable resume PC 0x00000000\n");
  // This value is caught while the TCB is being restored, hence the different message.
  set_word(tcb(0) + 136, PSX_EXC_SENTINEL);
  EXPECT_EQ(crash_of([&] { run(); }),
            "fatal: exception sentinel 0x80000048 persisted in TCB 0x80002000 resume PC "
            "(restore_context_from_tcb)\n");
}

TEST_F(SchedulerTest, ResumeAtRestartsTheLoop) {
  map(kMain, [](CPUState*) {
    g_log += "main;";
    psx_scheduler_resume_at(0x80018000u);
  });
  map(0x80018000u, [](CPUState*) { g_log += "resumed;"; });
  run();
  EXPECT_EQ(g_log, "main;resumed;");
  // Both values outlast the run: they still describe the resumed pc after the loop has ended.
  EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1);
  EXPECT_EQ(psx_compiled_irq_resume_pc(), 0x80018000u);
  EXPECT_EQ(crash_of([] { psx_scheduler_resume_at(0); }),
            "savestate restore: non-dispatchable resume PC 0x00000000\n");
}

TEST_F(SchedulerTest, ReturnToTheLobbyEndsTheRun) {
  map(kMain, [](CPUState*) {
    g_log += "main;";
    psx_request_return_to_lobby();
    // The request leaves the guest function for good, so code after it does not run.
    g_log += "not reached;";
  });
  run();
  EXPECT_EQ(g_log, "main;");
  EXPECT_EQ(psx_return_to_lobby_requested(), 1);
  EXPECT_EQ(g_sched_escape.code, uint32_t(PSX_SCHED_LOBBY));
}

TEST_F(SchedulerTest, HandlerThatSwitchesThreadsEntersTheOtherThread) {
  // Turns deferral off: the switch then happens inside the poll that took the interrupt, and A's
  // code after branch is abandoned.
  setenv("PSX_DEFER_SWITCH", "0", 1);
  psx_switch_reset_for_tests();
  make_thread(1, kThreadB, kSpB);
  handler_mode().switch_to_tcb = tcb(1);
  map(kMain, [](CPUState* c) {
    g_log += "A;";
    c->write_word(kIMask, 1);
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    branch(c, kMain + 0x20);
    g_log += "A-continued;";
    c->pc = 0;
  });
  map(kThreadB, [](CPUState*) { g_log += "B;"; });
  run();
  EXPECT_EQ(g_log, "A;B;");
  EXPECT_EQ(irq_count(), 1u);
  // The exception flag has to be cleared although the handler ended in another thread.
  EXPECT_EQ(psx_get_in_exception(), 0);
  unsetenv("PSX_DEFER_SWITCH");
  psx_switch_reset_for_tests();
}

TEST_F(SchedulerTest, SwitchInsideNativeCodeWaitsForTheNextPoll) {
  make_thread(1, kThreadB, kSpB);
  // The handler picks B during the first branch, but native code is still running there. A goes on
  // with its registers, and the second branch makes the switch.
  handler_mode().switch_to_tcb = tcb(1);
  map(kMain, [](CPUState* c) {
    g_log += "A;";
    c->gpr[16] = 0x1616;
    c->write_word(kIMask, 1);
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    branch(c, kMain + 0x20);
    // Deferred: the interrupted code goes on with its own registers.
    g_log += c->gpr[16] == 0x1616u && c->gpr[27] != 0xDEAD0027u ? "A-resumed;" : "A-clobbered;";
    // While the switch waits, the current TCB still has to be A's; otherwise a save would go to
    // the wrong thread.
    if (psx_sched_current_tcb(c) != tcb(0)) g_log += "wrong-tcb;";
    branch(c, kMain + 0x40);
    g_log += "not reached;";
    c->pc = 0;
  });
  map(kThreadB, [](CPUState*) { g_log += "B;"; });
  run();
  EXPECT_EQ(g_log, "A;A-resumed;B;");
  EXPECT_EQ(word(tcb(0) + 136), kMain + 0x40) << "saved with the check pc";
  EXPECT_EQ(word(tcb(0) + 12 + 4 * 15), 0x1616u);
}

TEST_F(SchedulerTest, DeferredSwitchIsCancelledWhenTheThreadChanged) {
  make_thread(1, kThreadB, kSpB);
  handler_mode().switch_to_tcb = tcb(1);
  map(kMain, [](CPUState* c) {
    c->write_word(kIMask, 1);
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    branch(c, kMain + 0x20);
    c->write_word(kPcb, tcb(2));  // the kernel moved on meanwhile
    // The pending switch was made for the first TCB. With another one current, this poll drops it
    // and A's code continues.
    branch(c, kMain + 0x40);
    g_log += "A-continued;";
    c->pc = 0;  // returns to the top
  });
  map(kThreadB, [](CPUState*) { g_log += "B;"; });
  run();
  EXPECT_EQ(g_log, "A-continued;");
}

TEST_F(SchedulerTest, BailLedgerCountsByFunctionAndTarget) {
  // The first two records differ in their second and fourth values but share 0x100 and 0x200, so
  // they count as one entry with count 2. The third makes the second distinct entry.
  psx_bail_record(0x100, 0x10, 0x200, 0x20);
  psx_bail_record(0x100, 0x11, 0x200, 0x21);
  psx_bail_record(0x300, 0x12, 0x400, 0x22);
  uint32_t fn = 0, target = 0, distinct = 0;
  uint64_t count = 0;
  // Outputs that are not wanted may be null.
  psx_bail_ledger_top(&fn, nullptr, &target, nullptr, &count, &distinct);
  EXPECT_EQ(fn, 0x100u);
  EXPECT_EQ(target, 0x200u);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(distinct, 2u);
  EXPECT_EQ(g_bail_first_wild_pc, 0x200u);
}

}  // namespace
}  // namespace guest
