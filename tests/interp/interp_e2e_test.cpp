// Guest programs from tests/guest/interp run from the reset vector to their
// end on the TESTBIOS stand-in, every instruction interpreted.
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/timebase.h"
#include "runtime/interp/dirty_dispatch.h"
#include "support/psx_harness.h"
#include "support/test_support.h"
#include "testbios_rom.h"

namespace {

constexpr uint32_t kResult = 0x801F0000;

uint32_t result(psx_test::GuestMachine& m, int index) {
  return m.ram_word(kResult + 4u * static_cast<uint32_t>(index));
}

// Arithmetic, branches, loads and stores; the load-delay cases run from
// kernel RAM (see core.S for the code behind each word).
TEST(InterpGuest, CoreProgram) {
  psx_test::GuestMachine m(psx_test::guest_rom("interp_core"));
  uint64_t insns = g_dirty_ram_insns_run;
  m.run();
  EXPECT_GT(g_dirty_ram_insns_run - insns, 200u) << "the program ran in the interpreter";
  const struct {
    int index;
    uint32_t expected;
    const char* what;
  } words[] = {
      {0, 0x80000000, "ADD 0x7FFFFFFF + 1: no overflow exception"},
      {1, 0x80000000, "ADDI no overflow exception"},
      {2, 0x7FFFFFFF, "SUB no overflow exception"},
      {3, 0xFFFFFFFF, "DIV 5 / 0 lo"},
      {4, 5, "DIV 5 / 0 hi"},
      {5, 1, "DIV -5 / 0 lo"},
      {6, 0xFFFFFFFB, "DIV -5 / 0 hi"},
      {7, 0xFFFFFFFF, "DIVU 5 / 0 lo"},
      {8, 5, "DIVU 5 / 0 hi"},
      {9, 0x80000000, "DIV 0x80000000 / -1 lo"},
      {10, 0, "DIV 0x80000000 / -1 hi"},
      {11, 0xFFFFFFEB, "MULT lo"},
      {12, 0xFFFFFFFF, "MULT hi"},
      {13, 0xFFFFFFFE, "MULTU lo"},
      {14, 1, "MULTU hi"},
      {15, 1, "SLT"},
      {16, 0, "SLTU"},
      {17, 1, "SLTI"},
      {18, 1, "SLTIU sign-extended immediate"},
      {19, 0xF8000000, "SRA"},
      {20, 0x08000000, "SRL"},
      {21, 0x30, "SLLV by 36"},
      {22, 0x1234A987, "XORI"},
      {23, 0xEDCBA987, "NOR"},
      {24, 55, "loop with a delay slot"},
      {29, 0x77, "delay slot of JR"},
      {30, 2, "BGEZ/BLEZ delay slots"},
      {31, 0x44, "LB"},
      {32, 0xFFFFFF88, "LB sign"},
      {33, 0x88, "LBU"},
      {34, 0xFFFF8877, "LH"},
      {35, 0x8877, "LHU"},
      {36, 0x55443322, "LWL/LWR unaligned load"},
      {37, 0xDD332211, "SWR"},
      {38, 0x88AABBCC, "SWL"},
      {39, 0xFFFE22FE, "SH/SB"},
      {40, 0x0BAD0000, "no load delay at game addresses"},
      {41, 0x11110000, "kernel load: the next instruction sees the old value"},
      {42, 0x11223344, "kernel load: the second sees the new one"},
      {43, 0xBABE3344, "LWL in the delay slot merges with the loaded value"},
  };
  for (const auto& w : words) EXPECT_EQ(result(m, w.index), w.expected) << w.what;
  EXPECT_EQ(result(m, 25), result(m, 26)) << "BLTZAL links when not taken";
  EXPECT_EQ(result(m, 27), result(m, 28)) << "JALR with rd 0 links into r31";
}

// Vertical blanks delivered through the kernel's handler while the program
// spins in interpreted code.
TEST(InterpGuest, InterruptsThroughTheKernelHandler) {
  psx_test::GuestMachine m(psx_test::guest_rom("interp_irq"));
  m.run();
  EXPECT_EQ(result(m, 0), 3u);
  EXPECT_GT(result(m, 1), 0u);
  EXPECT_EQ(result(m, 2), 0u) << "the handler acknowledged the line";
  EXPECT_EQ(m.ram_word(0x80000000 + TESTBIOS_KVAR_IRQ_COUNT), 3u);
  // Three vblanks (564,480 cycles apart) happened after the first one.
  EXPECT_GE(psx_get_cycle_count(), 2u * 564480u);
}

// SYSCALL follows psx_syscall's result: the code after it runs exactly once
// for a ChangeThread to the running thread and for a syscall the kernel's
// RAM handler serves.
TEST(InterpGuest, Syscalls) {
  psx_test::GuestMachine m(psx_test::guest_rom("interp_syscalls"));
  m.run();
  EXPECT_EQ(result(m, 0), 1u) << "after ChangeThread to the running thread";
  EXPECT_EQ(result(m, 1), 1u) << "after a syscall served by the RAM handler";
  EXPECT_EQ(result(m, 2), 1u) << "the handler ran once";
  EXPECT_EQ(result(m, 3), 1u) << "EnterCriticalSection returns the old IEc";
  EXPECT_EQ(result(m, 4), 0u) << "and clears it";
}

TEST(InterpGuest, TwoThreadsSwitching) {
  psx_test::GuestMachine m(psx_test::guest_rom("interp_threads"));
  m.run();
  EXPECT_EQ(result(m, 0), 5u);
  EXPECT_EQ(result(m, 1), 5u);
}

TEST(InterpGuest, BreakStopsWithItsReport) {
  psx_test::TempDir dir(true);
  EXPECT_EXIT(
      {
        psx_test::GuestMachine m(psx_test::guest_rom("interp_break"));
        m.run();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(psx_test::read_file(dir.file("psx_crash.txt")),
            "BREAK @ PC=0x80010008, code=0x00123\n");
}

}  // namespace
