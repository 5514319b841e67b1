#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "runtime/devices/gte.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t kCop2 = 0x4A000000u;
constexpr uint32_t kSf = 1u << 19;
constexpr uint32_t kLm = 1u << 10;

constexpr uint32_t RTPS = 0x01, NCLIP = 0x06, OP = 0x0C, DPCS = 0x10, INTPL = 0x11, MVMVA = 0x12,
                   NCDS = 0x13, CDP = 0x14, NCDT = 0x16, NCCS = 0x1B, CC = 0x1C, NCS = 0x1E,
                   NCT = 0x20, SQR = 0x28, DPCL = 0x29, DPCT = 0x2A, AVSZ3 = 0x2D, AVSZ4 = 0x2E,
                   RTPT = 0x30, GPF = 0x3D, GPL = 0x3E, NCCT = 0x3F;

uint32_t pair(int lo, int hi) { return static_cast<uint16_t>(lo) | static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16; }

struct Gte : ::testing::Test {
  CPUState cpu{};
  uint32_t d(uint32_t n) { return gte_read_data(&cpu, n); }
  uint32_t c(uint32_t n) { return gte_read_ctrl(&cpu, n); }
  void setd(uint32_t n, uint32_t v) { gte_write_data(&cpu, n, v); }
  void setc(uint32_t n, uint32_t v) { gte_write_ctrl(&cpu, n, v); }
  void run(uint32_t code, uint32_t bits = kSf) { gte_execute(&cpu, kCop2 | bits | code); }
  int32_t mac(int i) { return static_cast<int32_t>(d(24 + i)); }
  int32_t ir(int i) { return static_cast<int32_t>(d(8 + i)); }
  uint32_t flag() { return c(31); }
  void identity_rt() {
    setc(0, pair(0x1000, 0));
    setc(1, pair(0, 0));
    setc(2, pair(0x1000, 0));
    setc(3, pair(0, 0));
    setc(4, 0x1000);
  }
  void vector0(int x, int y, int z) {
    setd(0, pair(x, y));
    setd(1, static_cast<uint32_t>(z));
  }
};

TEST_F(Gte, RtpsIdentityProjectsTheCentre) {
  identity_rt();
  vector0(0, 0, 0x1000);
  setc(26, 0x1000);
  setc(27, 1);
  run(RTPS);
  EXPECT_EQ(d(19), 0x1000u);  // SZ3
  EXPECT_EQ(d(14), 0u);       // SXY2
  EXPECT_EQ(d(15), 0u);
  EXPECT_EQ(ir(3), 0x1000);
  EXPECT_EQ(mac(0), 0x10000) << "q x DQA + DQB with DQA = 1 shows q";
  EXPECT_EQ(flag(), 0u);
}

TEST_F(Gte, RtpsQuotientShowsThroughDepthCue) {
  struct Case {
    uint32_t h, sz3, q;
    bool overflow;
  } cases[] = {
      {0x1000, 0x1000, 0x10000, false},
      {0x1FF, 0x100, 0x1FF00, false},
      {0x200, 0x100, 0x1FFFF, true},
      {0x100, 0, 0x1FFFF, true},  // vertex on the camera plane
      {0, 0, 0x1FFFF, true},
  };
  for (const auto& k : cases) {
    std::memset(&cpu, 0, sizeof cpu);
    identity_rt();
    vector0(0, 0, static_cast<int>(k.sz3));
    setc(26, k.h);
    setc(27, 1);  // DQA = 1, DQB = 0: MAC0 = q
    run(RTPS);
    EXPECT_EQ(static_cast<uint32_t>(mac(0)), k.q) << "H 0x" << std::hex << k.h << " SZ3 0x" << k.sz3;
    EXPECT_EQ((flag() >> 17) & 1, k.overflow ? 1u : 0u);
    EXPECT_EQ(flag() >> 31, k.overflow ? 1u : 0u);
  }
}

TEST_F(Gte, RtpsScreenSaturationAndOffsets) {
  identity_rt();
  setc(26, 0x1000);
  vector0(0x7000, -0x7000, 0x1000);  // far off the screen both ways
  run(RTPS);
  EXPECT_EQ(d(14), pair(0x3FF, -0x400));
  EXPECT_EQ(flag() & (1u << 14 | 1u << 13 | 1u << 31), 1u << 14 | 1u << 13 | 1u << 31);

  std::memset(&cpu, 0, sizeof cpu);
  identity_rt();
  setc(26, 0x1000);
  setc(24, 160 << 16);  // OFX
  setc(25, 120 << 16);  // OFY
  vector0(0x100, -0x80, 0x1000);
  run(RTPS);
  EXPECT_EQ(d(14), pair(160 + 0x100, 120 - 0x80));
  EXPECT_EQ(flag(), 0u);
}

