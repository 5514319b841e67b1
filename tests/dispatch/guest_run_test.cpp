// Guest programs run to their end on TESTBIOS through the harness: the
// scheduler, the router and the interpreter, the kernel's handler and its
// call vectors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/core/bios_registry.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/irq_poll.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"
#include "support/test_support.h"
#include "testbios_game.h"
#include "testbios_rom.h"

namespace {

TEST(TestBiosRun, CanonicalProgramRunsToItsEnd) {
  psx_test::GuestMachine m(psx_test::guest_rom("canonical"));
  m.run();
  EXPECT_EQ(m.reg(2), 5050u);
  EXPECT_EQ(m.ram_word(0x1F0000), 5050u);
  uint32_t check = 0;
  // The same running checksum the guest keeps, over the squares 0 to 225. It starts 0, 1, 35, 1094
  // and wraps modulo 2^32 in unsigned arithmetic.
  for (uint32_t i = 0; i < 16; ++i) check = check * 31u + i * i;
  EXPECT_EQ(m.ram_word(0x1F0004), check);
  EXPECT_EQ(m.ram_word(0x1F0008), 7u) << ".data came with the EXE";
  // A pc of 0 marks the normal end of a guest program.
  EXPECT_EQ(m.cpu().pc, 0u);
}

TEST(TestBiosRun, SyscallsReachTheKernelHandler) {
  psx_test::GuestMachine m(psx_test::guest_rom("syscall"));
  m.run();
  EXPECT_EQ(m.ram_word(0x1F0000), 0x5CA11u);
  EXPECT_EQ(m.ram_word(TESTBIOS_KVAR_SYSCALL_COUNT), 2u);
}

TEST(TestBiosRun, CallVectorsReachTheKernel) {
  psx_test::GuestMachine m(psx_test::guest_rom("kcall"));
  m.run();
  EXPECT_EQ(m.ram_word(0x1F0004), 0xCA11u);
  EXPECT_EQ(m.ram_word(0x1F0000), 0u);
  // The counter is a kernel variable in guest RAM, so it shows that the calls arrived in the
  // kernel, independently of what the program itself recorded.
  EXPECT_EQ(m.ram_word(TESTBIOS_KVAR_KCALL_COUNT), 3u);
}

TEST(TestBiosRun, VblankInterruptsReachTheKernelHandler) {
  psx_test::GuestMachine m(psx_test::guest_rom("irq"));
  m.run();
  // Only a minimum is fixed here. The next check ties the program's own count to the kernel's, so
  // the two must agree whatever the number is.
  EXPECT_GE(m.ram_word(0x1F0000), 2u);
  EXPECT_EQ(m.ram_word(TESTBIOS_KVAR_IRQ_COUNT), m.ram_word(0x1F0000));
}

TEST(TestBiosRun, BreakEndsTheRunWithStatus1) {
  psx_test::TempDir dir(true);
  EXPECT_EXIT(
      {
        psx_test::GuestMachine m(psx_test::guest_rom("break"));
        m.run();
      },
      ::testing::ExitedWithCode(1), "BREAK @ PC=0x800[0-9A-F]+, code=0x01234");
  // The report was written by the child process, but it is in the shared temporary folder and the
  // parent can look for it.
  EXPECT_TRUE(psx_test::file_exists(dir.file("psx_crash.txt")));
}

}  // namespace
