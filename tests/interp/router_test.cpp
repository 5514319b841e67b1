// The dirty-RAM router: admission, run ends, guards, records.
#include <cstdlib>
#include <map>
#include <vector>
#include <string>

#include "interp_fixture.h"
#include "frontend/frontend_hooks.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/timebase.h"
#include "support/test_support.h"

using namespace mips;

namespace {

// Checks what dirty_ram_dispatch does with an address depending on the page it lies in, how far a
// run goes, and what it leaves in cpu.pc and the counters. A result of 0 means nothing was run and
// the caller must decide; 1 means the run ended with cpu.pc at the next address, or 0 for a return
// to the caller. Counters are global, so tests usually compare them with a value read beforehand.
// Environment switches need a fresh process, so those tests start this same executable again with
// a disabled test selected.
constexpr uint32_t kDirty = 0x80100000;   // marked as code: interpreted
constexpr uint32_t kText = 0x80050000;    // game text window, clean page
constexpr uint32_t kClean = 0x80094000;   // outside the text, below the overlay floor
constexpr uint32_t kKernel = 0x8000F000;  // first 64 KiB, dirty once stored to

class RouterTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    // The mask turns the guest address into an offset in the 2 MiB of RAM, 0x100000, so the marked
    // range ends before 0x80110000.
    dirty_ram_mark_executable_range(kDirty & 0x1FFFFF, 0x10000);
  }

  // Kernel code is written by CPU stores, which mark its page dirty.
  void store_code(uint32_t addr, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      psx_write_word(addr, w);
      addr += 4;
    }
  }

  // The routed-address table entry of a guest address: index = address x
  // 227761 mod 262144, linear probing over at most 128 entries.
  const DirtyRamPcEntry* table_entry(uint32_t addr) const {
    if (!g_dirty_ram_pc_table) return nullptr;
    // The full address can be hashed although entries hold physical ones: the table size is a
    // power of two, 2^18, so the segment bits vanish in the remainder.
    uint32_t index = (addr * 227761u) % DIRTY_RAM_PC_TABLE_SIZE;
    for (uint32_t k = 0; k < DIRTY_RAM_PC_TABLE_PROBE; ++k) {
      const DirtyRamPcEntry& e = g_dirty_ram_pc_table[(index + k) % DIRTY_RAM_PC_TABLE_SIZE];
      if (e.pc == (addr & 0x1FFFFFFF)) return &e;
      // An empty slot ends the probe, since linear probing would have put the address there at the
      // latest.
      if (e.pc == 0) return nullptr;
    }
    return nullptr;
  }
};

TEST_F(RouterTest, CleanAddressOutsideTheTextIsDeclined) {
  place(kClean, {addiu(t0, t0, 1)});
  uint64_t insns = g_dirty_ram_insns_run;
  // An arbitrary non-zero value, so that a dispatch which clears or replaces the word is noticed.
  g_exec_phase = 7;
  g_dirty_interp_active = 0;
  EXPECT_EQ(dirty_ram_dispatch(&cpu, kClean, 0), 0);
  EXPECT_EQ(g_dirty_ram_insns_run, insns);
  EXPECT_EQ(cpu.gpr[t0], 0u);
  EXPECT_EQ(g_exec_phase, 7u) << "mode words are restored on every return";
  EXPECT_EQ(g_dirty_interp_active, 0);
  g_exec_phase = 0;
}

// The second addiu is there to be left alone: had it run, t0 would be 2.
TEST_F(RouterTest, CleanTextPageRunsOneInstruction) {
  place(kText, {addiu(t0, t0, 1), addiu(t0, t0, 1)});
  EXPECT_EQ(dirty_ram_dispatch(&cpu, kText, 0), 1);
  EXPECT_EQ(cpu.gpr[t0], 1u);
  EXPECT_EQ(cpu.pc, kText + 4) << "sequential flow into clean code ends the run";
}

TEST_F(RouterTest, CleanTextBranchRunsWithItsDelaySlot) {
  place(kText, {beq(zero, zero, 3), addiu(t1, t1, 1)});
  EXPECT_EQ(dirty_ram_dispatch(&cpu, kText, 0), 1);
  EXPECT_EQ(cpu.gpr[t1], 1u);
  // The branch target is the delay slot plus three instructions: 4 + 12 = 16.
  EXPECT_EQ(cpu.pc, kText + 16) << "a transfer to a clean page ends the run";
}

