// SPU reverb: work-area addressing and wrapping, the order of its accesses
// as the sound-RAM interrupt sees them, and the arithmetic of the steps.
#include <algorithm>
#include <random>
#include <string>

#include "spu_fixture.h"

namespace spu_test {
namespace {

using SpuReverb = SpuTest;

// Reverb registers by their offset from 0x1F801DC0.
enum : uint32_t {
  // These are byte offsets, so half of one is the index into ReverbModel::reg. In each left/right
  // pair the right register follows the left by 2.
  dAPF1 = 0x00, dAPF2 = 0x02, vIIR = 0x04, vCOMB1 = 0x06, vCOMB2 = 0x08, vCOMB3 = 0x0A, vCOMB4 = 0x0C,
  vWALL = 0x0E, vAPF1 = 0x10, vAPF2 = 0x12, mLSAME = 0x14, mRSAME = 0x16, mLCOMB1 = 0x18, mRCOMB1 = 0x1A,
  mLCOMB2 = 0x1C, mRCOMB2 = 0x1E, dLSAME = 0x20, dRSAME = 0x22, mLDIFF = 0x24, mRDIFF = 0x26,
  mLCOMB3 = 0x28, mRCOMB3 = 0x2A, mLCOMB4 = 0x2C, mRCOMB4 = 0x2E, dLDIFF = 0x30, dRDIFF = 0x32,
  mLAPF1 = 0x34, mRAPF1 = 0x36, mLAPF2 = 0x38, mRAPF2 = 0x3A, vLIN = 0x3C, vRIN = 0x3E
};

void rv(uint32_t reg, uint16_t v) { w(kReverbRegs + reg, v); }

TEST_F(SpuReverb, SmallestWorkAreaCyclesThroughItsFourHalfwords) {
  // 0xFFFF x 8 puts the base at 0x7FFF8, which leaves 8 bytes of work area.
  w(kMBase, 0xFFFF);
  w(kCtrl, kEnable | 0x80);
  std::vector<uint32_t> pos;
  for (int i = 0; i < 5; ++i) {
    // The reverb steps once per two frames and each step moves the position one halfword. From
    // 0x7FFFE it goes back to the base, not to address 0.
    render(2);
    pos.push_back(global_state().reverb_cur);
  }
  EXPECT_EQ(pos, (std::vector<uint32_t>{0x7FFFA, 0x7FFFC, 0x7FFFE, 0x7FFF8, 0x7FFFA}));
}

TEST_F(SpuReverb, OffsetZeroMinusTwoWrapsToTheLastHalfword) {
  // The base is 0x10000 and the offset registers are left at 0, so the [offset - 2] reads fall
  // just below the base and must wrap to 0x7FFFE. That lies in unit 0xFFFF, and the event reports
  // the unit's start, 0x7FFF8.
  w(kMBase, 0x2000);
  w(kIrqAddr, 0xFFFF);
  w(kCtrl, kEnable | kIrqEnable);
  render(2);
  const auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].addr, 0x7FFF8u);
}

// Every tap at its own 8-byte unit: each register holds its own offset
// (0x100 units apart), dAPF1 = 4 and dAPF2 = 8 units.
struct Tap {
  const char* name;
  uint32_t reg;
  int32_t delta;  // units from the register's own offset
  bool written;   // the access is a write (none with writes off)
};