// The screen sums IR1 x q + OFX and IR2 x q + OFY set FLAG 16 above
// 0x7FFFFFFF and 15 below -0x80000000, before the shift to SX and SY.
TEST_F(Gte, RtpsScreenSumsOutsideThirtyTwoBitsFlagMac0) {
  struct Case {
    int vx, vy;
    int32_t ofx, ofy;
    uint32_t flags;  // of bits 16 and 15
  } cases[] = {
      {0x4000, 0, 0, 0, 0},                              // 0x7FFF8000: at the edge
      {0x4000, 0, 0x10000, 0, 1u << 16},                 // 0x80008000
      {-0x4000, 0, -0x10000, 0, 1u << 15},               // -0x80008000
      {0x7FFF, 0, INT32_MIN, 0, 0},                      // the offset brings it back
      {0, -0x4000, 0, -0x10000, 1u << 15},
      {0, 0x4000, 0, 0x10000, 1u << 16},
  };
  for (const Case& k : cases) {
    std::memset(&cpu, 0, sizeof cpu);
    identity_rt();
    setc(7, 0x8000);   // TRZ: SZ3 = 0x8000
    setc(26, 0xFFFF);  // H: q = 0x1FFFE, no division overflow
    setc(24, static_cast<uint32_t>(k.ofx));
    setc(25, static_cast<uint32_t>(k.ofy));
    vector0(k.vx, k.vy, 0);
    run(RTPS);
    EXPECT_EQ(flag() & (1u << 16 | 1u << 15), k.flags) << k.vx << " " << k.vy << " " << k.ofx << " " << k.ofy;
    EXPECT_EQ(flag() & (1u << 17), 0u);
    if (k.flags) {
      EXPECT_EQ(flag() >> 31, 1u);
    }
  }
}

TEST_F(Gte, RtpsDepthCueClampsIr0) {
  identity_rt();
  setc(26, 0x1000);
  vector0(0, 0, 0x1000);  // q = 0x10000
  setc(27, 0x20);         // (0x10000 x 0x20) >> 12 = 0x200
  run(RTPS);
  EXPECT_EQ(ir(0), 0x200);
  EXPECT_EQ(flag(), 0u);
  setc(27, 0x7FFF);  // far above 0x1000
  run(RTPS);
  EXPECT_EQ(ir(0), 0x1000);
  EXPECT_EQ(flag(), 1u << 12) << "IR0 does not count toward bit 31";
  setc(27, 0xFFFF);  // -1: negative
  run(RTPS);
  EXPECT_EQ(ir(0), 0);
  EXPECT_EQ(flag(), 1u << 12);
  setc(27, 0x7FFF);
  setc(28, 0x7FFFFFFF);  // MAC0 above 32 bits
  run(RTPS);
  EXPECT_EQ(flag() & (1u << 16 | 1u << 31), 1u << 16 | 1u << 31);
}

TEST_F(Gte, RtpsIr3ClampsSilentlyAndFlag22FollowsTheDepth) {
  identity_rt();
  setc(26, 0x1000);
  // sf clear: MAC3 = Sum3 = 0x1000 x 0x1000 -> IR3 clamps to 0x7FFF without
  // a flag, while Sum3 >> 12 = 0x1000 is in range: no FLAG 22.
  vector0(0, 0, 0x1000);
  run(RTPS, 0);
  EXPECT_EQ(ir(3), 0x7FFF);
  EXPECT_EQ(flag() & (1u << 22), 0u);
  // sf set, a depth beyond 0x7FFF: IR3 clamps and FLAG 22 comes from the depth.
  setc(7, 0x8000);  // TRZ: Sum3 = 0x8000 x 0x1000 + ...
  vector0(0, 0, 0);
  run(RTPS);
  EXPECT_EQ(ir(3), 0x7FFF);
  EXPECT_EQ(flag(), 1u << 22) << "bit 22 does not count toward bit 31";
}