TEST_F(RouterTest, KernelCodeRunsOneBlock) {
  // The branch at +4 goes to +8 + 2 * 4 = +16. Its delay slot at +8 runs, +12 is jumped over, and
  // the instruction at +16, which would set t3, is not reached.
  store_code(kKernel, {addiu(t0, zero, 1), beq(zero, zero, 2), addiu(t1, zero, 2),
                       addiu(t2, zero, 3), addiu(t3, zero, 4), jr(ra), nop()});
  EXPECT_EQ(dirty_ram_dispatch(&cpu, kKernel, 0), 1);
  EXPECT_EQ(cpu.pc, kKernel + 16) << "the first transfer ends a kernel run";
  EXPECT_EQ(cpu.gpr[t1], 2u);
  EXPECT_EQ(cpu.gpr[t3], 0u);
}

TEST_F(RouterTest, DirtyCodeRunsUntilTheCallerReturnAddress) {
  const uint32_t ret = kDirty + 0x40;
  place(kDirty, {addiu(t0, zero, 5), j(kDirty + 0x20), nop()});
  place(kDirty + 0x20, {addiu(t0, t0, 1), addiu(t0, t0, 1)});
  // Fills the gap up to +0x40, so the run arrives at the return address by plain sequential flow.
  place(kDirty + 0x28, {nop(), nop(), nop(), nop(), nop(), nop()});
  uint64_t insns = g_dirty_ram_insns_run;
  EXPECT_EQ(dirty_ram_dispatch(&cpu, kDirty, ret), 1);
  EXPECT_EQ(cpu.pc, ret);
  EXPECT_EQ(cpu.gpr[t0], 7u);
  // Three instructions up to the delay slot of the jump, two additions and six nops.
  EXPECT_EQ(g_dirty_ram_insns_run - insns, 11u);
  // Jumping straight to the return address ends the run as well.
  place(kDirty + 0x80, {jr(ra), nop()});
  cpu.gpr[ra] = ret;
  EXPECT_EQ(dirty_ram_dispatch(&cpu, kDirty + 0x80, ret), 1);
  EXPECT_EQ(cpu.pc, ret);
}

TEST_F(RouterTest, CallReturningToZeroLeavesPcZero) {
  place(kDirty, {jr(ra), nop()});
  cpu.gpr[ra] = 0;
  EXPECT_EQ(dirty_ram_dispatch(&cpu, kDirty, 0), 1);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_pczero_latched, 1u);
}

TEST_F(RouterTest, InstructionGuardYieldsAfterAMillion) {
  const uint32_t loop = kDirty + 0x800;
  // A branch to itself, so the run can end only through the guard.
  place(loop, {beq(zero, zero, -1), nop()});
  uint64_t yields = g_dirty_ram_guard_yields;
  uint64_t insns = g_dirty_ram_insns_run;
  EXPECT_EQ(dirty_ram_dispatch(&cpu, loop, 0), 1);
  EXPECT_EQ(g_dirty_ram_guard_yields, yields + 1);
  EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
  EXPECT_EQ(g_dirty_ram_last_unsupported_pc, loop);
  EXPECT_EQ(g_dirty_ram_last_unsupported_insn, beq(zero, zero, -1));
  EXPECT_EQ(cpu.pc, loop) << "the pc is the next instruction to run";
  // Each loop pass is the branch and its delay slot; the slot is counted too.
  EXPECT_GE(g_dirty_ram_insns_run - insns, 1000000u);
  const DirtyRamPcEntry* e = table_entry(loop);
  ASSERT_NE(e, nullptr);
  // The entry's count leaves out the delay slots and is therefore exactly the limit, while the
  // global one, which includes them, is only bounded from below.
  EXPECT_EQ(e->insns, 1000000u);
}