// Each tap gets a freshly initialised SPU with the interrupt address on that tap's unit alone, so
// an event proves that the tap was accessed there.
TEST_F(SpuReverb, EveryTapIsTestedAtItsUnitAndSourcesEvenWithWritesOff) {
  const uint32_t address_regs[] = {mLSAME, mRSAME, mLCOMB1, mRCOMB1, mLCOMB2, mRCOMB2, dLSAME, dRSAME,
                                   mLDIFF, mRDIFF, mLCOMB3, mRCOMB3, mLCOMB4, mRCOMB4, dLDIFF, dRDIFF,
                                   mLAPF1, mRAPF1, mLAPF2, mRAPF2};
  auto offset = [&](uint32_t reg) {
    // The place in the list sets the offset: mLSAME gets 0x100 and mRAPF2, the twentieth, 0x1400.
    // From base unit 0x8000 no tap reaches the end at 0x10000, so nothing wraps here.
    for (uint32_t k = 0; k < sizeof address_regs / sizeof address_regs[0]; ++k)
      if (address_regs[k] == reg) return 0x100u * (k + 1);
    return 0u;
  };
  // A tap 2 bytes below its register's offset lies in the unit before it, hence delta -1. The DIFF
  // reflections cross sides: the left one reads dRDIFF and the right one dLDIFF.
  const Tap taps[] = {
      {"[mLSAME - 2]", mLSAME, -1, false}, {"[dLSAME]", dLSAME, 0, false},  {"[mLSAME]", mLSAME, 0, true},
      {"[mRSAME - 2]", mRSAME, -1, false}, {"[dRSAME]", dRSAME, 0, false},  {"[mRSAME]", mRSAME, 0, true},
      {"[mLDIFF - 2]", mLDIFF, -1, false}, {"[dRDIFF]", dRDIFF, 0, false},  {"[mLDIFF]", mLDIFF, 0, true},
      {"[mRDIFF - 2]", mRDIFF, -1, false}, {"[dLDIFF]", dLDIFF, 0, false},  {"[mRDIFF]", mRDIFF, 0, true},
      {"[mLCOMB1]", mLCOMB1, 0, false},    {"[mRCOMB4]", mRCOMB4, 0, false},
      {"[mLAPF1 - dAPF1]", mLAPF1, -4, false}, {"[mLAPF1]", mLAPF1, 0, true},
      {"[mRAPF1 - dAPF1]", mRAPF1, -4, false}, {"[mRAPF1]", mRAPF1, 0, true},
      {"[mLAPF2 - dAPF2]", mLAPF2, -8, false}, {"[mLAPF2]", mLAPF2, 0, true},
      {"[mRAPF2 - dAPF2]", mRAPF2, -8, false}, {"[mRAPF2]", mRAPF2, 0, true},
  };
  constexpr uint32_t kBaseUnit = 0x8000;
  for (bool writes : {false, true}) {
    for (const Tap& t : taps) {
      SCOPED_TRACE(std::string(t.name) + (writes ? " writes on" : " writes off"));
      // Starting over also clears the interrupt flag and the events of the previous tap; a flag
      // still set would hide this one.
      spu_init();
      w(kMBase, uint16_t(kBaseUnit));
      for (uint32_t reg : address_regs) rv(reg, uint16_t(offset(reg)));
      rv(dAPF1, 4);
      rv(dAPF2, 8);
      // For [mLAPF1 - dAPF1] this is 0x8000 + 0x1100 - 4 = 0x90FC. The negative delta works
      // through unsigned wraparound.
      const uint32_t unit = kBaseUnit + offset(t.reg) + uint32_t(t.delta);
      w(kIrqAddr, uint16_t(unit));
      w(kCtrl, uint16_t(kEnable | kIrqEnable | (writes ? 0x80 : 0)));
      render(1);
      ASSERT_TRUE(events().empty()) << "the reverb steps on the second frame";
      render(1);
      const auto ev = events();
      // With writes off a written unit is not touched at all, while the source taps are still read
      // and tested.
      if (t.written && !writes) {
        EXPECT_TRUE(ev.empty());
      } else {
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].addr, unit * 8);
      }
    }
  }
}

// Calls reverb_step directly, without rendering frames. Offsets given to at() and put() count from
// the fixed base, not from the moving position, so after one step the same tap is found 2 bytes
// further on.
class ReverbStep : public SpuTest {
 protected:
  // Must be a multiple of 8, because mBASE holds the address in 8-byte units.
  static constexpr uint32_t kBase = 0x40000;
  void SetUp() override {
    SpuTest::SetUp();
    w(kMBase, uint16_t(kBase / 8));
  }
  static int16_t at(uint32_t units, int32_t bytes = 0) { return spu_ram_half(kBase + units * 8 + bytes); }
  static void put(uint32_t units, int32_t bytes, int16_t v) { spu_ram_set_half(kBase + units * 8 + bytes, v); }
};

TEST_F(ReverbStep, ReflectionProductsNeedMoreThan32Bits) {
  rv(vIIR, 0x7FFF);
  rv(vWALL, 0x7FFF);
  rv(vLIN, 0x7FFF);
  rv(mLSAME, 0x10);
  rv(dLSAME, 0x20);
  // The sample before the destination is the previous output. With it at the negative limit and
  // both inputs near the positive one, the difference is at its widest.
  put(0x10, -2, -32768);
  put(0x20, 0, 32767);
  reverb_step(32766, 0, 1);
  // prev + vIIR x (Lin + wall - prev): 98,299 x 32,767 passes 2^31.
  EXPECT_EQ(at(0x10), 32767);

  rv(vIIR, 0);
  put(0x10, 0, -1234);        // [mLSAME - 2] now that rev_cur moved one halfword on
  reverb_step(32766, 0, 1);
  EXPECT_EQ(at(0x10, 2), -1234) << "vIIR 0 repeats the previous sample";
}

