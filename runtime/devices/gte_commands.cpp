// GTE commands on the unpacked register set.
//
// Fixed-point arithmetic with products and sums in 64 bits; a MAC keeps the
// low 32 bits of its value. Deliberate choices that hold even where the
// console's GTE differs: the lighting steps always shift by 12, NCDS/NCDT/CDP
// apply the depth cue before the colour multiply, and only MVMVA raises the
// MAC1-MAC3 overflow flags.

#include <array>
#include <cstdint>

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

inline int16_t ir_sat(GTEState& s, int i, int32_t v, bool lm) {
  const int32_t lo = lm ? 0 : -0x8000;
  if (v < lo) {
    s.FLAG |= kFlagIr[i];
    return static_cast<int16_t>(lo);
  }
  if (v > 0x7FFF) {
    s.FLAG |= kFlagIr[i];
    return 0x7FFF;
  }
  return static_cast<int16_t>(v);
}

inline void ir_from_mac(GTEState& s, bool lm) {
  for (int i = 1; i <= 3; ++i) s.IR[i] = ir_sat(s, i, s.MAC[i], lm);
}

inline void begin(GTEState& s) { s.FLAG = 0; }
inline void finish(GTEState& s) {
  if (s.FLAG & kFlagSummaryMask) s.FLAG |= kFlagError;
}

// Push(m1, m2, m3): a new colour into the RGB FIFO.
inline void push_color(GTEState& s) {
  uint8_t c[3];
  for (int k = 0; k < 3; ++k) {
    int32_t v = s.MAC[k + 1] >> 4;
    if (v < 0) {
      v = 0;
      s.FLAG |= kFlagColor[k];
    } else if (v > 255) {
      v = 255;
      s.FLAG |= kFlagColor[k];
    }
    c[k] = static_cast<uint8_t>(v);
  }
  for (int b = 0; b < 4; ++b) {
    s.RGB[0][b] = s.RGB[1][b];
    s.RGB[1][b] = s.RGB[2][b];
  }
  s.RGB[2][0] = c[0];
  s.RGB[2][1] = c[1];
  s.RGB[2][2] = c[2];
  s.RGB[2][3] = s.RGBC[3];
}

// MACi = (colour_i x IRi) >> 8; IRi = MACi, or 0 with the IR flag below L.
inline void color_times_ir(GTEState& s, const uint8_t* color, bool lm) {
  const int32_t lo = lm ? 0 : -0x8000;
  for (int i = 1; i <= 3; ++i) {
    const int32_t m = (static_cast<int32_t>(color[i - 1]) * s.IR[i]) >> 8;
    s.MAC[i] = m;
    if (m < lo) {
      s.IR[i] = 0;
      s.FLAG |= kFlagIr[i];
    } else {
      s.IR[i] = static_cast<int16_t>(m);
    }
  }
}

inline void ir_from_rgb(GTEState& s, const uint8_t* color) {
  for (int i = 1; i <= 3; ++i) s.IR[i] = static_cast<int16_t>(color[i - 1] << 4);
}

// The perspective transform of one vector; returns the quotient q.
// FLAG 16 or 15 for a value outside the signed 32-bit range of MAC0.
inline void mac0_range_flags(GTEState& s, int64_t v) {
  if (v > INT32_MAX) s.FLAG |= kFlagMacPos[0];
  else if (v < INT32_MIN) s.FLAG |= kFlagMacNeg[0];
}

