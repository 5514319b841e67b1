// The dispatch hook: rings, game-start detection and the function trace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/core/fntrace.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

// The hook keeps its state in globals that outlive a machine. Each test therefore starts unfrozen,
// with nothing armed and no game entry, and compares ring sequence numbers with a value read
// beforehand or after fntrace_clear.
class Hook : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<psx_test::GuestMachine>(psx_test::guest_rom("canonical"));
    g_insn_log_frozen = 0;
    fntrace_arm_clear();
    // An entry of 0 means that none is configured; setting it also clears the started flag.
    fntrace_set_game_range(0);
  }
  // Cleaning up here too keeps a frozen log or armed targets from reaching tests that do not use
  // this fixture.
  void TearDown() override {
    g_insn_log_frozen = 0;
    fntrace_arm_clear();
  }
  CPUState& cpu() { return machine_->cpu(); }
  std::unique_ptr<psx_test::GuestMachine> machine_;
};

TEST_F(Hook, DispatchTailRecordsTargetRaAndSp) {
  CPUState& c = cpu();
  c.gpr[31] = 0x80011111;
  c.gpr[29] = 0x801FF000;
  const uint64_t seq = g_disp_tail_seq;
  fntrace_record(&c, 0x80012345);
  ASSERT_EQ(g_disp_tail_seq, seq + 1);
  // The sequence number read before the call names the slot of the new entry, wrapped by the ring
  // size.
  const DispTailEntry& e = g_disp_tail[seq % FNTRACE_TAIL_ENTRIES];
  EXPECT_EQ(e.target, 0x80012345u);
  EXPECT_EQ(e.ra, 0x80011111u);
  EXPECT_EQ(e.sp, 0x801FF000u);
}

TEST_F(Hook, StackDomainRingRecordsMovesBetween64KiBRegions) {
  CPUState& c = cpu();
  // The kernel's current thread: process block at 0x1000, TCB at 0x2000.
  psx_write_word(0x80000108, 0x80001000);
  // The hook follows two pointers: the word at 0x108 gives 0x80001000, and the first word there
  // gives the 0x80002000 expected in e.tcb.
  psx_write_word(0x80001000, 0x80002000);
  const uint64_t seq = g_spdom_seq;
  c.gpr[29] = 0x801FF000;
  fntrace_record(&c, 0x80010000);  // first sp seen, or same region
  c.gpr[29] = 0x801FF100;
  fntrace_record(&c, 0x80010004);
  EXPECT_EQ(g_spdom_seq, seq);
  // The upper half of sp goes from 0x801F to 0x801E, which makes this a move. prev_sp is the last
  // sp seen, 0x801FF100, even though that call added no entry.
  c.gpr[29] = 0x801EF000;
  c.gpr[31] = 0x80017777;
  fntrace_record(&c, 0x80010008);
  ASSERT_EQ(g_spdom_seq, seq + 1);
  const SpdomEntry& e = g_spdom_ring[seq % FNTRACE_SPDOM_ENTRIES];
  EXPECT_EQ(e.seq, seq);
  EXPECT_EQ(e.prev_sp, 0x801FF100u);
  EXPECT_EQ(e.new_sp, 0x801EF000u);
  EXPECT_EQ(e.target, 0x80010008u);
  EXPECT_EQ(e.ra, 0x80017777u);
  EXPECT_EQ(e.tcb, 0x80002000u);
}

// Only the exact entry address starts the game, so 0x80018004 does not. The segment is ignored:
// 0xA0018000 and 0x80018000 are both physical 0x18000.
TEST_F(Hook, GameStartsOnceAtItsEntryWithTheStartActions) {
  CPUState& c = cpu();
  fntrace_set_game_range(0x80018000);
  // Nonzero words are needed here, or the check that the start actions clear the first 16 bytes
  // would prove nothing.
  for (uint32_t a = 0; a < 16; a += 4) psx_write_word(0x80000000 | a, 0x11111111);
  fntrace_record(&c, 0x80018004);
  EXPECT_EQ(fntrace_is_game_started(), 0);
  fntrace_record(&c, 0xA0018000);  // any segment of the entry
  EXPECT_EQ(fntrace_is_game_started(), 1);
  for (uint32_t a = 0; a < 16; a += 4) EXPECT_EQ(machine_->ram_word(a), 0u) << "low boot scratch cleared";
  // This marker would be wiped if a second dispatch to the entry ran the start actions again.
  psx_write_word(0x80000000, 0x22222222);
  fntrace_record(&c, 0x80018000);
  EXPECT_EQ(machine_->ram_word(0), 0x22222222u) << "the actions run once";
  fntrace_set_game_range(0x80018000);
  EXPECT_EQ(fntrace_is_game_started(), 0) << "a new range starts over";
}