TEST_F(Gte, RtptProjectsThreeAndCuesAfterTheLast) {
  identity_rt();
  setc(26, 0x800);
  setc(27, 1);
  setd(0, pair(0x10, 0x20));
  setd(1, 0x1000);  // q = 0x8000
  setd(2, pair(0x30, 0x40));
  setd(3, 0x2000);  // q = 0x4000
  setd(4, pair(0x50, 0x60));
  setd(5, 0x800);   // q = 0x10000
  setd(19, 0x1234);  // old SZ3 moves down to SZ0
  run(RTPT);
  EXPECT_EQ(d(16), 0x1234u);
  EXPECT_EQ(d(17), 0x1000u);
  EXPECT_EQ(d(18), 0x2000u);
  EXPECT_EQ(d(19), 0x800u);
  EXPECT_EQ(d(12), pair(0x8, 0x10));
  EXPECT_EQ(d(13), pair(0xC, 0x10));
  EXPECT_EQ(d(14), pair(0x50, 0x60));
  EXPECT_EQ(mac(0), 0x10000) << "q of the third vector";
}

TEST_F(Gte, NclipSignsFollowWinding) {
  auto nclip = [&](int x0, int y0, int x1, int y1, int x2, int y2) {
    setd(12, pair(x0, y0));
    setd(13, pair(x1, y1));
    setd(14, pair(x2, y2));
    run(NCLIP);
    return mac(0);
  };
  const int32_t a = nclip(0, 0, 10, 0, 0, 10);
  const int32_t b = nclip(0, 0, 0, 10, 10, 0);
  EXPECT_EQ(a, 100);
  EXPECT_EQ(b, -100);
  EXPECT_EQ(nclip(0, 0, 5, 5, 10, 10), 0);
  EXPECT_EQ(flag(), 0u);
  nclip(-0x400, -0x400, 0x3FF, -0x400, -0x400, 0x3FF);
  EXPECT_EQ(mac(0), 0x7FF * 0x7FF);
}

TEST_F(Gte, AverageZ) {
  setd(16, 100);
  setd(17, 200);
  setd(18, 300);
  setd(19, 400);
  setc(29, 0x555);  // about 1/3 in 4.12
  run(AVSZ3);
  EXPECT_EQ(mac(0), 0x555 * 900);
  EXPECT_EQ(d(7), static_cast<uint32_t>((0x555 * 900) >> 12));
  setc(30, 0x400);
  run(AVSZ4);
  EXPECT_EQ(d(7), 250u);
  EXPECT_EQ(flag(), 0u);
  setc(29, 0xFFFF);  // negative ZSF3
  run(AVSZ3);
  EXPECT_EQ(d(7), 0u);
  EXPECT_EQ(flag(), 1u << 18 | 1u << 31);
  setc(29, 0x1000);
  setd(19, 0xFFFF);
  setd(18, 0xFFFF);
  setd(17, 0xFFFF);
  run(AVSZ3);
  EXPECT_EQ(d(7), 0xFFFFu);
  EXPECT_EQ(flag(), 1u << 18 | 1u << 31);
}

TEST_F(Gte, SqrAndSaturationLimits) {
  setd(9, static_cast<uint32_t>(-2));
  setd(10, 0x200);
  setd(11, 3);
  run(SQR, 0);
  EXPECT_EQ(mac(1), 4);
  EXPECT_EQ(ir(1), 4);
  EXPECT_EQ(mac(2), 0x40000);
  EXPECT_EQ(ir(2), 0x7FFF);
  EXPECT_EQ(flag(), 1u << 23 | 1u << 31);
  setd(9, 0x800);
  run(SQR, kSf);
  EXPECT_EQ(ir(1), 0x400);
}

TEST_F(Gte, MvmvaOperandsAndOverflowFlags) {
  // matrix 3 (zero) keeps the translation alone
  setc(5, 7);
  setc(6, static_cast<uint32_t>(-9));
  setc(7, 11);
  setd(0, pair(0x1000, 0x1000));
  run(MVMVA, kSf | 3u << 17 | 0u << 15 | 0u << 13);
  EXPECT_EQ(mac(1), 7);
  EXPECT_EQ(mac(2), -9);
  EXPECT_EQ(mac(3), 11);
  // far colour translation with the light colour matrix and IR as vector
  setc(16, pair(0x1000, 0));
  setc(17, pair(0, 0));
  setc(18, pair(0x1000, 0));
  setc(19, pair(0, 0));
  setc(20, 0x1000);
  setc(21, 100);
  setc(22, 200);
  setc(23, 300);
  setd(9, 1);
  setd(10, 2);
  setd(11, 3);
  run(MVMVA, kSf | 2u << 17 | 3u << 15 | 2u << 13);
  EXPECT_EQ(mac(1), 101);
  EXPECT_EQ(mac(2), 202);
  EXPECT_EQ(mac(3), 303);
  EXPECT_EQ(flag(), 0u);
  // MAC overflow beyond 2^35 on the shifted sum: sf clear, TR = 0x7FFFFFFF
  setc(5, 0x7FFFFFFF);
  setc(6, 0x80000000);
  run(MVMVA, 3u << 17 | 0u << 13);
  EXPECT_EQ(flag() & (1u << 30 | 1u << 26), 1u << 30 | 1u << 26);
  EXPECT_EQ(mac(1), static_cast<int32_t>(0xFFFFF000u));  // low 32 bits of 0x7FFFFFFF000
}

