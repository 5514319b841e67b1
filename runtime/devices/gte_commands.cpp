// GTE commands, computed on the CPUState backing as it stands (canonical,
// see gte_regs.cpp) and on the unpacked register set through a packed copy.
//
// Fixed-point arithmetic with products and sums in 64 bits; a MAC keeps the
// low 32 bits of its value. Deliberate choices that hold even where the
// console's GTE differs: the lighting steps always shift by 12, NCDS/NCDT/CDP
// apply the depth cue before the colour multiply, and only MVMVA raises the
// MAC1-MAC3 overflow flags.
//
// [SECTION] The register set on the backing and the shared arithmetic
// [SECTION] The lighting steps
// [SECTION] The commands on the backing
// [SECTION] The same on an unpacked set

#include <array>
#include <cstdint>
#include <cstring>

#include "runtime/devices/gte.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/devices/pgxp.h"

namespace PSXBrenmark::GTE {
namespace {

constexpr uint32_t kFlagSummaryMask = 0x7F87E000u;
constexpr uint32_t kFlagError = 1u << 31;
constexpr uint32_t kFlagMacPos[4] = {1u << 16, 1u << 30, 1u << 29, 1u << 28};
constexpr uint32_t kFlagMacNeg[4] = {1u << 15, 1u << 27, 1u << 26, 1u << 25};
constexpr uint32_t kFlagIr[4] = {1u << 12, 1u << 24, 1u << 23, 1u << 22};
constexpr uint32_t kFlagColor[3] = {1u << 21, 1u << 20, 1u << 19};
constexpr uint32_t kFlagSz = 1u << 18;
constexpr uint32_t kFlagDivide = 1u << 17;
constexpr uint32_t kFlagSx = 1u << 14;
constexpr uint32_t kFlagSy = 1u << 13;

// 257 entries, table[0] = 0xFF down to table[256] = 0.
constexpr std::array<uint8_t, 257> kRecipTable = [] {
  std::array<uint8_t, 257> t{};
  for (int i = 0; i < 257; ++i) {
    const int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
    t[i] = static_cast<uint8_t>(v < 0 ? 0 : v);
  }
  return t;
}();
static_assert(kRecipTable[0] == 0xFF && kRecipTable[256] == 0);

struct Mode {
  bool sf;
  bool lm;
  int shift;  // 12 with sf, else 0
};
inline Mode mode_of(uint32_t instruction) {
  const bool sf = (instruction >> 19) & 1;
  return {sf, ((instruction >> 10) & 1) != 0, sf ? 12 : 0};
}

inline int32_t low32(int64_t v) { return static_cast<int32_t>(v); }

// [SECTION] The register set on the backing and the shared arithmetic

// The backing as the commands' register set: operands read by their
// registers' widths (so any backing reads as it would unpacked), results
// stored in canonical form; FLAG collects in `flag` until the command ends.
struct Regs {
  uint32_t* d;
  uint32_t* c;
  uint32_t flag;

  static int32_t half(const uint32_t* w, int k) {  // signed halfword k of a block
    int16_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(w) + 2 * k, 2);
    return v;
  }