TEST_F(ReverbStep, AllPassReadsBackWhatItWroteWhenItsDelayIsZero) {
  // vAPF1 and vAPF2 stay 0, so each all-pass stage writes its input unchanged and passes on just
  // the delayed sample.
  rv(vCOMB1, 0x7FFF);
  rv(mLCOMB1, 0x10);
  rv(mLAPF1, 0x20);
  rv(mLAPF2, 0x30);
  rv(dAPF1, 0x0);
  rv(dAPF2, 0x8);
  put(0x10, 0, 1000);
  // A stale value: if the all-pass kept its first read instead of reading again after the write,
  // 555 would reach 0x30 in place of 999.
  put(0x20, 0, 555);
  reverb_step(0, 0, 1);
  const int32_t comb = (32767 * 1000) >> 15;
  EXPECT_EQ(at(0x20), comb) << "all-pass 1 wrote the comb sum";
  EXPECT_EQ(at(0x30), comb) << "and read it back as L1 for all-pass 2";

  rv(dAPF1, 0x4);
  put(0x20, 2, 0);
  // The second step works 2 bytes further on, and 4 units before 0x20 is 0x1C.
  put(0x1C, 2, 777);
  reverb_step(0, 0, 1);
  EXPECT_EQ(at(0x30, 2), 777) << "a delayed all-pass passes the older sample on";
}

TEST_F(ReverbStep, WritesOffLeaveTheAreaAlone) {
  // Inputs, volumes and stored samples are all nonzero, so a stray write would show up in the
  // comparison.
  rv(vLIN, 0x7FFF);
  rv(vIIR, 0x4000);
  rv(mLSAME, 0x10);
  rv(mLAPF1, 0x20);
  rv(vCOMB1, 0x7FFF);
  rv(mLCOMB1, 0x30);
  put(0x30, 0, 3000);
  std::vector<uint8_t> before(spu_get_ram() + kBase, spu_get_ram() + SPU_RAM_BYTES);
  reverb_step(20000, 20000, 0);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), spu_get_ram() + kBase));
  // The position advances even when nothing is written.
  EXPECT_EQ(global_state().reverb_cur, kBase + 2);
}

// The reverb's steps written out plainly, on its own copy of sound RAM.
struct ReverbModel {
  std::vector<uint8_t> ram;
  uint16_t reg[32];  // 0x1F801DC0 on, in halfwords
  int16_t vlout, vrout;
  uint32_t base, cur;
  int32_t out_l = 0, out_r = 0;

  // Volumes are signed 16-bit values. Offsets are unsigned units turned into bytes, in 64 bits so
  // that subtracting a delay may go below zero.
  int32_t v(uint32_t offset) const { return int16_t(reg[offset / 2]); }
  int64_t o(uint32_t offset) const { return int64_t(reg[offset / 2]) * 8; }
  uint32_t addr(int64_t x) const {
    const int64_t size = 0x80000 - int64_t(base);
    // The remainder keeps the sign of the dividend, so a negative one is moved up by the area
    // size. With base and position 0x10000, x = -2 gives 0x6FFFE and so address 0x7FFFE.
    int64_t m = (x + int64_t(cur) - int64_t(base)) % size;
    if (m < 0) m += size;
    return uint32_t(int64_t(base) + m) & 0x7FFFEu;
  }
  int32_t rd(int64_t x) const {
    const uint32_t a = addr(x);
    return int16_t(uint16_t(ram[a] | ram[a + 1] << 8));
  }
  void wr(int64_t x, int32_t value) {
    const uint32_t a = addr(x);
    ram[a] = uint8_t(value);
    ram[a + 1] = uint8_t(uint32_t(value) >> 8);
  }
  static int32_t c16(int64_t x) { return int32_t(x < -32768 ? -32768 : x > 32767 ? 32767 : x); }
  // The shift rounds down, not toward zero: 32767 x 1000 gives 999, and -1 x 1 gives -1.
  static int32_t m15(int64_t a, int64_t b) { return int32_t((a * b) >> 15); }