TEST_F(Gte, OnlyMvmvaRaisesMacOverflowFlags) {
  // OP with sf clear overflows 2^35? It cannot reach it; use GPL, whose sum
  // can exceed 2^43 with a big MAC, and check no MAC flag appears.
  setd(25, 0x7FFFFFFF);
  setd(8, 0x7FFF);
  setd(9, 0x7FFF);
  run(GPL, kSf);
  EXPECT_EQ(flag() & 0x7E000000u, 0u);
  EXPECT_NE(flag() & (1u << 24), 0u) << "IR1 saturates";
}

TEST_F(Gte, OuterProduct) {
  setc(0, pair(2, 0));
  setc(2, pair(3, 0));
  setc(4, 5);
  setd(9, 7);
  setd(10, 11);
  setd(11, 13);
  run(OP, 0);
  EXPECT_EQ(mac(1), 13 * 3 - 11 * 5);
  EXPECT_EQ(mac(2), 7 * 5 - 13 * 2);
  EXPECT_EQ(mac(3), 11 * 2 - 7 * 3);
  setd(9, 7);
  setd(10, 11);
  setd(11, 13);
  run(OP, kLm);
  EXPECT_EQ(ir(1), 0) << "lm clamps negatives to 0";
  EXPECT_EQ(flag(), 1u << 24 | 1u << 31);
}

struct LitScene : Gte {
  void SetUp() override {
    // light matrix: identity; light colour matrix: identity; background 0
    setc(8, pair(0x1000, 0));
    setc(9, 0);
    setc(10, pair(0x1000, 0));
    setc(11, 0);
    setc(12, 0x1000);
    setc(16, pair(0x1000, 0));
    setc(17, 0);
    setc(18, pair(0x1000, 0));
    setc(19, 0);
    setc(20, 0x1000);
    setd(0, pair(0x800, 0x400));
    setd(1, 0x200);
    setd(6, 0x40FF8040);  // R 0x40, G 0x80, B 0xFF, code 0x40
  }
};

TEST_F(LitScene, LightingShiftsBy12WhateverSfSays) {
  run(NCS, 0);
  EXPECT_EQ(mac(1), 0x800);
  EXPECT_EQ(mac(2), 0x400);
  EXPECT_EQ(mac(3), 0x200);
  EXPECT_EQ(d(22), 0x40204080u) << "RGB2 = MAC >> 4 with the code byte";
  EXPECT_EQ(flag(), 0u);
  run(NCS, kSf);
  EXPECT_EQ(mac(1), 0x800);
}

TEST_F(LitScene, NcdsCuesBeforeTheColourMultiply) {
  setc(21, 0x1000);  // far colour
  setc(22, 0x1000);
  setc(23, 0x1000);
  setd(8, 0x800);  // IR0: half way
  run(NCDS, kSf);
  // LT: IR = (0x800, 0x400, 0x200); DQ: IR + (FC - IR) x 0.5; CM: x colour >> 8.
  const int dq1 = 0x800 + ((0x1000 - 0x800) * 0x800 >> 12);
  const int dq2 = 0x400 + ((0x1000 - 0x400) * 0x800 >> 12);
  const int dq3 = 0x200 + ((0x1000 - 0x200) * 0x800 >> 12);
  EXPECT_EQ(mac(1), (0x40 * dq1) >> 8);
  EXPECT_EQ(mac(2), (0x80 * dq2) >> 8);
  EXPECT_EQ(mac(3), (0xFF * dq3) >> 8);
  EXPECT_EQ(d(22) & 0xFFFFFF, static_cast<uint32_t>(((0x40 * dq1) >> 12) | ((0x80 * dq2) >> 12) << 8 |
                                                     ((0xFF * dq3) >> 12) << 16));
  EXPECT_EQ(flag(), 0u);
}