  int32_t v(int vi, int k) const { return half(d, 4 * vi + k); }  // V0-V2: X, Y, Z
  uint32_t rgbc(int k) const { return d[kRGBC] >> (8 * k) & 0xFF; }  // R, G, B, CODE
  uint32_t rgb0(int k) const { return d[kRGB0] >> (8 * k) & 0xFF; }
  int32_t ir(int i) const { return static_cast<int16_t>(d[kIR0 + i]); }
  int32_t sx(int i) const { return half(d, 2 * (kSXY0 + i)); }
  int32_t sy(int i) const { return half(d, 2 * (kSXY0 + i) + 1); }
  uint32_t sz(int i) const { return static_cast<uint16_t>(d[kSZ0 + i]); }
  int32_t mac(int i) const { return static_cast<int32_t>(d[kMAC0 + i]); }
  // Matrix 0 RT, 1 L, 2 LR at [row][column]; vector 0 TR, 1 BK, 2 FC.
  int32_t mx(int m, int row, int col) const { return half(c, 16 * m + 3 * row + col); }
  int32_t vec(int t, int i) const { return static_cast<int32_t>(c[5 + 8 * t + i]); }
  int32_t ofx() const { return static_cast<int32_t>(c[24]); }
  int32_t ofy() const { return static_cast<int32_t>(c[25]); }
  uint32_t h() const { return static_cast<uint16_t>(c[kH]); }
  int32_t dqa() const { return static_cast<int16_t>(c[kDQA]); }
  int32_t dqb() const { return static_cast<int32_t>(c[28]); }
  int32_t zsf3() const { return static_cast<int16_t>(c[kZSF3]); }
  int32_t zsf4() const { return static_cast<int16_t>(c[kZSF4]); }

