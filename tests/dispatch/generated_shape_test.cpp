// Hand-written functions in the exact shape of generated code, run directly:
// prologue and interior resume, cycle steps and flushes, calls leaving through
// pc, unaligned merges, DIV by zero, traps, and the fall off the end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "runtime/core/dispatch.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"
#include "support/test_support.h"
#include "testbios_game.h"

namespace {

// Indices into gpr, following the MIPS register numbering.
constexpr unsigned kT0 = 8, kA0 = 4, kA1 = 5, kA2 = 6, kV0 = 2, kV1 = 3, kRa = 31;
// Data areas outside the 0x1000 bytes of text registered at 0x20000, so writing test data never
// changes whether a function counts as intact.
constexpr uint32_t kSrc = 0x80030000, kDst = 0x80030100;

class Shape : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<psx_test::GuestMachine>(psx_test::guest_rom("canonical"));
    cpu().gpr[29] = 0x801FF000;
    // Reference text for the functions: zero, as RAM is after memory_init.
    static uint8_t text[0x1000];
    // The buffer is static because the registration outlives a single test. Blank RAM equals the
    // zero reference, so each function here starts out intact.
    dirty_ram_register_text_image(0x20000, text, sizeof text);
  }
  // A word of func_80020140's text differs from the reference, or not.
  static void break_next_function(bool broken) { psx_write_word(0x80020140, broken ? 1 : 0); }
  CPUState& cpu() { return machine_->cpu(); }
  std::unique_ptr<psx_test::GuestMachine> machine_;
};

TEST_F(Shape, FunctionStartRunsItsBlocksAndLeavesThroughPc) {
  CPUState& c = cpu();
  c.gpr[kRa] = 0x80031234;
  // Cleared first, so the value checked below can only come from this call.
  g_psx_last_fn_entry = 0;
  const uint64_t cycles = psx_get_cycle_count();
  func_80020000(&c);
  EXPECT_EQ(c.pc, 0x80020100u);
  EXPECT_EQ(c.gpr[kRa], 0x80020010u);
  EXPECT_EQ(c.gpr[kA0], 5u);
  // The frame takes 8 bytes and ra goes to its upper word: 0x801FF000 - 8 + 4 = 0x801FEFFC.
  EXPECT_EQ(psx_read_word(0x801FEFFC), 0x80031234u);
  EXPECT_EQ(g_psx_last_fn_entry, 0x80020000u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0) << "the epilogue undoes the prologue";
  EXPECT_EQ(g_psx_cyc_batch, 0u) << "flushed at the call";
  // Four instructions run, 0x80020000 to 0x8002000C, the last being the delay slot of the JAL at
  // 0x80020008. Only a lower bound is checked, which leaves room for other costs.
  EXPECT_GE(psx_get_cycle_count() - cycles, 4u) << "one step per instruction";
}

TEST_F(Shape, InteriorEntryResumesAtItsBlockAndClearsPc) {
  CPUState& c = cpu();
  // The first half of the function is skipped, so the test supplies the saved ra itself, at sp + 4
  // where the epilogue reads it. The epilogue then releases 8 bytes, which leaves sp at
  // 0x801FF008.
  psx_write_word(0x801FF004, 0x80031234);
  c.gpr[kV0] = 1;
  c.gpr[kA0] = 2;
  g_psx_last_fn_entry = 0x12345678;
  // pc selects the block to resume at; the function then adds a0 to v0, 1 + 2 = 3.
  c.pc = 0x80020010;
  func_80020000(&c);
  EXPECT_EQ(c.pc, 0x80031234u);
  EXPECT_EQ(c.gpr[kRa], 0x80031234u);
  EXPECT_EQ(c.gpr[29], 0x801FF008u);
  EXPECT_EQ(c.gpr[kV0], 3u);
  EXPECT_EQ(g_psx_last_fn_entry, 0x12345678u) << "set only when starting from the top";
}

TEST_F(Shape, UnknownResumeAddressStartsFromTheTop) {
  CPUState& c = cpu();
  // 0x80020004 is inside the first block but is no entry, so it matches no resume point and the
  // whole function runs.
  c.pc = 0x80020004;
  func_80020000(&c);
  EXPECT_EQ(c.pc, 0x80020100u);
}

// The unaligned pair LWL (addr + 3) / LWR (addr) loads the word at any
// alignment; SWL / SWR store it; DIV by a0.
struct MergeCase {
  // Byte distances from kSrc and kDst, 0 to 3, that is, the position within an aligned word.
  uint32_t src_off, dst_off;
};