TEST_F(LitScene, NcdtAndTripleCommandsShiftTheFifo) {
  setd(2, pair(0x100, 0));
  setd(3, 0);
  setd(4, pair(0, 0x100));
  setd(5, 0);
  run(NCDT, kSf);  // IR0 = 0: the cue changes nothing; then x colour >> 8
  EXPECT_EQ(d(20), 0x401F2020u);              // V0: (0x40, 0x80, 0xFF) x (0x800, 0x400, 0x200)
  EXPECT_EQ(d(21), 0x40000000u | 0x04u);      // V1: red 0x40 x 0x100 >> 8 >> 4
  EXPECT_EQ(d(22), 0x40000000u | 0x08u << 8); // V2: green 0x80 x 0x100 >> 8 >> 4
  run(NCT, kSf);
  EXPECT_EQ(d(21) & 0xFF, 0x10u);  // V1 lit red 0x100 >> 4
  run(NCCT, kSf);
  EXPECT_EQ(d(22) >> 24, 0x40u);
}

TEST_F(LitScene, ColourCommands) {
  setd(9, 0x1000);
  setd(10, 0x800);
  setd(11, 0);
  run(CC, kSf);  // LC with identity = IR; CM
  EXPECT_EQ(mac(1), (0x40 * 0x1000) >> 8);
  EXPECT_EQ(mac(2), (0x80 * 0x800) >> 8);
  EXPECT_EQ(mac(3), 0);
  setd(9, 0x1000);
  setd(10, 0x800);
  setd(11, 0);
  setd(8, 0);
  run(CDP, kSf);  // IR0 = 0: no cue
  EXPECT_EQ(mac(1), (0x40 * 0x1000) >> 8);
  run(NCCS, kSf);
  EXPECT_EQ(mac(1), (0x40 * 0x800) >> 8);
}

TEST_F(LitScene, DepthCueCommands) {
  setc(21, 0);
  setc(22, 0);
  setc(23, 0);
  setd(8, 0x1000);  // full toward black
  run(DPCS, kSf);
  EXPECT_EQ(mac(1), 0);
  EXPECT_EQ(d(22) & 0xFFFFFF, 0u);
  setd(8, 0);  // no cue: the colour itself
  run(DPCS, kSf);
  EXPECT_EQ(mac(1), 0x40 << 4);
  EXPECT_EQ(d(22), 0x40FF8040u);
  // DPCT reads RGB0 each round, so the three entries come round in order
  setd(20, 0x00010203);
  setd(21, 0x00040506);
  setd(22, 0x00070809);
  run(DPCT, kSf);
  EXPECT_EQ(d(20), 0x40010203u) << "pushed with RGBC's code byte";
  EXPECT_EQ(d(21), 0x40040506u);
  EXPECT_EQ(d(22), 0x40070809u);
  // DPCL multiplies by the colour before the cue
  setd(9, 0x100);
  setd(10, 0x100);
  setd(11, 0x100);
  run(DPCL, kSf);
  EXPECT_EQ(mac(1), 0x40);
  EXPECT_EQ(mac(3), 0xFF);
  // INTPL on IR
  setd(9, 0x300);
  setd(10, 0);
  setd(11, 0);
  setc(21, 0x1000);
  setd(8, 0x800);
  run(INTPL, kSf);
  EXPECT_EQ(mac(1), 0x300 + ((0x1000 - 0x300) * 0x800 >> 12));
}

TEST_F(Gte, DepthCueWithoutSfSaturatesTheStep) {
  setc(21, 0x10);
  setd(9, 0);
  setd(8, 0x10);
  run(INTPL, 0);  // t = (0x10 - 0) x 0x1000 does not fit 16 bits
  EXPECT_EQ(flag() & (1u << 24), 1u << 24);
  EXPECT_EQ(mac(1), 0x7FFF * 0x10);
}

TEST_F(Gte, GeneralPurposeInterpolation) {
  setd(8, 0x800);
  setd(9, 0x100);
  setd(10, -0x100 & 0xFFFF);
  setd(11, 0x7FFF);
  run(GPF, kSf);
  EXPECT_EQ(mac(1), 0x80);
  EXPECT_EQ(mac(2), -0x80);
  EXPECT_EQ(flag(), 1u << 20 | 1u << 19) << "G below 0, B above 255; colour flags set no summary";
  run(GPL, kSf);  // MAC + IR0 x IR
  EXPECT_EQ(mac(1), 0x80 + 0x40);
}

TEST(GteDeath, UnknownFunctionCodeStopsTheProgram) {
  psx_test::TempDir dir(true);
  for (uint32_t code : {0x00u, 0x1Au, 0x3Cu}) {
    char text[64];
    std::snprintf(text, sizeof text, "GTE unknown command 0x%02X (word 0x%08X)", code, 0x4A000000u | code);
    EXPECT_EXIT(
        {
          CPUState cpu{};
          gte_execute(&cpu, 0x4A000000u | code);
        },
        ::testing::ExitedWithCode(1), psx_test::fatal_line(text))
        << "function code 0x" << std::hex << code;
  }
}

}  // namespace