TEST_F(RouterTest, UnsupportedInstructions) {
  // Primary opcode 0x11, coprocessor 1, which the interpreter does not implement.
  const uint32_t cop1 = 0x44000000u;
  place(kDirty, {cop1});
  uint64_t aborts = g_dirty_ram_aborts;
  EXPECT_EQ(dirty_ram_dispatch(&cpu, kDirty, 0), 0) << "nothing ran: the caller decides";
  EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);

  place(kDirty + 0x100, {addiu(t0, zero, 1), cop1});
  // Distinct values for ra and sp, because the diagnostics must keep them as they were when the
  // run was entered.
  cpu.gpr[ra] = 0x80123450;
  cpu.gpr[sp] = 0x801FF000;
  uint64_t midblock = g_dirty_ram_unsupported_midblock;
  // One instruction has already changed t0, so the call can no longer report that nothing ran; it
  // returns 1 with pc 0 instead.
  EXPECT_EQ(dirty_ram_dispatch(&cpu, kDirty + 0x100, 0), 1);
  EXPECT_EQ(cpu.pc, 0u) << "a later unsupported instruction returns to the caller";
  EXPECT_EQ(g_dirty_ram_unsupported_midblock, midblock + 1);
  EXPECT_EQ(g_dirty_ram_last_unsupported_entry, kDirty + 0x100);
  EXPECT_EQ(g_dirty_ram_last_unsupported_entry_ra, 0x80123450u);
  EXPECT_EQ(g_dirty_ram_last_unsupported_entry_sp, 0x801FF000u);
  EXPECT_EQ(g_dirty_ram_last_unsupported_insns, 1u);
  EXPECT_EQ(g_dirty_ram_last_unsupported_pc, kDirty + 0x104);
  EXPECT_EQ(g_dirty_ram_last_unsupported_insn, cop1);
  EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "primary opcode");
}

TEST_F(RouterTest, SentinelOutsideAnExceptionReturns) {
  uint64_t dirty = g_sentinel_reach_dirty, traps = g_sentinel_reach_traps;
  // Something other than 0, so the check below shows that the dispatch cleared it.
  cpu.pc = 0x1234;
  EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80000048, 0), 1);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_sentinel_reach_dirty, dirty + 1);
  EXPECT_EQ(g_sentinel_reach_traps, traps + 1);
}

TEST_F(RouterTest, RoutedAddressesAreRecorded) {
  place(kDirty + 0x200, {jr(ra), nop()});
  cpu.gpr[ra] = kDirty + 0x300;
  for (int i = 0; i < 3; ++i) dirty_ram_dispatch(&cpu, kDirty + 0x200, kDirty + 0x300);
  const uint32_t phys = (kDirty + 0x200) & 0x1FFFFFFF;
  const DirtyRamPcEntry* e = table_entry(kDirty + 0x200);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->hits, 3u);
  EXPECT_EQ(e->insns, 3u) << "the JR of each run; its delay slot counts only globally";
  EXPECT_EQ(e->entries, 3u);
  EXPECT_EQ(e->ext_ra, kDirty + 0x300);
  // The bitmap has one bit per instruction word, so each 32-bit element covers 128 bytes. Physical
  // 0x100200 is bit 0 of element 0x2004.
  EXPECT_NE(g_dirty_ram_dispatch_pc_bitmap[phys / 128] & (1u << ((phys / 4) % 32)), 0u);
}