  // The order of reads and writes is part of the result: when taps overlap, a later read must see
  // what an earlier step wrote.
  void step(int32_t left, int32_t right, bool writes) {
    const int32_t Lin = m15(v(vLIN), left), Rin = m15(v(vRIN), right);
    const int32_t iir = v(vIIR), wall = v(vWALL);
    auto reflect = [&](uint32_t dst, uint32_t src, int32_t in) {
      const int64_t prev = rd(o(dst) - 2);
      if (writes) wr(o(dst), c16(prev + ((int64_t(iir) * (in + m15(wall, rd(o(src))) - prev)) >> 15)));
    };
    reflect(mLSAME, dLSAME, Lin);
    reflect(mRSAME, dRSAME, Rin);
    reflect(mLDIFF, dRDIFF, Lin);
    reflect(mRDIFF, dLDIFF, Rin);
    int32_t Lout = m15(v(vCOMB1), rd(o(mLCOMB1))) + m15(v(vCOMB2), rd(o(mLCOMB2))) +
                   m15(v(vCOMB3), rd(o(mLCOMB3))) + m15(v(vCOMB4), rd(o(mLCOMB4)));
    int32_t Rout = m15(v(vCOMB1), rd(o(mRCOMB1))) + m15(v(vCOMB2), rd(o(mRCOMB2))) +
                   m15(v(vCOMB3), rd(o(mRCOMB3))) + m15(v(vCOMB4), rd(o(mRCOMB4)));
    const int64_t d1 = o(dAPF1), d2 = o(dAPF2);
    Lout = c16(Lout - m15(v(vAPF1), rd(o(mLAPF1) - d1)));
    if (writes) wr(o(mLAPF1), Lout);
    // The delayed sample is read again after the write, because with a delay of 0, or overlapping
    // taps, the write has just changed it.
    const int32_t L1 = rd(o(mLAPF1) - d1);
    Rout = c16(Rout - m15(v(vAPF1), rd(o(mRAPF1) - d1)));
    if (writes) wr(o(mRAPF1), Rout);
    const int32_t R1 = rd(o(mRAPF1) - d1);
    // The sum is not clamped here; that happens only after the second all-pass has subtracted its
    // own term.
    Lout = m15(Lout, v(vAPF1)) + L1;
    Lout = c16(Lout - m15(v(vAPF2), rd(o(mLAPF2) - d2)));
    if (writes) wr(o(mLAPF2), Lout);
    Rout = m15(Rout, v(vAPF1)) + R1;
    const int32_t L2 = rd(o(mLAPF2) - d2);
    Rout = c16(Rout - m15(v(vAPF2), rd(o(mRAPF2) - d2)));
    if (writes) wr(o(mRAPF2), Rout);
    const int32_t R2 = rd(o(mRAPF2) - d2);
    out_l = m15(c16(L2 + m15(v(vAPF2), Lout)), vlout);
    out_r = m15(c16(R2 + m15(v(vAPF2), Rout)), vrout);
    // Past 0x7FFFE the mask gives 0, and the maximum lifts that to the base.
    cur = std::max(base, (cur + 2) & 0x7FFFEu);
  }
};

TEST_F(SpuReverb, RandomRegistersAndAreasFollowThePlainSteps) {
  // The fixed seed gives the same rounds on every run, so a failing round and step can be
  // reproduced.
  std::mt19937 rng(52);
  auto any16 = [&] { return uint16_t(rng()); };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    spu_init();
    // Small areas at the top of sound RAM, so that taps alias and wrap.
    const uint32_t units = 2 + rng() % 512;
    w(kMBase, uint16_t(0x10000 - units));
    ReverbModel m;
    m.base = (0x10000 - units) * 8;
    m.cur = m.base;
    for (uint32_t r = 0; r < 32; ++r) {
      const bool offset = r < 2 || r >= 10;  // dAPF1, dAPF2 and the mX/dX taps; vLIN, vRIN are volumes
      // Offsets range up to twice the area size, so many of them pass its end and must wrap. The
      // other registers take any 16-bit value.
      m.reg[r] = offset && r < 30 ? uint16_t(rng() % (units * 2)) : any16();
      w(kReverbRegs + 2 * r, m.reg[r]);
    }
    m.vlout = int16_t(any16());
    m.vrout = int16_t(any16());
    w(kVLout, uint16_t(m.vlout));
    w(kVRout, uint16_t(m.vrout));
    uint8_t* ram = spu_get_ram();
    for (uint32_t a = m.base; a < SPU_RAM_BYTES; ++a) ram[a] = uint8_t(rng());
    // The model starts from a copy of the same RAM, and from then on each side changes only its
    // own.
    m.ram.assign(ram, ram + SPU_RAM_BYTES);
    const bool writes = rng() % 4 != 0;
    for (int k = 0; k < 6; ++k) {
      const int32_t left = int16_t(any16()), right = int16_t(any16());
      m.step(left, right, writes);
      reverb_step(left, right, writes ? 1 : 0);
      // Comparing after every step names the first one that differs, before the error spreads
      // through the feedback.
      ASSERT_EQ(g_spu.rev_out_l, m.out_l) << "step " << k;
      ASSERT_EQ(g_spu.rev_out_r, m.out_r) << "step " << k;
      ASSERT_EQ(g_spu.rev_cur, m.cur) << "step " << k;
      ASSERT_TRUE(std::equal(m.ram.begin() + m.base, m.ram.end(), ram + m.base)) << "step " << k;
    }
  }
}

}  // namespace
}  // namespace spu_test