  void set_ir(int i, int32_t v) { d[kIR0 + i] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
  void set_mac(int i, int32_t v) { d[kMAC0 + i] = static_cast<uint32_t>(v); }
  void set_otz(uint32_t v) { d[kOTZ] = v; }
};

inline int32_t ir_sat(Regs& r, int i, int32_t v, bool lm) {
  const int32_t lo = lm ? 0 : -0x8000;
  if (v < lo) {
    r.flag |= kFlagIr[i];
    return lo;
  }
  if (v > 0x7FFF) {
    r.flag |= kFlagIr[i];
    return 0x7FFF;
  }
  return v;
}

inline void ir_from_mac(Regs& r, bool lm) {
  for (int i = 1; i <= 3; ++i) r.set_ir(i, ir_sat(r, i, r.mac(i), lm));
}

// Every command starts with FLAG = 0 and ends with its bit 31 summary; one
// that changes IR1-IR3 also refreshes IRGB/ORGB, their conversion.
inline void finish(Regs& r) {
  if (r.flag & kFlagSummaryMask) r.flag |= kFlagError;
  r.c[kFLAG] = r.flag;
}
inline void finish_ir(Regs& r) {
  r.d[kIRGB] = r.d[kORGB] = gte_orgb_of(r.ir(1), r.ir(2), r.ir(3));
  finish(r);
}

// Push(m1, m2, m3): a new colour into the RGB FIFO.
inline void push_color(Regs& r) {
  uint32_t rgb = 0;
  for (int k = 0; k < 3; ++k) {
    int32_t v = r.mac(k + 1) >> 4;
    if (v < 0) {
      v = 0;
      r.flag |= kFlagColor[k];
    } else if (v > 255) {
      v = 255;
      r.flag |= kFlagColor[k];
    }
    rgb |= static_cast<uint32_t>(v) << (8 * k);
  }
  r.d[kRGB0] = r.d[kRGB0 + 1];
  r.d[kRGB0 + 1] = r.d[kRGB2];
  r.d[kRGB2] = rgb | (r.d[kRGBC] & 0xFF000000u);
}

// MACi = (colour_i x IRi) >> 8 (colour = R, G, B of RGBC); IRi = MACi, or 0
// with the IR flag below L.
inline void color_times_ir(Regs& r, bool lm) {
  const int32_t lo = lm ? 0 : -0x8000;
  for (int i = 1; i <= 3; ++i) {
    const int32_t m = (static_cast<int32_t>(r.rgbc(i - 1)) * r.ir(i)) >> 8;
    r.set_mac(i, m);
    if (m < lo) {
      r.set_ir(i, 0);
      r.flag |= kFlagIr[i];
    } else {
      r.set_ir(i, m);
    }
  }
}

// FLAG 16 or 15 for a value outside the signed 32-bit range of MAC0.
inline void mac0_range_flags(Regs& r, int64_t v) {
  if (v > INT32_MAX) r.flag |= kFlagMacPos[0];
  else if (v < INT32_MIN) r.flag |= kFlagMacNeg[0];
}

// The perspective transform of one vector; returns the quotient q.
inline uint32_t project(Regs& r, int vi, const Mode& m, bool sandbox) {
  const int64_t vx = r.v(vi, 0), vy = r.v(vi, 1), vz = r.v(vi, 2);
  int64_t sum[3];
  for (int i = 0; i < 3; ++i) {
    sum[i] = static_cast<int64_t>(r.vec(0, i)) * 0x1000 + r.mx(0, i, 0) * vx + r.mx(0, i, 1) * vy +
             r.mx(0, i, 2) * vz;
    r.set_mac(i + 1, low32(sum[i] >> m.shift));
  }
  const int32_t ir1 = ir_sat(r, 1, r.mac(1), m.lm), ir2 = ir_sat(r, 2, r.mac(2), m.lm);
  r.set_ir(1, ir1);
  r.set_ir(2, ir2);
  // IR3 clamps silently; its flag follows the unshifted depth instead.
  const int32_t lo = m.lm ? 0 : -0x8000;
  const int32_t m3 = r.mac(3);
  r.set_ir(3, m3 < lo ? lo : (m3 > 0x7FFF ? 0x7FFF : m3));
  const int64_t z = sum[2] >> 12;
  if (z < -0x8000 || z > 0x7FFF) r.flag |= kFlagIr[3];

  uint32_t sz;
  if (z < 0) {
    sz = 0;
    r.flag |= kFlagSz;
  } else if (z > 0xFFFF) {
    sz = 0xFFFF;
    r.flag |= kFlagSz;
  } else {
    sz = static_cast<uint32_t>(z);
  }
  r.d[kSZ0] = r.d[kSZ0 + 1];
  r.d[kSZ0 + 1] = r.d[kSZ0 + 2];
  r.d[kSZ0 + 2] = r.d[kSZ3];
  r.d[kSZ3] = sz;

  uint32_t q;
  const uint32_t h = r.h();
  if (h < 2 * sz) {
    q = gte_divide(h, sz);
  } else {
    q = 0x1FFFF;
    r.flag |= kFlagDivide;
  }

  const int64_t px = static_cast<int64_t>(ir1) * q;
  const int64_t fy = static_cast<int64_t>(ir2) * q + r.ofy();
  const int64_t ofx = r.ofx();
  // The console flags the screen sums as MAC0 results, before any widescreen
  // scaling.
  mac0_range_flags(r, px + ofx);
  mac0_range_flags(r, fy);
  int64_t fx = gte_ws_scale_x(px, sz) + ofx;
  int64_t sx = fx >> 16, sy = fy >> 16;
  if (sx < -0x400) {
    sx = -0x400;
    r.flag |= kFlagSx;
  } else if (sx > 0x3FF) {
    sx = 0x3FF;
    r.flag |= kFlagSx;
  }
  if (sy < -0x400) {
    sy = -0x400;
    r.flag |= kFlagSy;
  } else if (sy > 0x3FF) {
    sy = 0x3FF;
    r.flag |= kFlagSy;
  }
  const uint32_t packed = static_cast<uint32_t>(sy) << 16 | (static_cast<uint32_t>(sx) & 0xFFFF);
  r.d[kSXY0] = r.d[kSXY1];
  r.d[kSXY1] = r.d[kSXY2];
  r.d[kSXY2] = r.d[kSXYP] = packed;
  if (!sandbox) {
    gte_note_projected_vertex(fx, fy, sz, static_cast<int32_t>(sx), static_cast<int32_t>(sy), packed);
  }
  return q;
}

// Depth cue after a projection: MAC0 and IR0 from q.
inline void depth_from_quotient(Regs& r, uint32_t q) {
  const int64_t v = static_cast<int64_t>(q) * r.dqa() + r.dqb();
  mac0_range_flags(r, v);
  r.set_mac(0, low32(v));
  int64_t ir0 = v >> 12;
  if (ir0 < 0) {
    ir0 = 0;
    r.flag |= kFlagIr[0];
  } else if (ir0 > 0x1000) {
    ir0 = 0x1000;
    r.flag |= kFlagIr[0];
  }
  r.set_ir(0, static_cast<int32_t>(ir0));
}

inline void mac0_flags(Regs& r, int64_t v) {
  mac0_range_flags(r, v);
  r.set_mac(0, low32(v));
}

inline void average_z(Regs& r, int64_t product) {
  mac0_flags(r, product);
  if (product < 0) {
    r.set_otz(0);
    r.flag |= kFlagSz;
  } else if ((product >> 12) > 0xFFFF) {
    r.set_otz(0xFFFF);
    r.flag |= kFlagSz;
  } else {
    r.set_otz(static_cast<uint32_t>(product >> 12));
  }
}

// [SECTION] The lighting steps
//
// They shift by 12 whatever sf says, except the depth cue, which honours sf.
// Each is inlined into its commands: run per vertex, a call and the reloads
// around it cost more than the step's own work.

// LT(V): MACi = (Li1 VX + Li2 VY + Li3 VZ) >> 12.
[[gnu::always_inline]] inline void light_transform(Regs& r, int vector, bool lm) {
  const int64_t vx = r.v(vector, 0), vy = r.v(vector, 1), vz = r.v(vector, 2);
  for (int i = 0; i < 3; ++i) {
    const int64_t sum = r.mx(1, i, 0) * vx + r.mx(1, i, 1) * vy + r.mx(1, i, 2) * vz;
    r.set_mac(i + 1, low32(sum >> 12));
  }
  ir_from_mac(r, lm);
}

// LC: MACi = (BKi x 0x1000 + LRi1 IR1 + LRi2 IR2 + LRi3 IR3) >> 12.
[[gnu::always_inline]] inline void light_color(Regs& r, bool lm) {
  const int64_t ir1 = r.ir(1), ir2 = r.ir(2), ir3 = r.ir(3);
  for (int i = 0; i < 3; ++i) {
    const int64_t sum = static_cast<int64_t>(r.vec(1, i)) * 0x1000 + r.mx(2, i, 0) * ir1 +
                        r.mx(2, i, 1) * ir2 + r.mx(2, i, 2) * ir3;
    r.set_mac(i + 1, low32(sum >> 12));
  }
  ir_from_mac(r, lm);
}

// CM: the lit colour times R, G, B, pushed.
[[gnu::always_inline]] inline void color_output(Regs& r, bool lm) {
  color_times_ir(r, lm);
  push_color(r);
}

// DQ: IR1-IR3 toward the far colour by IR0.
[[gnu::always_inline]] inline void depth_cue_from_ir(Regs& r, bool sf, bool lm) {
  const int shift = sf ? 12 : 0;
  const int64_t ir0 = r.ir(0);
  for (int i = 1; i <= 3; ++i) {
    const int64_t ir = r.ir(i);
    int64_t t = (static_cast<int64_t>(r.vec(2, i - 1)) * 0x1000 - ir * 0x1000) >> shift;
    if (t < -0x8000) {
      t = -0x8000;
      r.flag |= kFlagIr[i];
    } else if (t > 0x7FFF) {
      t = 0x7FFF;
      r.flag |= kFlagIr[i];
    }
    r.set_mac(i, low32((ir * 0x1000 + t * ir0) >> shift));
    r.set_ir(i, ir_sat(r, i, r.mac(i), lm));
  }
}

inline void ir_from_rgb(Regs& r, uint32_t rgb) {
  for (int i = 1; i <= 3; ++i) r.set_ir(i, static_cast<int32_t>((rgb >> (8 * (i - 1)) & 0xFF) << 4));
}

inline void ncs_one(Regs& r, int vi, bool lm) {
  light_transform(r, vi, lm);
  light_color(r, lm);
  push_color(r);
}
inline void nccs_one(Regs& r, int vi, bool lm) {
  light_transform(r, vi, lm);
  light_color(r, lm);
  color_output(r, lm);
}
inline void ncds_one(Regs& r, int vi, const Mode& m) {
  light_transform(r, vi, m.lm);
  light_color(r, m.lm);
  depth_cue_from_ir(r, m.sf, m.lm);
  color_output(r, m.lm);
}

// Precise NCLIP sign state.
int s_nclip_last_sign = 0;
bool s_nclip_last_valid = false;
int32_t s_nclip_last_mac0 = 0;
uint64_t s_nclip_hits = 0, s_nclip_fallbacks = 0, s_nclip_disagreements = 0;

void nclip_precise(const Regs& r, bool sandbox) {
  s_nclip_last_valid = false;
  if (sandbox || gte_precision_speculating() || !g_gte_ws.precise_nclip_enabled()) return;
  int32_t x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    if (!pgxp_get_gte_sxy_checked(i, r.d[kSXY0 + i], 1, &x[i], &y[i])) {
      ++s_nclip_fallbacks;
      return;
    }
  }
  // 16.16 differences need 34 bits; their products do not fit 64.
  const __int128 a = static_cast<__int128>(static_cast<int64_t>(x[1]) - x[0]) *
                     (static_cast<int64_t>(y[2]) - y[0]);
  const __int128 b = static_cast<__int128>(static_cast<int64_t>(x[2]) - x[0]) *
                     (static_cast<int64_t>(y[1]) - y[0]);
  const int sign = a > b ? 1 : (a < b ? -1 : 0);
  s_nclip_last_sign = sign;
  s_nclip_last_valid = true;
  s_nclip_last_mac0 = r.mac(0);
  ++s_nclip_hits;
  if ((sign > 0 && r.mac(0) <= 0) || (sign < 0 && r.mac(0) >= 0)) ++s_nclip_disagreements;
}

// [SECTION] The commands on the backing

void rtps(Regs& r, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  const uint32_t q = project(r, 0, m, s_gte_replay_sandbox != 0);
  depth_from_quotient(r, q);
  finish_ir(r);
}

void rtpt(Regs& r, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  const bool sandbox = s_gte_replay_sandbox != 0;
  project(r, 0, m, sandbox);
  project(r, 1, m, sandbox);
  const uint32_t q = project(r, 2, m, sandbox);
  depth_from_quotient(r, q);
  finish_ir(r);
}

void nclip(Regs& r, uint32_t) {
  const int64_t x0 = r.sx(0), y0 = r.sy(0);
  const int64_t x1 = r.sx(1), y1 = r.sy(1);
  const int64_t x2 = r.sx(2), y2 = r.sy(2);
  mac0_flags(r, x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1);
  nclip_precise(r, s_gte_replay_sandbox != 0);
  finish(r);
}

void avsz3(Regs& r, uint32_t) {
  average_z(r, static_cast<int64_t>(r.zsf3()) * (r.sz(1) + r.sz(2) + r.sz(3)));
  finish(r);
}

void avsz4(Regs& r, uint32_t) {
  average_z(r, static_cast<int64_t>(r.zsf4()) * (r.sz(0) + r.sz(1) + r.sz(2) + r.sz(3)));
  finish(r);
}

void ncs(Regs& r, uint32_t instruction) {
  ncs_one(r, 0, mode_of(instruction).lm);
  finish_ir(r);
}

void nct(Regs& r, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  for (int v = 0; v < 3; ++v) ncs_one(r, v, m.lm);
  finish_ir(r);
}

void nccs(Regs& r, uint32_t instruction) {
  nccs_one(r, 0, mode_of(instruction).lm);
  finish_ir(r);
}

void ncct(Regs& r, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  for (int v = 0; v < 3; ++v) nccs_one(r, v, m.lm);
  finish_ir(r);
}

void ncds(Regs& r, uint32_t instruction) {
  ncds_one(r, 0, mode_of(instruction));
  finish_ir(r);
}

void ncdt(Regs& r, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  for (int v = 0; v < 3; ++v) ncds_one(r, v, m);
  finish_ir(r);
}

void cc(Regs& r, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  light_color(r, m.lm);
  color_output(r, m.lm);
  finish_ir(r);
}

void cdp(Regs& r, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  light_color(r, m.lm);
  depth_cue_from_ir(r, m.sf, m.lm);
  color_output(r, m.lm);
  finish_ir(r);
}

void dpcs(Regs& r, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  ir_from_rgb(r, r.d[kRGBC]);
  depth_cue_from_ir(r, m.sf, m.lm);
  push_color(r);
  finish_ir(r);
}

void dpct(Regs& r, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  for (int round = 0; round < 3; ++round) {
    ir_from_rgb(r, r.d[kRGB0]);
    depth_cue_from_ir(r, m.sf, m.lm);
    push_color(r);
  }
  finish_ir(r);
}

void dpcl(Regs& r, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  color_times_ir(r, m.lm);
  depth_cue_from_ir(r, m.sf, m.lm);
  push_color(r);
  finish_ir(r);
}

void intpl(Regs& r, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  depth_cue_from_ir(r, m.sf, m.lm);
  push_color(r);
  finish_ir(r);
}

void mvmva(Regs& r, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  const int tsel = (instruction >> 13) & 3, vsel = (instruction >> 15) & 3, msel = (instruction >> 17) & 3;
  int64_t v[3];
  for (int k = 0; k < 3; ++k) v[k] = vsel == 3 ? r.ir(k + 1) : r.v(vsel, k);

  constexpr int64_t kMacMax = (int64_t{1} << 35) - 1, kMacMin = -(int64_t{1} << 35);
  for (int i = 0; i < 3; ++i) {
    // Matrix 3 is all zeros, translation 3 none.
    int64_t sum = tsel == 3 ? 0 : static_cast<int64_t>(r.vec(tsel, i)) * 0x1000;
    if (msel != 3) sum += r.mx(msel, i, 0) * v[0] + r.mx(msel, i, 1) * v[1] + r.mx(msel, i, 2) * v[2];
    sum >>= m.shift;
    if (sum > kMacMax) r.flag |= kFlagMacPos[i + 1];
    else if (sum < kMacMin) r.flag |= kFlagMacNeg[i + 1];
    r.set_mac(i + 1, low32(sum));
  }
  ir_from_mac(r, m.lm);
  finish_ir(r);
}

void op(Regs& r, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  const int64_t ir1 = r.ir(1), ir2 = r.ir(2), ir3 = r.ir(3);
  const int64_t d1 = r.mx(0, 0, 0), d2 = r.mx(0, 1, 1), d3 = r.mx(0, 2, 2);
  r.set_mac(1, low32((ir3 * d2 - ir2 * d3) >> m.shift));
  r.set_mac(2, low32((ir1 * d3 - ir3 * d1) >> m.shift));
  r.set_mac(3, low32((ir2 * d1 - ir1 * d2) >> m.shift));
  ir_from_mac(r, m.lm);
  finish_ir(r);
}

void sqr(Regs& r, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  for (int i = 1; i <= 3; ++i) {
    const int64_t ir = r.ir(i);
    r.set_mac(i, low32((ir * ir) >> m.shift));
  }
  ir_from_mac(r, m.lm);
  finish_ir(r);
}

void gpf(Regs& r, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  const int64_t ir0 = r.ir(0);
  for (int i = 1; i <= 3; ++i) r.set_mac(i, low32((ir0 * r.ir(i)) >> m.shift));
  ir_from_mac(r, m.lm);
  push_color(r);
  finish_ir(r);
}

void gpl(Regs& r, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  const int64_t ir0 = r.ir(0);
  for (int i = 1; i <= 3; ++i) {
    const int64_t base = static_cast<int64_t>(r.mac(i)) * (int64_t{1} << m.shift);
    r.set_mac(i, low32((base + ir0 * r.ir(i)) >> m.shift));
  }
  ir_from_mac(r, m.lm);
  push_color(r);
  finish_ir(r);
}

template <void (*kCommand)(Regs&, uint32_t)>
void on_backing(uint32_t* d, uint32_t* c, uint32_t instruction) {
  Regs r{d, c, 0};
  kCommand(r, instruction);
}

// The routines on an unpacked set run the backing's on a packed copy, as
// the transfers on one do (gte_regs.cpp), so the two cannot drift.
template <class Step>
void on_packed(GTEState& s, Step step) {
  uint32_t d[32], c[32];
  gte_pack(s, d, c);
  step(d, c);
  gte_unpack(d, c, s);
}

template <void (*kCommand)(Regs&, uint32_t)>
void on_unpacked(GTEState& s, uint32_t instruction) {
  on_packed(s, [&](uint32_t* d, uint32_t* c) { on_backing<kCommand>(d, c, instruction); });
}

// A step adds to FLAG as it stands.
template <class Step>
void step_on_packed(GTEState& s, Step step) {
  on_packed(s, [&](uint32_t* d, uint32_t* c) {
    Regs r{d, c, s.FLAG};
    step(r);
    c[kFLAG] = r.flag;
  });
}

}  // namespace