inline uint32_t project(GTEState& s, int vi, const Mode& m, bool sandbox) {
  const int16_t* v = s.V[vi];
  int64_t sum[3];
  for (int i = 0; i < 3; ++i) {
    sum[i] = static_cast<int64_t>(s.TR[i]) * 0x1000 + static_cast<int64_t>(s.RT[i][0]) * v[0] +
             static_cast<int64_t>(s.RT[i][1]) * v[1] + static_cast<int64_t>(s.RT[i][2]) * v[2];
    s.MAC[i + 1] = low32(sum[i] >> m.shift);
  }
  s.IR[1] = ir_sat(s, 1, s.MAC[1], m.lm);
  s.IR[2] = ir_sat(s, 2, s.MAC[2], m.lm);
  // IR3 clamps silently; its flag follows the unshifted depth instead.
  const int32_t lo = m.lm ? 0 : -0x8000;
  const int32_t m3 = s.MAC[3];
  s.IR[3] = static_cast<int16_t>(m3 < lo ? lo : (m3 > 0x7FFF ? 0x7FFF : m3));
  const int64_t z = sum[2] >> 12;
  if (z < -0x8000 || z > 0x7FFF) s.FLAG |= kFlagIr[3];

  uint32_t sz;
  if (z < 0) {
    sz = 0;
    s.FLAG |= kFlagSz;
  } else if (z > 0xFFFF) {
    sz = 0xFFFF;
    s.FLAG |= kFlagSz;
  } else {
    sz = static_cast<uint32_t>(z);
  }
  s.SZ[0] = s.SZ[1];
  s.SZ[1] = s.SZ[2];
  s.SZ[2] = s.SZ[3];
  s.SZ[3] = static_cast<uint16_t>(sz);

  uint32_t q;
  if (s.H < 2 * sz) {
    q = gte_divide(s.H, sz);
  } else {
    q = 0x1FFFF;
    s.FLAG |= kFlagDivide;
  }

  const int64_t px = static_cast<int64_t>(s.IR[1]) * q;
  const int64_t fy = static_cast<int64_t>(s.IR[2]) * q + s.OFY;
  // The console flags the screen sums as MAC0 results, before any widescreen
  // scaling.
  mac0_range_flags(s, px + s.OFX);
  mac0_range_flags(s, fy);
  int64_t fx = gte_ws_scale_x(px, sz) + s.OFX;
  int64_t sx = fx >> 16, sy = fy >> 16;
  if (sx < -0x400) {
    sx = -0x400;
    s.FLAG |= kFlagSx;
  } else if (sx > 0x3FF) {
    sx = 0x3FF;
    s.FLAG |= kFlagSx;
  }
  if (sy < -0x400) {
    sy = -0x400;
    s.FLAG |= kFlagSy;
  } else if (sy > 0x3FF) {
    sy = 0x3FF;
    s.FLAG |= kFlagSy;
  }
  s.SXY[0][0] = s.SXY[1][0];
  s.SXY[0][1] = s.SXY[1][1];
  s.SXY[1][0] = s.SXY[2][0];
  s.SXY[1][1] = s.SXY[2][1];
  s.SXY[2][0] = s.SXY[3][0] = static_cast<int16_t>(sx);
  s.SXY[2][1] = s.SXY[3][1] = static_cast<int16_t>(sy);
  if (!sandbox) {
    const uint32_t packed = static_cast<uint32_t>(sy) << 16 | (static_cast<uint32_t>(sx) & 0xFFFF);
    gte_note_projected_vertex(fx, fy, sz, static_cast<int32_t>(sx), static_cast<int32_t>(sy),
                              packed);
  }
  return q;
}

// Depth cue after a projection: MAC0 and IR0 from q.
inline void depth_from_quotient(GTEState& s, uint32_t q) {
  const int64_t v = static_cast<int64_t>(q) * s.DQA + s.DQB;
  mac0_range_flags(s, v);
  s.MAC[0] = low32(v);
  int64_t ir0 = v >> 12;
  if (ir0 < 0) {
    ir0 = 0;
    s.FLAG |= kFlagIr[0];
  } else if (ir0 > 0x1000) {
    ir0 = 0x1000;
    s.FLAG |= kFlagIr[0];
  }
  s.IR[0] = static_cast<int16_t>(ir0);
}

inline void mac0_flags(GTEState& s, int64_t v) {
  mac0_range_flags(s, v);
  s.MAC[0] = low32(v);
}

inline void average_z(GTEState& s, int64_t product) {
  mac0_flags(s, product);
  if (product < 0) {
    s.OTZ = 0;
    s.FLAG |= kFlagSz;
  } else if ((product >> 12) > 0xFFFF) {
    s.OTZ = 0xFFFF;
    s.FLAG |= kFlagSz;
  } else {
    s.OTZ = static_cast<uint16_t>(product >> 12);
  }
}

inline void ncs_one(GTEState& s, int vi, bool lm) {
  light_transform(s, vi, lm);
  light_color(s, lm);
  push_color(s);
}
inline void nccs_one(GTEState& s, int vi, bool lm) {
  light_transform(s, vi, lm);
  light_color(s, lm);
  color_output(s, lm);
}
inline void ncds_one(GTEState& s, int vi, const Mode& m) {
  light_transform(s, vi, m.lm);
  light_color(s, m.lm);
  depth_cue_from_ir(s, m.sf, m.lm);
  color_output(s, m.lm);
}

// Precise NCLIP sign state.
int s_nclip_last_sign = 0;
bool s_nclip_last_valid = false;
int32_t s_nclip_last_mac0 = 0;
uint64_t s_nclip_hits = 0, s_nclip_fallbacks = 0, s_nclip_disagreements = 0;