TEST_F(Hook, NoEntryConfiguredNeverStartsTheGame) {
  CPUState& c = cpu();
  fntrace_record(&c, 0x80010000);
  // The direct call must respect the missing entry just as the hook does.
  fntrace_maybe_mark_game_started(&c, 0x80010000);
  EXPECT_EQ(fntrace_is_game_started(), 0);
}

TEST_F(Hook, ArmedTargetsAreTracedWithTheirRegisters) {
  CPUState& c = cpu();
  fntrace_clear();
  fntrace_record(&c, 0x80012B48);
  EXPECT_EQ(g_fntrace_seq, 0u) << "nothing armed";
  FntraceEntry e;
  EXPECT_EQ(fntrace_ring_read(0, &e), 0);
  fntrace_arm(0x80012B48);
  // Each register holds 0x1000 plus its own number, so a wrong one in the entry shows: s3 is
  // register 19, hence 0x1013.
  for (unsigned r : {4u, 5u, 6u, 7u, 19u, 29u, 31u}) c.gpr[r] = 0x1000 + r;
  fntrace_record(&c, 0x80012B40);
  fntrace_record(&c, 0x80012B48);
  fntrace_record(&c, 0xA0012B48);  // all 32 bits are compared
  ASSERT_EQ(g_fntrace_seq, 1u);
  ASSERT_EQ(fntrace_ring_read(0, &e), 1);
  EXPECT_EQ(e.target, 0x80012B48u);
  EXPECT_EQ(e.a0, 0x1004u);
  EXPECT_EQ(e.a3, 0x1007u);
  EXPECT_EQ(e.s3, 0x1013u);
  EXPECT_EQ(e.sp, 0x101Du);
  EXPECT_EQ(e.ra, 0x101Fu);
  // Index 1 equals the sequence count, so that entry has not been written yet and the read reports
  // 0.
  EXPECT_EQ(fntrace_ring_read(1, &e), 0);
}

TEST_F(Hook, DispatchToNullFreezesLaterTraces) {
  CPUState& c = cpu();
  fntrace_clear();
  // 0xFFFFFFFF turns on recording of every target, so only the freeze can explain why the second
  // dispatch is missing.
  fntrace_arm(0xFFFFFFFF);
  fntrace_record(&c, 0x00000000);
  EXPECT_EQ(g_fntrace_seq, 1u) << "the null dispatch itself is traced";
  EXPECT_EQ(g_insn_log_frozen, 1u);
  fntrace_record(&c, 0x80010000);
  EXPECT_EQ(g_fntrace_seq, 1u);
}

TEST_F(Hook, ArmingKeepsAtMost32DistinctTargets) {
  // The 33rd target is dropped and the repeated one below takes no slot. The last one kept is i =
  // 32, at 0x80010000 + 0x80.
  for (uint32_t i = 1; i <= 33; ++i) fntrace_arm(0x80010000 + 4 * i);
  fntrace_arm(0x80010004);
  ASSERT_EQ(fntrace_arm_count(), 32u);
  EXPECT_EQ(fntrace_arm_get(0), 0x80010004u);
  EXPECT_EQ(fntrace_arm_get(31), 0x80010080u);
  EXPECT_EQ(fntrace_arm_get(32), 0u);
  fntrace_arm(0xFFFFFFFF);
  // Arming 0 clears the list and also the record-all mode set on the line before.
  fntrace_arm(0);
  EXPECT_EQ(fntrace_arm_count(), 0u);
  CPUState& c = cpu();
  fntrace_clear();
  fntrace_record(&c, 0x80010004);
  EXPECT_EQ(g_fntrace_seq, 0u) << "record-all is off again";
}