// Indexed by function code; null for codes the GTE does not have.
const GteCommand kGteCommands[64] = {
    /*00*/ nullptr,               on_backing<rtps>,  nullptr,             nullptr,
    /*04*/ nullptr,               nullptr,           on_backing<nclip>,   nullptr,
    /*08*/ nullptr,               nullptr,           nullptr,             nullptr,
    /*0C*/ on_backing<op>,        nullptr,           nullptr,             nullptr,
    /*10*/ on_backing<dpcs>,      on_backing<intpl>, on_backing<mvmva>,   on_backing<ncds>,
    /*14*/ on_backing<cdp>,       nullptr,           on_backing<ncdt>,    nullptr,
    /*18*/ nullptr,               nullptr,           nullptr,             on_backing<nccs>,
    /*1C*/ on_backing<cc>,        nullptr,           on_backing<ncs>,     nullptr,
    /*20*/ on_backing<nct>,       nullptr,           nullptr,             nullptr,
    /*24*/ nullptr,               nullptr,           nullptr,             nullptr,
    /*28*/ on_backing<sqr>,       on_backing<dpcl>,  on_backing<dpct>,    nullptr,
    /*2C*/ nullptr,               on_backing<avsz3>, on_backing<avsz4>,   nullptr,
    /*30*/ on_backing<rtpt>,      nullptr,           nullptr,             nullptr,
    /*34*/ nullptr,               nullptr,           nullptr,             nullptr,
    /*38*/ nullptr,               nullptr,           nullptr,             nullptr,
    /*3C*/ nullptr,               on_backing<gpf>,   on_backing<gpl>,     on_backing<ncct>,
};

