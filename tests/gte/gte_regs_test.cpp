/*
 * Pins down how GTE register transfers pack, widen and derive values, first on the raw words of a
 * CPUState, then on the unpacked GTEState. Some tests write through one register number and read
 * back through the same or a related one; others plant words straight into gte_data and gte_ctrl
 * to separate what a read masks from what a write corrects in storage. The sandbox tests depend on
 * state held outside the CPU record, which carries over from one test to the next.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/devices/gte.h"
#include "runtime/devices/gte_ext.h"

namespace {

struct GteRegs : ::testing::Test {
  CPUState cpu{};
  void SetUp() override { std::memset(&cpu, 0, sizeof cpu); }
};

// One write and the read after it. reg and read_reg differ where one register derives from
// another; the control table keeps them equal.
struct DataCase {
  uint32_t reg;
  uint32_t value;
  uint32_t read_reg;
  uint32_t expected;
};

TEST_F(GteRegs, DataWriteAndReadForms) {
  const DataCase cases[] = {
      {1, 0x12345678, 1, 0x5678},          // VZ0 keeps its low half
      {1, 0xFFFF8000, 1, 0x00008000},      // ... zero-extended on read
      {3, 0xFFFF8001, 3, 0x8001},          // VZ1
      {5, 0xABCD1234, 5, 0x1234},          // VZ2
      {0, 0x80017FFF, 0, 0x80017FFF},      // VXY0 whole word
      {6, 0xDEADBEEF, 6, 0xDEADBEEF},      // RGBC
      {7, 0x00018000, 7, 0x8000},          // OTZ
      {8, 0x00008000, 8, 0xFFFF8000},      // IR0 sign-extended
      {9, 0x0000F000, 9, 0xFFFFF000},      // IR1
      {9, 0x0000F000, 29, 0x0000},         // negative IR gives red 0
      {9, 0x00000F80, 29, 0x001F},         // IR >= 0xF80 gives 31
      {10, 0x00000F7F, 29, 0x1E << 5},     // below 0xF80: IR >> 7
      {11, 0x00000080, 28, 1 << 10},       // IRGB reads the conversion too
      {28, 0x7FFF, 9, 0xF80},              // IRGB sets IR1..IR3
      {28, 0x7FFF, 11, 0xF80},
      {28, 0xFFFF, 28, 0x7FFF},            // IRGB keeps 15 bits
      {28, 0x0421, 10, 0x080},             // G = 1
      {29, 0x1234, 29, 0x0000},            // ORGB write is dropped
      {16, 0xFFFF1234, 16, 0x1234},        // SZ0
      {19, 0x00018000, 19, 0x8000},        // SZ3
      {20, 0x11223344, 20, 0x11223344},    // RGB0
      {23, 0x12345678, 23, 0},             // RES1
      {24, 0x80000000, 24, 0x80000000},    // MAC0
      {27, 0xFFFFFFFF, 27, 0xFFFFFFFF},    // MAC3
      {30, 0x00000001, 31, 31},            // LZCR
      {30, 0xFFFFFFFF, 31, 32},
      {30, 0x80000000, 31, 1},
      {30, 0x00000000, 31, 32},
      {30, 0xF0000000, 31, 4},
      {30, 0x0000FFFF, 31, 16},
      {31, 0x12345678, 31, 32},            // LZCR write dropped (LZCS = 0)
      {14, 0x00050006, 15, 0x00050006},    // SXY2 also sets SXYP
  };
  for (const auto& c : cases) {
    // Rows must not see each other's registers: without the wipe, the LZCR row that expects 32
    // would find LZCS = 0x0000FFFF from the row before and read 16.
    std::memset(&cpu, 0, sizeof cpu);
    gte_write_data(&cpu, c.reg, c.value);
    EXPECT_EQ(gte_read_data(&cpu, c.read_reg), c.expected)
        << "write r" << c.reg << " = 0x" << std::hex << c.value << ", read r" << std::dec
        << c.read_reg;
  }
}

// Each write to 15 moves 13 into 12 and 14 into 13, then puts the new word in 14. After A, B, C
// the oldest sits in 12, and 15 reads back the newest.
TEST_F(GteRegs, SxypPushesTheScreenFifo) {
  gte_write_data(&cpu, 15, 0xA);
  gte_write_data(&cpu, 15, 0xB);
  gte_write_data(&cpu, 15, 0xC);
  EXPECT_EQ(gte_read_data(&cpu, 12), 0xAu);
  EXPECT_EQ(gte_read_data(&cpu, 13), 0xBu);
  EXPECT_EQ(gte_read_data(&cpu, 14), 0xCu);
  EXPECT_EQ(gte_read_data(&cpu, 15), 0xCu);
}

// The 16-bit control registers differ in how they widen: a low half of 0x8000 comes back as
// 0xFFFF8000 from DQA, but as 0x00008000 from H.
TEST_F(GteRegs, ControlWriteAndReadForms) {
  const DataCase cases[] = {
      {31, 0xFFFFFFFF, 31, 0x7FFFF000},    // FLAG drops bit 31 and bits 0-11
      {26, 0x0000FFFF, 26, 0x0000FFFF},    // H unsigned
      {26, 0xFFFF8000, 26, 0x00008000},
      {27, 0x00008000, 27, 0xFFFF8000},    // DQA signed
      {29, 0x0000FFFE, 29, 0xFFFFFFFE},    // ZSF3
      {30, 0x00017FFF, 30, 0x00007FFF},    // ZSF4
      {4, 0xFFFF8000, 4, 0x00008000},      // RT33
      {12, 0x12348765, 12, 0x8765},        // L33
      {20, 0x0001FFFF, 20, 0xFFFF},        // LB3
      {0, 0x80001234, 0, 0x80001234},      // RT11RT12 whole
      {5, 0xFFFFFFFE, 5, 0xFFFFFFFE},      // TRX
      {28, 0x80000000, 28, 0x80000000},    // DQB
  };
  for (const auto& c : cases) {
    std::memset(&cpu, 0, sizeof cpu);
    gte_write_ctrl(&cpu, c.reg, c.value);
    EXPECT_EQ(gte_read_ctrl(&cpu, c.read_reg), c.expected)
        << "ctc2 r" << c.reg << " = 0x" << std::hex << c.value;
  }
}

TEST_F(GteRegs, OutOfRangeNumbersReadZeroAndIgnoreWrites) {
  for (uint32_t n = 0; n < 32; ++n) {
    // The factor runs from 1 to 15, so the product never overflows and no word is zero. A number
    // cut to five bits would therefore show up: 32 would hit register 0 and read 0x11111111
    // instead of 0.
    cpu.gte_data[n] = 0x11111111u * (n % 15 + 1);
    cpu.gte_ctrl[n] = 0x01010101u * (n + 1);
  }
  CPUState before = cpu;
  for (uint32_t n : {32u, 33u, 63u, 64u, 0xFFFFFFFFu}) {
    EXPECT_EQ(gte_read_data(&cpu, n), 0u);
    EXPECT_EQ(gte_read_ctrl(&cpu, n), 0u);
    gte_write_data(&cpu, n, 0xDEADBEEF);
    gte_write_ctrl(&cpu, n, 0xDEADBEEF);
  }
  // An ignored write must skip canonicalising as well. Register 1 holds 0x22222222, which an
  // accepted write would trim to 0x2222, so equality shows that nothing was touched.
  EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0);
  EXPECT_EQ(gte_read_data(&cpu, 23), 0u) << "RES1 reads 0 even when the backing holds bits";
}

// Generated code and state loads may leave stray upper bits in the backing.
TEST_F(GteRegs, ReadsApplyWidthsToARawBacking) {
  cpu.gte_data[1] = 0xFFFF8000;   // VZ0
  cpu.gte_data[9] = 0x0001F000;   // IR1
  cpu.gte_data[15] = 0x12345678;  // SXYP out of step
  cpu.gte_data[14] = 0x00020003;
  cpu.gte_data[30] = 0x00000100;
  cpu.gte_data[31] = 0;           // stale LZCR
  cpu.gte_ctrl[26] = 0x12340100;  // H
  cpu.gte_ctrl[27] = 0x0000FFFF;  // DQA
  EXPECT_EQ(gte_read_data(&cpu, 1), 0x8000u);
  EXPECT_EQ(gte_read_data(&cpu, 9), 0xFFFFF000u);
  EXPECT_EQ(gte_read_data(&cpu, 15), 0x00020003u);
  // The count comes from LZCS at read time, not from the stored 0: the highest set bit of
  // 0x00000100 is bit 8, hence 31 - 8 = 23 leading zeros.
  EXPECT_EQ(gte_read_data(&cpu, 31), 23u);
  EXPECT_EQ(gte_read_ctrl(&cpu, 26), 0x0100u);
  EXPECT_EQ(gte_read_ctrl(&cpu, 27), 0xFFFFFFFFu);
  EXPECT_EQ(cpu.gte_data[1], 0xFFFF8000u) << "reads change nothing";
}

TEST_F(GteRegs, WritesCanonicaliseTheWholeBacking) {
  cpu.gte_data[1] = 0xFFFF8000;   // VZ0
  cpu.gte_data[3] = 0x00018001;   // VZ1
  cpu.gte_data[7] = 0xFFFF0001;   // OTZ
  cpu.gte_data[8] = 0x0000FFFF;   // IR0
  cpu.gte_data[10] = 0x00000F80;  // IR2
  cpu.gte_data[14] = 0x00070008;
  cpu.gte_data[15] = 0;
  cpu.gte_data[18] = 0xABCD0002;  // SZ2
  cpu.gte_data[23] = 0x55;        // RES1
  cpu.gte_data[28] = 0x1234;      // IRGB out of step
  cpu.gte_data[30] = 0xFFFFFFFE;
  cpu.gte_ctrl[4] = 0xFFFF1000;
  cpu.gte_ctrl[12] = 0xFFFF2000;
  cpu.gte_ctrl[20] = 0xFFFF3000;
  cpu.gte_ctrl[26] = 0xFFFF0200;
  cpu.gte_ctrl[29] = 0x0000FFF0;
  cpu.gte_ctrl[30] = 0x00007000;
  cpu.gte_ctrl[31] = 0xFFFFFFFF;  // FLAG is left as stored

  // Register 0 already holds 0, so the write itself alters nothing and the changes checked below
  // come from canonicalising.
  gte_write_data(&cpu, 0, 0);  // any write
  EXPECT_EQ(cpu.gte_data[1], 0x00008000u);
  EXPECT_EQ(cpu.gte_data[3], 0x00008001u);
  EXPECT_EQ(cpu.gte_data[7], 0x00000001u);
  EXPECT_EQ(cpu.gte_data[8], 0xFFFFFFFFu);
  EXPECT_EQ(cpu.gte_data[15], 0x00070008u);
  EXPECT_EQ(cpu.gte_data[18], 0x00000002u);
  EXPECT_EQ(cpu.gte_data[23], 0u);
  // Derived from the IR registers, replacing the planted 0x1234: IR2 = 0xF80 gives 0xF80 >> 7 = 31
  // in the green field at bit 5, while IR1 and IR3 are 0.
  EXPECT_EQ(cpu.gte_data[28], 31u << 5);
  EXPECT_EQ(cpu.gte_data[29], 31u << 5);
  // For a negative word the leading ones are counted, and 0xFFFFFFFE starts with 31 of them.
  EXPECT_EQ(cpu.gte_data[31], 31u);
  EXPECT_EQ(cpu.gte_ctrl[4], 0x1000u);
  EXPECT_EQ(cpu.gte_ctrl[12], 0x2000u);
  EXPECT_EQ(cpu.gte_ctrl[20], 0x3000u);
  EXPECT_EQ(cpu.gte_ctrl[26], 0x0200u);
  EXPECT_EQ(cpu.gte_ctrl[29], 0xFFFFFFF0u);
  EXPECT_EQ(cpu.gte_ctrl[30], 0x00007000u);
  EXPECT_EQ(cpu.gte_ctrl[31], 0xFFFFFFFFu);

  CPUState c2{};
  c2.gte_data[5] = 0x80000001;
  gte_write_ctrl(&c2, 0, 0);
  EXPECT_EQ(c2.gte_data[5], 0x0001u) << "CTC2 canonicalises too";
}

TEST_F(GteRegs, StateLoadCanonicalises) {
  cpu.gte_data[1] = 0xFFFF8000;  // as a savestate may hold it
  cpu.gte_ctrl[27] = 0x00008000;
  // No transfer comes first, so this call must correct the backing itself, before the read below
  // could mask the stray bits.
  gte_canonicalize_cpu_state(&cpu);
  EXPECT_EQ(cpu.gte_data[1], 0x00008000u);
  EXPECT_EQ(gte_read_data(&cpu, 1), 0x00008000u);
  EXPECT_EQ(cpu.gte_ctrl[27], 0xFFFF8000u);
}

TEST_F(GteRegs, UnpackedTransfersMatchTheBacking) {
  using namespace PSXBrenmark::GTE;
  GTEState s{};
  gte_mtc2(s, 28, 0x7FFF);
  EXPECT_EQ(s.IR[1], 0xF80);
  EXPECT_EQ(gte_mfc2(s, 29), 0x7FFFu);
  gte_mtc2(s, 15, 0x00010002);
  EXPECT_EQ(gte_mfc2(s, 14), 0x00010002u);
  gte_mtc2(s, 1, 0xFFFF8000);
  EXPECT_EQ(gte_mfc2(s, 1), 0x8000u);
  // The field keeps the sign that the read form drops: the same 0x8000 is -32768 here and
  // zero-extended through gte_mfc2.
  EXPECT_EQ(s.V[0][2], -0x8000);
  gte_ctc2(s, 31, 0xFFFFFFFF);
  EXPECT_EQ(gte_cfc2(s, 31), 0x7FFFF000u);
  gte_ctc2(s, 27, 0x8000);
  EXPECT_EQ(gte_cfc2(s, 27), 0xFFFF8000u);
  EXPECT_EQ(gte_mfc2(s, 40), 0u);
}

// The sandbox behaves as a flag, not a nesting count: begin returns 1 when it opens and 0 when it
// was already open, and that second begin needs no end of its own. The test must leave it closed,
// since RegisterWritesStillApplyInside asserts that its own begin opens it.
TEST(GteSandbox, OpensOnceAndClosesOnce) {
  EXPECT_EQ(gte_replay_side_effects_begin(), 1);
  EXPECT_EQ(gte_replay_side_effects_begin(), 0);
  gte_replay_side_effects_end();
  EXPECT_EQ(gte_replay_side_effects_begin(), 1) << "one end closes the sandbox";
  gte_replay_side_effects_end();
  gte_replay_side_effects_end();  // closing a closed sandbox does nothing
  EXPECT_EQ(gte_replay_side_effects_begin(), 1);
  gte_replay_side_effects_end();
}

TEST(GteSandbox, RegisterWritesStillApplyInside) {
  CPUState cpu{};
  ASSERT_EQ(gte_replay_side_effects_begin(), 1);
  gte_write_data(&cpu, 15, 1);
  gte_write_data(&cpu, 15, 2);
  gte_replay_side_effects_end();
  EXPECT_EQ(gte_read_data(&cpu, 13), 1u);
  EXPECT_EQ(gte_read_data(&cpu, 14), 2u);
}

TEST(GteInterface, CountersAnswerAsThisBuildDoes) {
  EXPECT_EQ(gte_get_exec_count(), 0u);
  EXPECT_EQ(gte_rtp_ring_total(), 0u);
  EXPECT_EQ(gte_latch_total(), 0u);
  EXPECT_EQ(gte_intpl_ring_total(), 0u);
  // Without a precise result the branch test falls back to the sign bit.
  EXPECT_EQ(gte_nclip_precise_bltz(0x80000000u), 1);
  // 0x7FFFFFFF is the largest word with the sign bit clear, one below the case above.
  EXPECT_EQ(gte_nclip_precise_bltz(0x7FFFFFFFu), 0);
}

}  // namespace
