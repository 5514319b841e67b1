// SPU reverb: same-side and cross reflections, four comb taps and two
// all-pass stages in a ring buffer from mBASE x 8 to the end of sound RAM,
// stepped once per two output frames.
#include "runtime/spu/spu_state.h"

namespace {

// Reverb register indices relative to 0x1F801DC0.
enum : uint32_t {
  dAPF1 = 0, dAPF2, vIIR, vCOMB1, vCOMB2, vCOMB3, vCOMB4, vWALL, vAPF1, vAPF2,
  mLSAME, mRSAME, mLCOMB1, mRCOMB1, mLCOMB2, mRCOMB2, dLSAME, dRSAME, mLDIFF, mRDIFF,
  mLCOMB3, mRCOMB3, mLCOMB4, mRCOMB4, dLDIFF, dRDIFF, mLAPF1, mRAPF1, mLAPF2, mRAPF2, vLIN, vRIN
};

// One step's view of the work area: offsets are relative to the current
// position and wrap inside [base, 0x80000). kTest: the sound-RAM interrupt
// can fire, so every access is tested first; otherwise no test can fire.
template <bool kTest>
struct Area {
  const uint16_t* r;
  int32_t base, size, rel;

  int32_t off(uint32_t reg) const { return int32_t(r[reg]) * 8; }
  int32_t vol(uint32_t reg) const { return int16_t(r[reg]); }

  uint32_t addr(int32_t x) const {
    int32_t v = x + rel;
    if (uint32_t(v) >= uint32_t(size)) {
      v %= size;
      if (v < 0) v += size;
    }
    return uint32_t(base + v) & 0x7FFFEu;
  }
  void test(int32_t x) const {
    if (kTest) spu_irq_test(addr(x), 2);
  }
  int32_t read(int32_t x) const {
    const uint32_t a = addr(x);
    if (kTest) spu_irq_test(a, 2);
    return spu_ram_half(a);
  }
  void write(int32_t x, int32_t v) const {
    const uint32_t a = addr(x);
    if (kTest) spu_irq_test(a, 2);
    spu_ram_set_half(a, int16_t(v));
  }
};

inline int32_t mul15(int32_t a, int32_t b) { return (a * b) >> 15; }

// A reflection: prev + vIIR x (in + wall term - prev), where the difference
// can pass 16 bits and the product 32.
inline int32_t reflect(int32_t prev, int32_t in, int32_t wall, int32_t iir) {
  return spu_clamp16(prev + int32_t((int64_t(iir) * (in + wall - prev)) >> 15));
}

template <bool kTest>
void step(int32_t left, int32_t right, int writes) {
  Area<kTest> a;
  a.r = &g_spu.spu_regs[SPU_R_REVERB];
  a.base = int32_t(g_spu.spu_regs[SPU_R_MBASE]) * 8;
  a.size = int32_t(SPU_RAM_BYTES) - a.base;
  {
    // rev_cur normally lies in the area; a restored one may not.
    const int64_t rel = (int64_t(g_spu.rev_cur) - a.base) % a.size;
    a.rel = int32_t(rel < 0 ? rel + a.size : rel);
  }
  const int32_t iir = a.vol(vIIR), wall = a.vol(vWALL);
  const int32_t Lin = mul15(a.vol(vLIN), left);
  const int32_t Rin = mul15(a.vol(vRIN), right);

  // Reflections: same side, then cross. The source taps are tested even
  // when nothing is written.
  struct Reflection {
    uint32_t dst, src;
    int32_t in;
  };
  const Reflection refl[4] = {
      {mLSAME, dLSAME, Lin}, {mRSAME, dRSAME, Rin}, {mLDIFF, dRDIFF, Lin}, {mRDIFF, dLDIFF, Rin}};
  for (const Reflection& f : refl) {
    const int32_t prev = a.read(a.off(f.dst) - 2);
    a.test(a.off(f.src));
    if (writes) a.write(a.off(f.dst), reflect(prev, f.in, mul15(wall, a.read(a.off(f.src))), iir));
  }

  // Combs.
  const int32_t c1 = a.vol(vCOMB1), c2 = a.vol(vCOMB2), c3 = a.vol(vCOMB3), c4 = a.vol(vCOMB4);
  const int32_t l1 = a.read(a.off(mLCOMB1)), l2 = a.read(a.off(mLCOMB2));
  const int32_t l3 = a.read(a.off(mLCOMB3)), l4 = a.read(a.off(mLCOMB4));
  const int32_t r1 = a.read(a.off(mRCOMB1)), r2 = a.read(a.off(mRCOMB2));
  const int32_t r3 = a.read(a.off(mRCOMB3)), r4 = a.read(a.off(mRCOMB4));
  int32_t Lout = mul15(c1, l1) + mul15(c2, l2) + mul15(c3, l3) + mul15(c4, l4);
  int32_t Rout = mul15(c1, r1) + mul15(c2, r2) + mul15(c3, r3) + mul15(c4, r4);

  // All-pass 1.
  const int32_t apf1 = a.vol(vAPF1), apf2 = a.vol(vAPF2);
  const int32_t d1 = a.off(dAPF1), d2 = a.off(dAPF2);
  Lout = spu_clamp16(Lout - mul15(apf1, a.read(a.off(mLAPF1) - d1)));
  if (writes) a.write(a.off(mLAPF1), Lout);
  const int32_t L1 = a.read(a.off(mLAPF1) - d1);
  Rout = spu_clamp16(Rout - mul15(apf1, a.read(a.off(mRAPF1) - d1)));
  if (writes) a.write(a.off(mRAPF1), Rout);
  const int32_t R1 = a.read(a.off(mRAPF1) - d1);

  // All-pass 2.
  Lout = mul15(Lout, apf1) + L1;
  Lout = spu_clamp16(Lout - mul15(apf2, a.read(a.off(mLAPF2) - d2)));
  if (writes) a.write(a.off(mLAPF2), Lout);
  Rout = mul15(Rout, apf1) + R1;
  const int32_t L2 = a.read(a.off(mLAPF2) - d2);
  Rout = spu_clamp16(Rout - mul15(apf2, a.read(a.off(mRAPF2) - d2)));
  if (writes) a.write(a.off(mRAPF2), Rout);
  const int32_t R2 = a.read(a.off(mRAPF2) - d2);

  g_spu.rev_out_l = mul15(spu_clamp16(L2 + mul15(apf2, Lout)), int16_t(g_spu.spu_regs[SPU_R_VLOUT]));
  g_spu.rev_out_r = mul15(spu_clamp16(R2 + mul15(apf2, Rout)), int16_t(g_spu.spu_regs[SPU_R_VROUT]));

  const uint32_t next = (g_spu.rev_cur + 2) & 0x7FFFEu;
  g_spu.rev_cur = next < uint32_t(a.base) ? uint32_t(a.base) : next;
}

}  // namespace

void reverb_step(int32_t left, int32_t right, int writes) {
  // The interrupt fires at most once until acknowledged, and nothing in a
  // step acknowledges it.
  if ((g_spu.spu_regs[SPU_R_CTRL] & SPU_CTRL_IRQ_ENABLE) && !g_spu.irq_flag) {
    step<true>(left, right, writes);
  } else {
    step<false>(left, right, writes);
  }
}