uint32_t gte_divide(uint32_t h, uint32_t sz3) {
  const int z = __builtin_clz(sz3) - 16;  // sz3 is 1..0xFFFF here
  const uint64_t n = static_cast<uint64_t>(h) << z;
  const uint32_t d = sz3 << z;
  const uint32_t u = kRecipTable[(d - 0x7FC0) >> 7] + 0x101u;
  const uint32_t d2 = (0x2000080u - d * u) >> 8;
  const uint32_t d3 = (0x80u + d2 * u) >> 8;
  const uint64_t q = (n * d3 + 0x8000u) >> 16;
  return q > 0x1FFFF ? 0x1FFFFu : static_cast<uint32_t>(q);
}

// [SECTION] The same on an unpacked set

void light_transform(GTEState& s, int vector, bool lm) {
  step_on_packed(s, [&](Regs& r) { light_transform(r, vector, lm); });
}
void light_color(GTEState& s, bool lm) {
  step_on_packed(s, [&](Regs& r) { light_color(r, lm); });
}
void color_output(GTEState& s, bool lm) {
  step_on_packed(s, [&](Regs& r) { color_output(r, lm); });
}
void depth_cue_from_ir(GTEState& s, bool sf, bool lm) {
  step_on_packed(s, [&](Regs& r) { depth_cue_from_ir(r, sf, lm); });
}