TEST_F(Hook, ArmFromEnvironment) {
  struct Case {
    const char* value;
    uint32_t count;
    bool all;
  };
  // Commas, semicolons, blanks and tabs separate tokens, and unreadable tokens such as junk or
  // allx are skipped. "all" sets record-all without taking a slot, and -1 does the same because it
  // becomes 0xFFFFFFFF. A repeated 0x20 counts once, and a 0 between two targets leaves one, not
  // two.
  const Case cases[] = {
      {"0x80012B48, all;0x80012B40", 2, true},
      {"ALL", 0, true},
      {"allx 0x10", 1, false},
      {"junk,0x20;; 0x20\t050", 2, false},
      {"0x10 0 0x20", 1, false},
      {"-1", 0, true},
      {"0xFFFFFFFF", 0, true},
      {"", 0, false},
  };
  CPUState& c = cpu();
  for (const Case& t : cases) {
    // Arming adds to what is already there, so each case must start from an empty list.
    fntrace_arm_clear();
    setenv("PSX_TEST_FNTRACE_ARM", t.value, 1);
    fntrace_arm_from_env("PSX_TEST_FNTRACE_ARM");
    EXPECT_EQ(fntrace_arm_count(), t.count) << t.value;
    fntrace_clear();
    // No case lists this address, so it is traced only when record-all is on.
    fntrace_record(&c, 0x80099990);
    EXPECT_EQ(g_fntrace_seq, t.all ? 1u : 0u) << t.value;
  }
  unsetenv("PSX_TEST_FNTRACE_ARM");
  fntrace_arm_clear();
  // An unset variable arms nothing, just like an empty one.
  fntrace_arm_from_env("PSX_TEST_FNTRACE_ARM");
  EXPECT_EQ(fntrace_arm_count(), 0u);
  setenv("PSX_TEST_FNTRACE_ARM", "0x80012B48, all;0x80012B40", 1);
  fntrace_arm_from_env("PSX_TEST_FNTRACE_ARM");
  EXPECT_EQ(fntrace_arm_get(0), 0x80012B48u);
  EXPECT_EQ(fntrace_arm_get(1), 0x80012B40u);
  unsetenv("PSX_TEST_FNTRACE_ARM");
}

// The test runs its own executable again, filtered to itself. With the variable set the child
// takes the first branch and exits there, so it never starts another process.
TEST(FntraceAll, SwitchRecordsEveryDispatch) {
  // The switch is read once per process: run the check in a child.
  if (std::getenv("PSX_FNTRACE_ALL")) {
    auto machine = std::make_unique<psx_test::GuestMachine>(psx_test::guest_rom("canonical"));
    fntrace_record(&machine->cpu(), 0x80010000);
    fntrace_record(&machine->cpu(), 0x80010004);
    // Nothing was armed, so two entries prove the switch. Exit code 3 tells a wrong count from the
    // code 1 of an ordinary test failure.
    std::exit(g_fntrace_seq == 2 ? 0 : 3);
  }
  const auto r = psx_test::run_process("/proc/self/exe",
                                       {"--gtest_filter=FntraceAll.SwitchRecordsEveryDispatch"},
                                       {{"PSX_FNTRACE_ALL", "1"}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// These calls accept a null CPU and keep no state: adding a breakpoint reports -1, and enabling
// the trace still leaves it empty.
TEST(FntraceInert, SteppingInterfaceAnswersNothing) {
  interp_init();
  EXPECT_EQ(interp_step(nullptr), 0);
  EXPECT_EQ(interp_run(nullptr, 10), 0);
  EXPECT_EQ(interp_hit_breakpoint(), 0);
  EXPECT_EQ(interp_break_add(0x80010000), -1);
  EXPECT_EQ(interp_break_remove(0x80010000), 0);
  interp_break_clear_all();
  interp_trace_enable(1);
  EXPECT_EQ(interp_trace_count(), 0u);
  EXPECT_EQ(interp_trace_get(0), 0u);
}

}  // namespace