void nclip_precise(const GTEState& s, bool sandbox) {
  s_nclip_last_valid = false;
  if (sandbox || gte_precision_speculating() || !g_gte_ws.precise_nclip_enabled()) return;
  int32_t x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    const uint32_t raw = static_cast<uint16_t>(s.SXY[i][0]) |
                         static_cast<uint32_t>(static_cast<uint16_t>(s.SXY[i][1])) << 16;
    if (!pgxp_get_gte_sxy_checked(i, raw, 1, &x[i], &y[i])) {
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
  s_nclip_last_mac0 = s.MAC[0];
  ++s_nclip_hits;
  if ((sign > 0 && s.MAC[0] <= 0) || (sign < 0 && s.MAC[0] >= 0)) ++s_nclip_disagreements;
}

}  // namespace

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

// LT(V): MACi = (Li1 VX + Li2 VY + Li3 VZ) >> 12.
void light_transform(GTEState& s, int vector, bool lm) {
  const int16_t* v = s.V[vector];
  for (int i = 0; i < 3; ++i) {
    const int64_t sum = static_cast<int64_t>(s.L[i][0]) * v[0] +
                        static_cast<int64_t>(s.L[i][1]) * v[1] +
                        static_cast<int64_t>(s.L[i][2]) * v[2];
    s.MAC[i + 1] = low32(sum >> 12);
  }
  ir_from_mac(s, lm);
}

// LC: MACi = (BKi x 0x1000 + LRi1 IR1 + LRi2 IR2 + LRi3 IR3) >> 12.
void light_color(GTEState& s, bool lm) {
  const int64_t ir1 = s.IR[1], ir2 = s.IR[2], ir3 = s.IR[3];
  for (int i = 0; i < 3; ++i) {
    const int64_t sum = static_cast<int64_t>(s.BK[i]) * 0x1000 + s.LR[i][0] * ir1 +
                        s.LR[i][1] * ir2 + s.LR[i][2] * ir3;
    s.MAC[i + 1] = low32(sum >> 12);
  }
  ir_from_mac(s, lm);
}

// CM: the lit colour times R, G, B, pushed.
void color_output(GTEState& s, bool lm) {
  color_times_ir(s, s.RGBC, lm);
  push_color(s);
}

// DQ: IR1-IR3 toward the far colour by IR0.
void depth_cue_from_ir(GTEState& s, bool sf, bool lm) {
  const int shift = sf ? 12 : 0;
  for (int i = 1; i <= 3; ++i) {
    const int64_t ir = s.IR[i];
    int64_t t = (static_cast<int64_t>(s.FC[i - 1]) * 0x1000 - ir * 0x1000) >> shift;
    if (t < -0x8000) {
      t = -0x8000;
      s.FLAG |= kFlagIr[i];
    } else if (t > 0x7FFF) {
      t = 0x7FFF;
      s.FLAG |= kFlagIr[i];
    }
    s.MAC[i] = low32((ir * 0x1000 + t * s.IR[0]) >> shift);
    s.IR[i] = ir_sat(s, i, s.MAC[i], lm);
  }
}

void gte_rtps(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  begin(s);
  const uint32_t q = project(s, 0, m, s_gte_replay_sandbox != 0);
  depth_from_quotient(s, q);
  finish(s);
}

void gte_rtpt(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  const bool sandbox = s_gte_replay_sandbox != 0;
  begin(s);
  project(s, 0, m, sandbox);
  project(s, 1, m, sandbox);
  const uint32_t q = project(s, 2, m, sandbox);
  depth_from_quotient(s, q);
  finish(s);
}

void gte_nclip(GTEState& s, uint32_t) {
  begin(s);
  const int64_t x0 = s.SXY[0][0], y0 = s.SXY[0][1];
  const int64_t x1 = s.SXY[1][0], y1 = s.SXY[1][1];
  const int64_t x2 = s.SXY[2][0], y2 = s.SXY[2][1];
  mac0_flags(s, x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1);
  nclip_precise(s, s_gte_replay_sandbox != 0);
  finish(s);
}

void gte_avsz3(GTEState& s, uint32_t) {
  begin(s);
  average_z(s, static_cast<int64_t>(s.ZSF3) * (s.SZ[1] + s.SZ[2] + s.SZ[3]));
  finish(s);
}

void gte_avsz4(GTEState& s, uint32_t) {
  begin(s);
  average_z(s, static_cast<int64_t>(s.ZSF4) * (s.SZ[0] + s.SZ[1] + s.SZ[2] + s.SZ[3]));
  finish(s);
}

void gte_ncs(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  begin(s);
  ncs_one(s, 0, m.lm);
  finish(s);
}

void gte_nct(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  begin(s);
  for (int v = 0; v < 3; ++v) ncs_one(s, v, m.lm);
  finish(s);
}

void gte_nccs(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  begin(s);
  nccs_one(s, 0, m.lm);
  finish(s);
}

void gte_ncct(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  begin(s);
  for (int v = 0; v < 3; ++v) nccs_one(s, v, m.lm);
  finish(s);
}