void gte_rtps(GTEState& s, uint32_t instruction) { on_unpacked<rtps>(s, instruction); }
void gte_rtpt(GTEState& s, uint32_t instruction) { on_unpacked<rtpt>(s, instruction); }
void gte_nclip(GTEState& s, uint32_t instruction) { on_unpacked<nclip>(s, instruction); }
void gte_avsz3(GTEState& s, uint32_t instruction) { on_unpacked<avsz3>(s, instruction); }
void gte_avsz4(GTEState& s, uint32_t instruction) { on_unpacked<avsz4>(s, instruction); }
void gte_ncs(GTEState& s, uint32_t instruction) { on_unpacked<ncs>(s, instruction); }
void gte_nct(GTEState& s, uint32_t instruction) { on_unpacked<nct>(s, instruction); }
void gte_nccs(GTEState& s, uint32_t instruction) { on_unpacked<nccs>(s, instruction); }
void gte_ncct(GTEState& s, uint32_t instruction) { on_unpacked<ncct>(s, instruction); }
void gte_ncds(GTEState& s, uint32_t instruction) { on_unpacked<ncds>(s, instruction); }
void gte_ncdt(GTEState& s, uint32_t instruction) { on_unpacked<ncdt>(s, instruction); }
void gte_cc(GTEState& s, uint32_t instruction) { on_unpacked<cc>(s, instruction); }
void gte_cdp(GTEState& s, uint32_t instruction) { on_unpacked<cdp>(s, instruction); }
void gte_dpcs(GTEState& s, uint32_t instruction) { on_unpacked<dpcs>(s, instruction); }
void gte_dpct(GTEState& s, uint32_t instruction) { on_unpacked<dpct>(s, instruction); }
void gte_dpcl(GTEState& s, uint32_t instruction) { on_unpacked<dpcl>(s, instruction); }
void gte_intpl(GTEState& s, uint32_t instruction) { on_unpacked<intpl>(s, instruction); }
void gte_mvmva(GTEState& s, uint32_t instruction) { on_unpacked<mvmva>(s, instruction); }
void gte_op(GTEState& s, uint32_t instruction) { on_unpacked<op>(s, instruction); }
void gte_sqr(GTEState& s, uint32_t instruction) { on_unpacked<sqr>(s, instruction); }
void gte_gpf(GTEState& s, uint32_t instruction) { on_unpacked<gpf>(s, instruction); }
void gte_gpl(GTEState& s, uint32_t instruction) { on_unpacked<gpl>(s, instruction); }

}  // namespace PSXBrenmark::GTE

extern "C" int gte_nclip_precise_bltz(uint32_t value) {
  using namespace PSXBrenmark::GTE;
  if (s_nclip_last_valid && static_cast<int32_t>(value) == s_nclip_last_mac0)
    return s_nclip_last_sign < 0 ? 1 : 0;
  return static_cast<int>(value >> 31);
}

extern "C" void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
  using namespace PSXBrenmark::GTE;
  if (hits) *hits = s_nclip_hits;
  if (fallbacks) *fallbacks = s_nclip_fallbacks;
  if (disagreements) *disagreements = s_nclip_disagreements;
}