TEST_F(Shape, UnalignedLoadsAndStoresMergeAtEveryAlignment) {
  const MergeCase cases[] = {{0, 0}, {1, 3}, {2, 2}, {3, 1}};
  // Keeps func_80020100 from running on into func_80020140, which adds 0x100 to v1 and would spoil
  // the remainder check.
  break_next_function(true);
  for (const MergeCase& m : cases) {
    CPUState& c = cpu();
    for (uint32_t i = 0; i < 16; i += 4) {
      // Each source byte holds its own offset, 0x00 to 0x0F, so a wrong merge shows which byte was
      // taken. The second word, for example, is 0x07060504.
      psx_write_word(kSrc + i, 0x03020100u + 0x04040404u * (i / 4));
      psx_write_word(kDst + i, 0xEEEEEEEEu);
    }
    // A filler that would show through if the two loads together left part of the register
    // unwritten.
    c.gpr[kT0] = 0xAAAAAAAA;
    c.gpr[kA1] = kSrc + m.src_off;
    c.gpr[kA2] = kDst + m.dst_off;
    c.gpr[kA0] = 1;
    func_80020100(&c);
    uint32_t expect;
    // The expected word is read by the host at the unaligned address, without the guest's load
    // path. With src_off 1 the bytes 01 02 03 04 give 0x04030201. The mask turns the guest address
    // into an offset in the 2 MB of RAM.
    std::memcpy(&expect, memory_get_ram_ptr() + (kSrc & 0x1FFFFF) + m.src_off, 4);
    EXPECT_EQ(c.gpr[kT0], expect) << m.src_off;
    uint32_t stored;
    std::memcpy(&stored, memory_get_ram_ptr() + (kDst & 0x1FFFFF) + m.dst_off, 4);
    EXPECT_EQ(stored, expect) << m.dst_off;
    // Bytes around the stored word are untouched.
    if (m.dst_off) {
      EXPECT_EQ(memory_get_ram_ptr()[(kDst & 0x1FFFFF) + m.dst_off - 1], 0xEE);
    }
    EXPECT_EQ(memory_get_ram_ptr()[(kDst & 0x1FFFFF) + m.dst_off + 4], 0xEE);
    EXPECT_EQ(c.gpr[kV0], expect + 1) << "a0 = 1: quotient, branch not taken";
    EXPECT_EQ(c.gpr[kV1], 0u) << "remainder";
  }
}

TEST_F(Shape, DivisionResults) {
  struct Case {
    int32_t n, d;
    uint32_t lo, hi;
  };
  // A zero divisor does not trap: lo becomes -1 for a dividend of zero or more and 1 for a
  // negative one, and hi keeps the dividend. INT32_MIN / -1 has no 32-bit result and would be
  // undefined as a C++ division. Other quotients truncate toward zero, so -17 / 5 gives -3 with
  // remainder -2.
  const Case cases[] = {
      {5, 0, 0xFFFFFFFF, 5},
      {-5, 0, 1, 0xFFFFFFFB},
      {0, 0, 0xFFFFFFFF, 0},
      {INT32_MIN, -1, 0x80000000, 0},
      {17, 5, 3, 2},
      {-17, 5, static_cast<uint32_t>(-3), static_cast<uint32_t>(-2)},
  };
  break_next_function(true);
  for (const Case& k : cases) {
    CPUState& c = cpu();
    // The dividend travels through memory: the function loads it from a1 with the unaligned pair,
    // stores it at a2 and then divides it by a0.
    psx_write_word(kSrc, static_cast<uint32_t>(k.n));
    c.gpr[kA1] = kSrc;
    c.gpr[kA2] = kDst;
    c.gpr[kA0] = static_cast<uint32_t>(k.d);
    func_80020100(&c);
    EXPECT_EQ(c.lo, k.lo) << k.n << "/" << k.d;
    EXPECT_EQ(c.hi, k.hi) << k.n << "/" << k.d;
    // beq a0, zero skips the increment when dividing by zero.
    EXPECT_EQ(c.gpr[kV0], k.lo + (k.d == 0 ? 0 : 1));
  }
}

TEST_F(Shape, FallingOffTheEndEntersTheNextFunctionOnlyWhileItsTextIsIntact) {
  CPUState& c = cpu();
  break_next_function(true);
  psx_write_word(kSrc, 9);
  c.gpr[kA1] = kSrc;
  c.gpr[kA2] = kDst;
  // Division by zero leaves the dividend 9 in hi and so in v1. A later value of 9 + 0x100 then
  // proves that the next function ran exactly once.
  c.gpr[kA0] = 0;
  c.gpr[kRa] = 0x80040000;
  func_80020100(&c);
  EXPECT_EQ(c.pc, 0x80020140u) << "changed text: the dispatcher takes over";
  EXPECT_EQ(c.gpr[kV1], 9u);

  // With intact text the next function runs on the host stack.
  break_next_function(false);
  // Writing the reference value back is enough to make the function eligible again; an earlier
  // mismatch does not stick.
  ASSERT_EQ(psx_game_text_native_ok(0x80020140), 1);
  // The previous call left 0x80020140 in pc, and pc is read as a resume address on entry.
  c.pc = 0;
  func_80020100(&c);
  EXPECT_EQ(c.gpr[kV1], 9u + 0x100u);
  EXPECT_EQ(c.pc, 0x80040000u) << "the next function's jr ra";
  // Two functions ran nested on the host stack, and each has to undo its own deferral for the
  // count to return to 0.
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(Shape, MisalignedStoreWritesNothingAndStops) {
  psx_test::TempDir dir(true);
  CPUState& c = cpu();
  c.gpr[kA0] = kDst;
  c.gpr[kT0] = 0x12345678;
  psx_write_word(kDst, 0);
  psx_write_word(kDst + 4, 0);
  // The store goes to a0 + 1, 0x80030100 + 1 = 0x80030101, which is not word aligned.
  EXPECT_EXIT(func_80020400(&c), ::testing::ExitedWithCode(1), "ADEL: addr=0x80030101 PC=0x80020400");
  EXPECT_EQ(psx_read_word(kDst), 0u);
}

TEST_F(Shape, OverflowAndBreakStopTheProgram) {
  psx_test::TempDir dir(true);
  // EXPECT_EXIT runs its statement in a child process, so the exit ends only the child and the
  // second case can still run.
  EXPECT_EXIT(func_80020200(&cpu()), ::testing::ExitedWithCode(1), "OVERFLOW @ PC=0x80020208");
  EXPECT_EXIT(func_80020300(&cpu()), ::testing::ExitedWithCode(1), "BREAK @ PC=0x80020300, code=0x01234");
}

}  // namespace
