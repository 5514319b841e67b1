// Guest programs on the TESTBIOS stand-in where a real exception, syscall or
// thread switch is the point.
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/interrupts.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timebase.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

// Whole guest programs run to their end on a GuestMachine, and the checks then read what they left
// in RAM. A program stores its results from kResult on, while the kernel's handler keeps its own
// counters at 0x80000200, so the two sides can be compared. The BREAK test differs: its run ends
// the process, so it happens in a child and is judged by exit code, message and crash file.
constexpr uint32_t kResult = 0x801F0000u;
constexpr uint32_t kKernelIrqCount = 0x80000200u;
constexpr uint32_t kKernelSyscallCount = 0x80000204u;

TEST(GuestPrograms, HandlerCountsEveryVblankOfTheRun) {
  psx_test::GuestMachine m(psx_test::guest_rom("vblank_count"));
  m.run();
  const uint32_t counted = m.ram_word(kResult);
  // Interrupts are on for the program's loop only; vblanks raised before it
  // (boot) or after it (interrupts off again) stay pending.
  EXPECT_GE(counted, 2u) << "the loop spans several frames";
  EXPECT_EQ(counted, m.ram_word(kKernelIrqCount));
  EXPECT_LE(counted, g_vblank_raise_count);
  EXPECT_GE(counted + 1, g_vblank_raise_count) << "at most one vblank fell outside the loop";
  const uint64_t periods = psx_get_cycle_count() / PSX_VBLANK_CYCLES_NTSC;
  // The division drops the unfinished period, so a run of 10 whole periods may have raised 10
  // vblanks or 9.
  EXPECT_TRUE(g_vblank_raise_count == periods || g_vblank_raise_count + 1 == periods)
      << g_vblank_raise_count << " vblanks in " << periods << " periods";
}

TEST(GuestPrograms, TwoThreadsSwitchByChangeThread) {
  psx_test::GuestMachine m(psx_test::guest_rom("threads"));
  m.run();
  // From kResult on, the program leaves B's TCB, the low end of B's stack, the sp B saw and the
  // stack top, followed by four progress marks, two per thread.
  const uint32_t tcb_b = m.ram_word(kResult);
  const uint32_t stack_lo = m.ram_word(kResult + 4);
  const uint32_t b_sp = m.ram_word(kResult + 8);
  const uint32_t stack_top = m.ram_word(kResult + 12);
  EXPECT_EQ(m.ram_word(kResult + 16), 0xA1u);
  EXPECT_EQ(m.ram_word(kResult + 20), 0xB1u);
  EXPECT_EQ(m.ram_word(kResult + 24), 0xA2u);
  EXPECT_EQ(m.ram_word(kResult + 28), 0xB2u) << "the loop went back to the thread that switched last";
  EXPECT_TRUE(b_sp < stack_top && b_sp >= stack_top - 64 && b_sp > stack_lo)
      << std::hex << b_sp << " top " << stack_top << ": the second thread ran on the stack of its TCB";
  EXPECT_EQ(m.ram_word(tcb_b), 0x4000u);
  EXPECT_EQ(m.ram_word(tcb_b + 148), 0x404u) << "SR saved with the KU/IE stack pushed";
  const uint32_t resume = m.ram_word(tcb_b + 136);
  EXPECT_TRUE(resume >= 0x80010000u && resume < 0x80020000u && resume % 4 == 0)
      << std::hex << resume << ": the second thread was saved with its return address";
}

TEST(GuestPrograms, SyscallServedByTheRamHandler) {
  psx_test::GuestMachine m(psx_test::guest_rom("syscall"));
  m.run();
  EXPECT_EQ(m.ram_word(kResult), 0x5CA11u);
  // A native syscall that also reached the handler in RAM would push this count above 2.
  EXPECT_EQ(m.ram_word(kKernelSyscallCount), 2u) << "5 and 6 went to the handler; 1 and 2 are native";
}

TEST(GuestPrograms, BreakEndsTheRunWithItsMessage) {
  // Created before the child starts, because the crash file the child writes is read back from
  // this directory.
  psx_test::TempDir dir(true);
  EXPECT_EXIT(
      {
        psx_test::GuestMachine m(psx_test::guest_rom("break"));
        m.run();
      },
      ::testing::ExitedWithCode(1), "BREAK @ PC=0x800[0-9A-F]{5}, code=0x01234");
  const std::string crash = psx_test::read_file(dir.file("psx_crash.txt"));
  // rfind with position 0 matches at the start of the text alone, so the message must open the
  // file.
  EXPECT_EQ(crash.rfind("BREAK @ PC=0x800", 0), 0u) << crash;
  EXPECT_NE(crash.find(", code=0x01234\n"), std::string::npos) << crash;
}

}  // namespace