// A wait on a RAM word in clean game text runs one instruction per routed
// call, and each run polls on its way out at a pc of its own: the idle-loop
// watch follows only the poll at the loop's branch, as in compiled code, and
// skips the wait up to the vertical blank.
TEST_F(RouterTest, AWaitLoopInCleanTextIsSkippedUpToTheVblank) {
  // The branch at +8 goes to +12 - 12 = +0. Its delay slot at +12 runs together with it, which is
  // why the pc is never seen there.
  place(kText, {lw(v0, 0x200, v1), nop(), beq(v0, a0, -3), nop()});
  cpu.gpr[v1] = 0x80000000;
  cpu.gpr[a0] = 0;  // the word at 0x200 stays 0: the loop never ends by itself
  i_stat = 0;
  i_mask = 1;  // the vertical blank is the event the wait is for
  g_idle_skip_enabled = 1;
  g_idle_skip_count = 0;
  // Read before the first dispatch, so it measures the same span as the cycle difference checked
  // at the end.
  const uint32_t to_vblank = interrupts_cycles_to_vblank();
  const uint64_t start = psx_cycle_count;
  uint32_t pc = kText;
  int dispatches = 0;
  // One pass of the loop takes three dispatches. The limit of 300 only keeps a failed skip from
  // running on; the check below wants fewer than 60.
  for (; dispatches < 300 && !(i_stat & 1u); ++dispatches) {
    ASSERT_EQ(dirty_ram_dispatch(&cpu, pc, 0), 1);
    pc = cpu.pc;
    ASSERT_TRUE(pc == kText || pc == kText + 4 || pc == kText + 8) << std::hex << pc;
  }
  EXPECT_EQ(g_idle_skip_count, 1u);
  EXPECT_EQ(g_idle_skip_last_pc, kText) << "the branch's target is the watched pc";
  EXPECT_EQ(i_stat & 1u, 1u) << "the skip reached the vertical blank";
  EXPECT_GE(psx_cycle_count - start, to_vblank);
  EXPECT_LT(dispatches, 60) << "a few iterations to see the loop repeat, then the skip";
  // These globals outlive the test and would otherwise affect the ones that follow.
  g_idle_skip_enabled = -1;
  i_stat = 0;
  i_mask = 0;
}

// The three per-frame site records as JSON: byte-identical to plain
// formatting when it fits, cut cleanly when it does not.
TEST_F(RouterTest, SiteRecordsJson) {
  place(0x8001A954, {nop()});
  for (uint64_t frame = 10; frame < 14; ++frame) {
    s_frame_count = frame;
    // Frames 10 to 13 get 1, 2, 3 and 4 dispatches. The maximum still reads 3 in the report
    // because the current frame, with its 4, has not been closed yet.
    for (uint64_t n = 0; n <= frame - 10; ++n) dirty_ram_dispatch(&cpu, 0x8001A954, 0);
  }
  char full[8192];
  int len = dirty_ram_re954_json(full, sizeof full);
  ASSERT_GT(len, 0);
  EXPECT_EQ(static_cast<size_t>(len), std::string(full).size());
  EXPECT_NE(std::string(full).find("\"dispatch_8001A954\": {\"max_per_frame\":3,\"cur_frame\":13,"
                                   "\"cur_count\":4,\"history\":[{\"f\":10,\"n\":1,\"cyc\":"),
            std::string::npos)
      << full;
  EXPECT_NE(std::string(full).find("  \"reentry_interp_8001A954\": {"), std::string::npos);
  // A site that was not reached shows frame 0xFFFFFFFF and an empty history.
  EXPECT_NE(std::string(full).find("  \"dispatch_80046264\": {\"max_per_frame\":0,\"cur_frame\":"
                                   "4294967295,\"cur_count\":0,\"history\":[]},\n"),
            std::string::npos);
  char again[4096];
  // Same length and text again: producing the report does not change the records.
  EXPECT_EQ(dirty_ram_re954_json(again, sizeof again), len);
  EXPECT_STREQ(again, full);
  // The sizes len - 1 and len are both too small, since the terminator needs a byte as well. With
  // size 1 just the empty string fits.
  for (int size : {1, 2, 40, 97, 150, 300, len - 1, len}) {
    std::vector<char> buf(static_cast<size_t>(size));  // exact size: ASan sees any overrun
    int n = dirty_ram_re954_json(buf.data(), size);
    EXPECT_LT(n, size) << size;
    EXPECT_EQ(static_cast<size_t>(n), std::string(buf.data()).size()) << size;
  }
  s_frame_count = 0;
}

// Switch variants run in a child process: switches are read once.
int child_recursion(const char* limit, int depth) {
  std::map<std::string, std::string> env = {{"PSX_INTERP_TEST_DEPTH", std::to_string(depth)}};
  // A null limit leaves the variable out of the child's settings, which differs from setting it to
  // an empty string.
  if (limit) env["PSX_RECURSION_LIMIT"] = limit;
  psx_test::TempDir dir;
  auto r = psx_test::run_process(
      "/proc/self/exe",
      {"--gtest_filter=RouterChild.DISABLED_Recursion", "--gtest_also_run_disabled_tests"}, env,
      dir.path());
  // GoogleTest also exits with 1 when a test fails, so the message is needed to tell a tripped
  // guard from a failed assertion.
  if (r.exit_code == 1) {
    EXPECT_NE(r.err.find("dispatch recursion guard tripped \xE2\x80\x94 runaway self-call (see "
                         "dispatch_depth + dirty_block cycle for the recursing PC)"),
              std::string::npos)
        << r.err;
  }
  return r.exit_code;
}