void gte_ncds(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  begin(s);
  ncds_one(s, 0, m);
  finish(s);
}

void gte_ncdt(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  begin(s);
  for (int v = 0; v < 3; ++v) ncds_one(s, v, m);
  finish(s);
}

void gte_cc(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  begin(s);
  light_color(s, m.lm);
  color_output(s, m.lm);
  finish(s);
}

void gte_cdp(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  begin(s);
  light_color(s, m.lm);
  depth_cue_from_ir(s, m.sf, m.lm);
  color_output(s, m.lm);
  finish(s);
}

void gte_dpcs(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  begin(s);
  ir_from_rgb(s, s.RGBC);
  depth_cue_from_ir(s, m.sf, m.lm);
  push_color(s);
  finish(s);
}

void gte_dpct(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  begin(s);
  for (int round = 0; round < 3; ++round) {
    ir_from_rgb(s, s.RGB[0]);
    depth_cue_from_ir(s, m.sf, m.lm);
    push_color(s);
  }
  finish(s);
}

void gte_dpcl(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  begin(s);
  color_times_ir(s, s.RGBC, m.lm);
  depth_cue_from_ir(s, m.sf, m.lm);
  push_color(s);
  finish(s);
}

void gte_intpl(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  begin(s);
  depth_cue_from_ir(s, m.sf, m.lm);
  push_color(s);
  finish(s);
}

void gte_mvmva(GTEState& s, uint32_t instruction) {
  static const int16_t kZeroMatrix[3][3] = {};
  static const int32_t kZeroVector[3] = {};
  const Mode m = mode_of(instruction);
  const uint32_t tsel = (instruction >> 13) & 3, vsel = (instruction >> 15) & 3,
                 msel = (instruction >> 17) & 3;
  const int16_t(*mx)[3] = msel == 0 ? s.RT : msel == 1 ? s.L : msel == 2 ? s.LR : kZeroMatrix;
  const int32_t* tr = tsel == 0 ? s.TR : tsel == 1 ? s.BK : tsel == 2 ? s.FC : kZeroVector;
  int64_t v[3];
  for (int k = 0; k < 3; ++k) v[k] = vsel == 3 ? s.IR[k + 1] : s.V[vsel][k];

  begin(s);
  constexpr int64_t kMacMax = (int64_t{1} << 35) - 1, kMacMin = -(int64_t{1} << 35);
  for (int i = 0; i < 3; ++i) {
    const int64_t sum =
        (static_cast<int64_t>(tr[i]) * 0x1000 + mx[i][0] * v[0] + mx[i][1] * v[1] + mx[i][2] * v[2]) >>
        m.shift;
    if (sum > kMacMax) s.FLAG |= kFlagMacPos[i + 1];
    else if (sum < kMacMin) s.FLAG |= kFlagMacNeg[i + 1];
    s.MAC[i + 1] = low32(sum);
  }
  ir_from_mac(s, m.lm);
  finish(s);
}

void gte_op(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  begin(s);
  const int64_t ir1 = s.IR[1], ir2 = s.IR[2], ir3 = s.IR[3];
  const int64_t d1 = s.RT[0][0], d2 = s.RT[1][1], d3 = s.RT[2][2];
  s.MAC[1] = low32((ir3 * d2 - ir2 * d3) >> m.shift);
  s.MAC[2] = low32((ir1 * d3 - ir3 * d1) >> m.shift);
  s.MAC[3] = low32((ir2 * d1 - ir1 * d2) >> m.shift);
  ir_from_mac(s, m.lm);
  finish(s);
}

void gte_sqr(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  begin(s);
  for (int i = 1; i <= 3; ++i) {
    const int64_t ir = s.IR[i];
    s.MAC[i] = low32((ir * ir) >> m.shift);
  }
  ir_from_mac(s, m.lm);
  finish(s);
}

void gte_gpf(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  begin(s);
  const int64_t ir0 = s.IR[0];
  for (int i = 1; i <= 3; ++i) s.MAC[i] = low32((ir0 * s.IR[i]) >> m.shift);
  ir_from_mac(s, m.lm);
  push_color(s);
  finish(s);
}

void gte_gpl(GTEState& s, uint32_t instruction) {
  const Mode m = mode_of(instruction);
  begin(s);
  const int64_t ir0 = s.IR[0];
  for (int i = 1; i <= 3; ++i) {
    const int64_t base = static_cast<int64_t>(s.MAC[i]) * (int64_t{1} << m.shift);
    s.MAC[i] = low32((base + ir0 * s.IR[i]) >> m.shift);
  }
  ir_from_mac(s, m.lm);
  push_color(s);
  finish(s);
}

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