// The disabled prefix keeps this out of normal runs. It uses no fixture, so it prepares RAM, the
// executable range and the CPU itself; the cleared RAM supplies nops to run.
TEST(RouterChild, DISABLED_Recursion) {
  const char* depth = std::getenv("PSX_INTERP_TEST_DEPTH");
  ASSERT_NE(depth, nullptr);
  std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
  dirty_ram_mark_executable_range(0x100000, 0x1000);
  CPUState cpu{};
  // Registers are numbered 0 to 31, so 32 names none of them and no load is pending.
  cpu.pending_load_reg = 32;
  // Sets the depth counter directly instead of nesting that many real calls.
  g_psx_dispatch_depth = std::atoi(depth);
  dirty_ram_dispatch(&cpu, 0x80100000, 0);
  g_psx_dispatch_depth = 0;
}

// A depth equal to the limit still passes and one more trips the guard. That places the default at
// 256 and shows 40 being used as given.
TEST(RouterEnv, RecursionLimit) {
  EXPECT_EQ(child_recursion(nullptr, 256), 0);
  EXPECT_EQ(child_recursion(nullptr, 257), 1);
  EXPECT_EQ(child_recursion("", 256), 0) << "empty means the default";
  EXPECT_EQ(child_recursion("", 257), 1);
  EXPECT_EQ(child_recursion("5", 32), 0) << "values below 32 count as 32";
  EXPECT_EQ(child_recursion("5", 33), 1);
  EXPECT_EQ(child_recursion("40", 41), 1);
}

TEST(RouterChild, DISABLED_EntryPoll) {
  std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
  dirty_ram_mark_executable_range(0x100000, 0x1000);
  uint32_t code[] = {jr(ra), nop()};
  std::memcpy(memory_get_ram_ptr() + 0x100000, code, sizeof code);
  CPUState cpu{};
  cpu.pending_load_reg = 32;
  uint64_t before = 0, after = 0;
  psx_interrupt_check_path_diag(&before, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Exactly 64 routed calls, so the entry poll comes due once. The register ra is set again for
  // each, and the jump to it ends the run at the caller's return address.
  for (int i = 0; i < 64; ++i) {
    cpu.gpr[ra] = 0x80100800;
    dirty_ram_dispatch(&cpu, 0x80100000, 0x80100800);
  }
  psx_interrupt_check_path_diag(&after, nullptr, nullptr, nullptr, nullptr, nullptr);
  // The parent process finds its number behind this prefix in the output, so the two must stay in
  // step.
  std::printf("polls: %llu\n", static_cast<unsigned long long>(after - before));
}

uint64_t child_polls(const char* value) {
  std::map<std::string, std::string> env;
  if (value) env["PSX_DIRTY_ENTRY_POLL"] = value;
  psx_test::TempDir dir;
  auto r = psx_test::run_process(
      "/proc/self/exe",
      {"--gtest_filter=RouterChild.DISABLED_EntryPoll", "--gtest_also_run_disabled_tests"}, env,
      dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  size_t at = r.out.find("polls: ");
  // Skips the 7 characters of the prefix. A missing line yields 0.
  return at == std::string::npos ? 0 : std::strtoull(r.out.c_str() + at + 7, nullptr, 10);
}

// The entry poll runs on every 64th routed call while no interrupt is
// visibly pending; PSX_DIRTY_ENTRY_POLL starting with '0' switches it off.
TEST(RouterEnv, EntryPollSwitch) {
  // The count also includes polls from other places, so it serves as a baseline, and switching the
  // entry poll off must lower it by exactly one.
  uint64_t on = child_polls(nullptr);
  EXPECT_EQ(child_polls(""), on) << "empty leaves it on";
  EXPECT_EQ(child_polls("1"), on);
  EXPECT_EQ(child_polls("0"), on - 1);
  EXPECT_EQ(child_polls("0ff"), on - 1);
}

}  // namespace
