/*
 * Computes one GTE command at a time with wide integers, directly on the register words. execute
 * brings the registers into canonical form, decodes shift and lm into a Machine and runs the case
 * chosen by the low six bits. The Machine's steps pass values on through the registers themselves:
 * LT leaves IR for LC, LC leaves IR for the colour steps, and MAC feeds push, so their order
 * within a case matters. Limits hit on the way collect in flag, which replaces control word 31 at
 * the end, before a second canonicalize refreshes the derived registers.
 */
#include "gte_model.h"

#include <initializer_list>

namespace gte_model {
namespace {

using i64 = int64_t;
using i128 = __int128;

i64 lo(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
i64 hi(uint32_t w) { return static_cast<int16_t>(w >> 16); }

// Lives for one command and works on the caller's registers by reference. flag starts at 0, so
// bits of an earlier command do not survive.
struct Machine {
  Regs& r;
  uint32_t flag = 0;
  int s;     // shift: 12 with sf
  bool lm;

  void set(int bit) { flag |= 1u << bit; }

  // Matrices: base 0 RT, 8 L, 16 LR; entry (row, col), two per word.
  i64 mat(int base, int row, int col) const {
    // Even entries sit in the low half and odd ones in the high half. Row 1, column 1 is entry 4:
    // the low half of word base + 2.
    const int idx = row * 3 + col;
    const uint32_t w = r.c[base + idx / 2];
    return (idx & 1) ? hi(w) : lo(w);
  }
  i64 vec3(int base, int i) const { return static_cast<int32_t>(r.c[base + i]); }
  i64 v(int n, int k) const {
    return k == 0 ? lo(r.d[2 * n]) : k == 1 ? hi(r.d[2 * n]) : lo(r.d[2 * n + 1]);
  }
  i64 ir(int i) const { return static_cast<int16_t>(r.d[8 + i] & 0xFFFF); }
  void set_ir(int i, i64 x) { r.d[8 + i] = static_cast<uint32_t>(static_cast<int32_t>(x)); }
  i64 mac(int i) const { return static_cast<int32_t>(r.d[24 + i]); }
  // Keeps the low 32 bits only. mac reads them back as signed, so later steps see the wrapped
  // value and not the full sum.
  void set_mac(int i, i64 x) { r.d[24 + i] = static_cast<uint32_t>(x); }
  i64 color(int k) const { return (r.d[6] >> (8 * k)) & 0xFF; }  // R, G, B of RGBC
  i64 sz(int i) const { return r.d[16 + i] & 0xFFFF; }

  static int ir_bit(int i) { return 25 - i; }  // IR1 24, IR2 23, IR3 22

  // lm raises the lower bound from -0x8000 to 0. With lm set, -5 in IR1 becomes 0 and sets bit 24.
  i64 irsat(int i, i64 x) {
    const i64 low = lm ? 0 : -0x8000;
    if (x < low) { set(ir_bit(i)); return low; }
    if (x > 0x7FFF) { set(ir_bit(i)); return 0x7FFF; }
    return x;
  }
  void macs_to_ir() { for (int i = 1; i <= 3; ++i) set_ir(i, irsat(i, mac(i))); }

  void push(i64 m1, i64 m2, i64 m3) {
    const i64 m[3] = {m1, m2, m3};
    uint32_t rgb = 0;
    for (int k = 0; k < 3; ++k) {
      // A MAC of 0x1000 gives 256, is cut to 255 and flagged; 0xFFF gives 255 without a flag.
      i64 c = m[k] >> 4;
      if (c < 0) { c = 0; set(21 - k); }
      if (c > 255) { c = 255; set(21 - k); }
      rgb |= static_cast<uint32_t>(c) << (8 * k);
    }
    // Oldest first, or an entry would be overwritten before it has moved. The new colour takes its
    // top byte from data word 6.
    r.d[20] = r.d[21];
    r.d[21] = r.d[22];
    r.d[22] = rgb | (r.d[6] & 0xFF000000u);
  }

  void LT(int n) {
    i64 m[3];
    for (int i = 0; i < 3; ++i)
      m[i] = (mat(8, i, 0) * v(n, 0) + mat(8, i, 1) * v(n, 1) + mat(8, i, 2) * v(n, 2)) >> 12;
    for (int i = 0; i < 3; ++i) set_mac(i + 1, m[i]);
    macs_to_ir();
  }
  void LC() {
    // All three rows read IR1 to IR3, so the results wait here until the last row is done. The
    // shift is 12 whatever sf says.
    i64 m[3];
    for (int i = 0; i < 3; ++i)
      m[i] = (vec3(13, i) * 0x1000 + mat(16, i, 0) * ir(1) + mat(16, i, 1) * ir(2) +
              mat(16, i, 2) * ir(3)) >> 12;
    for (int i = 0; i < 3; ++i) set_mac(i + 1, m[i]);
    macs_to_ir();
  }
  // MACi = (colour_i x IRi) >> 8; IR = MAC, or 0 with the flag below L.
  void color_mul(const i64 col[3]) {
    for (int i = 1; i <= 3; ++i) {
      // A colour of at most 255 keeps the product within 16 bits, 255 x 0x7FFF >> 8 being 32639,
      // so no upper limit is needed.
      const i64 m = (col[i - 1] * ir(i)) >> 8;
      set_mac(i, m);
      if (m < (lm ? 0 : -0x8000)) { set_ir(i, 0); set(ir_bit(i)); }
      else set_ir(i, m);
    }
  }
  void CM() {
    const i64 col[3] = {color(0), color(1), color(2)};
    color_mul(col);
    push(mac(1), mac(2), mac(3));
  }
  void DQ() {
    for (int i = 1; i <= 3; ++i) {
      // Blends IR towards the vector at control 21 by IR0, where 0x1000 is the whole way. With sf,
      // from 0x400 towards 0x800 at IR0 = 0x800: t is 0x400 and MAC becomes 0x600. The limits on t
      // ignore lm.
      i64 t = ((vec3(21, i - 1) * 0x1000) - (ir(i) * 0x1000)) >> s;
      if (t < -0x8000) { t = -0x8000; set(ir_bit(i)); }
      if (t > 0x7FFF) { t = 0x7FFF; set(ir_bit(i)); }
      set_mac(i, (ir(i) * 0x1000 + t * ir(0)) >> s);
      set_ir(i, irsat(i, mac(i)));
    }
  }

  // Needs 0 < z3 <= 0xFFFF and h < 2 * z3; for z3 = 0 the normalising loop would never end. RTP
  // checks this before calling.
  uint32_t divide(i64 h, i64 z3) {
    static int table[257];
    static bool built = false;
    if (!built) {
      for (int i = 0; i < 257; ++i) {
        int x = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
        // Only the last entry needs this: for i = 256 the formula gives 256 - 257 = -1.
        table[i] = x < 0 ? 0 : x;
      }
      built = true;
    }
    int z = 0;
    while (((z3 << z) & 0x8000) == 0) ++z;
    // d now lies in 0x8000..0xFFFF, so the table index runs from 0 to 256. For h = 256 and z3 =
    // 512 the shift is 6, u is 512, d3 is 0x20000 and q is 0x8000, or one half.
    const i64 n = h << z, d = z3 << z;
    const i64 u = table[(d - 0x7FC0) >> 7] + 0x101;
    const i64 d2 = (0x2000080 - d * u) >> 8;
    const i64 d3 = (0x80 + d2 * u) >> 8;
    const i64 q = (n * d3 + 0x8000) >> 16;
    return static_cast<uint32_t>(q < 0x1FFFF ? q : 0x1FFFF);
  }

  uint32_t RTP(int n) {
    i64 sum[3];
    for (int i = 0; i < 3; ++i)
      sum[i] = vec3(5, i) * 0x1000 + mat(0, i, 0) * v(n, 0) + mat(0, i, 1) * v(n, 1) +
               mat(0, i, 2) * v(n, 2);
    for (int i = 0; i < 3; ++i) set_mac(i + 1, sum[i] >> s);
    set_ir(1, irsat(1, mac(1)));
    set_ir(2, irsat(2, mac(2)));
    i64 m3 = mac(3), low = lm ? 0 : -0x8000;
    // irsat does not fit here: the value is limited after the sf shift, but the flag looks at the
    // sum shifted by 12. Without sf, a sum of 0x10000 is cut to 0x7FFF and sets no flag.
    set_ir(3, m3 < low ? low : (m3 > 0x7FFF ? 0x7FFF : m3));
    if ((sum[2] >> 12) < -0x8000 || (sum[2] >> 12) > 0x7FFF) set(22);
    i64 z = sum[2] >> 12;
    if (z < 0) { z = 0; set(18); }
    if (z > 0xFFFF) { z = 0xFFFF; set(18); }
    r.d[16] = r.d[17];
    r.d[17] = r.d[18];
    r.d[18] = r.d[19];
    r.d[19] = static_cast<uint32_t>(z);
    const i64 h = r.c[26] & 0xFFFF;
    uint32_t q;
    // Also catches z = 0, since h is never negative. H = 256 with a depth of 100 takes the
    // overflow branch.
    if (h < 2 * z) q = divide(h, z);
    else { q = 0x1FFFF; set(17); }
    const i64 fx = ir(1) * q + static_cast<int32_t>(r.c[24]);
    const i64 fy = ir(2) * q + static_cast<int32_t>(r.c[25]);
    // Overflow is only flagged; the full 64-bit values go on to the screen limits.
    for (i64 f : {fx, fy}) {
      if (f > 0x7FFFFFFFLL) set(16);
      if (f < -0x80000000LL) set(15);
    }
    i64 sx = fx >> 16;
    i64 sy = fy >> 16;
    if (sx < -0x400) { sx = -0x400; set(14); }
    if (sx > 0x3FF) { sx = 0x3FF; set(14); }
    if (sy < -0x400) { sy = -0x400; set(13); }
    if (sy > 0x3FF) { sy = 0x3FF; set(13); }
    r.d[12] = r.d[13];
    r.d[13] = r.d[14];
    r.d[14] = static_cast<uint32_t>(sy) << 16 | (static_cast<uint32_t>(sx) & 0xFFFF);
    return q;
  }
  // Works on the quotient RTP returned. IR0 comes from the full m0, not from the 32 bits kept in
  // MAC0.
  void depth(uint32_t q) {
    const i64 m0 = static_cast<i64>(q) * static_cast<int16_t>(r.c[27] & 0xFFFF) +
                   static_cast<int32_t>(r.c[28]);
    mac0(m0);
    i64 i0 = m0 >> 12;
    if (i0 < 0) { i0 = 0; set(12); }
    if (i0 > 0x1000) { i0 = 0x1000; set(12); }
    set_ir(0, i0);
  }
  void mac0(i64 m0) {
    if (m0 > 0x7FFFFFFFLL) set(16);
    if (m0 < -0x80000000LL) set(15);
    set_mac(0, m0);
  }
  // The product is shifted by 12 for the result: a factor of 0x555 and a sum of 0x900 give 767.
  void avsz(i64 zsf, i64 sum) {
    const i64 p = zsf * sum;
    mac0(p);
    uint32_t otz;
    if (p < 0) { otz = 0; set(18); }
    else if ((p >> 12) > 0xFFFF) { otz = 0xFFFF; set(18); }
    else otz = static_cast<uint32_t>(p >> 12);
    r.d[7] = otz;
  }
};

}  // namespace

void canonicalize(Regs& r) {
  for (int n : {1, 3, 5, 7, 16, 17, 18, 19}) r.d[n] &= 0xFFFF;
  // Must come before the colour packing below, which reads these words as signed.
  for (int n = 8; n <= 11; ++n) r.d[n] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(r.d[n])));
  r.d[15] = r.d[14];
  r.d[23] = 0;
  uint32_t orgb = 0;
  for (int k = 0; k < 3; ++k) {
    const int32_t x = static_cast<int32_t>(r.d[9 + k]);
    // Drops seven bits and limits to 0..31; 0xF80 is the first value to reach 31.
    const uint32_t c = x <= 0 ? 0 : x >= 0xF80 ? 31 : static_cast<uint32_t>(x) >> 7;
    orgb |= c << (5 * k);
  }
  r.d[28] = r.d[29] = orgb;
  const uint32_t lz = r.d[30];
  // Counts the leading bits equal to the top one: 0x00FFFFFF gives 8, and both 0 and 0xFFFFFFFF
  // give 32.
  uint32_t count = 0;
  const uint32_t top = lz >> 31;
  while (count < 32 && ((lz >> (31 - count)) & 1) == top) ++count;
  r.d[31] = count;
  for (int n : {4, 12, 20, 26}) r.c[n] &= 0xFFFF;
  for (int n : {27, 29, 30}) r.c[n] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(r.c[n])));
}

bool execute(Regs& r, uint32_t ins) {
  canonicalize(r);
  Machine m{r, 0, (ins >> 19) & 1 ? 12 : 0, ((ins >> 10) & 1) != 0};
  switch (ins & 0x3F) {
    case 0x01: m.depth(m.RTP(0)); break;
    // Three vertices share one flag word, but only the last quotient reaches the depth step.
    case 0x30: m.RTP(0); m.RTP(1); m.depth(m.RTP(2)); break;
    case 0x06: {
      const i64 x0 = lo(r.d[12]), y0 = hi(r.d[12]), x1 = lo(r.d[13]), y1 = hi(r.d[13]),
                x2 = lo(r.d[14]), y2 = hi(r.d[14]);
      // Twice the signed area of the triangle: (0,0), (10,0), (0,10) gives 100, and swapping two
      // corners gives -100.
      m.mac0(x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1);
      break;
    }
    case 0x0C: {
      const i64 d1 = m.mat(0, 0, 0), d2 = m.mat(0, 1, 1), d3 = m.mat(0, 2, 2);
      const i64 a = (m.ir(3) * d2 - m.ir(2) * d3) >> m.s, b = (m.ir(1) * d3 - m.ir(3) * d1) >> m.s,
                c = (m.ir(2) * d1 - m.ir(1) * d2) >> m.s;
      m.set_mac(1, a); m.set_mac(2, b); m.set_mac(3, c);
      m.macs_to_ir();
      break;
    }
    case 0x10:
      for (int i = 1; i <= 3; ++i) m.set_ir(i, m.color(i - 1) << 4);
      m.DQ(); m.push(m.mac(1), m.mac(2), m.mac(3));
      break;
    case 0x11: m.DQ(); m.push(m.mac(1), m.mac(2), m.mac(3)); break;
    case 0x12: {
      const int t = (ins >> 13) & 3, vs = (ins >> 15) & 3, mx = (ins >> 17) & 3;
      i64 vec[3];
      for (int k = 0; k < 3; ++k) vec[k] = vs == 3 ? m.ir(k + 1) : m.v(vs, k);
      i64 out[3];
      for (int i = 0; i < 3; ++i) {
        const i64 tr = t == 3 ? 0 : m.vec3(t == 0 ? 5 : t == 1 ? 13 : 21, i);
        i128 acc = static_cast<i128>(tr) * 0x1000;
        for (int k = 0; k < 3; ++k) acc += static_cast<i128>(mx == 3 ? 0 : m.mat(mx * 8, i, k)) * vec[k];
        acc >>= m.s;
        // Checked after the shift, so it can trip only without sf: a translation of 0x800000 alone
        // then reaches 2^35.
        if (acc > (static_cast<i128>(1) << 35) - 1) m.set(31 - 1 - i);
        if (acc < -(static_cast<i128>(1) << 35)) m.set(27 - i);
        out[i] = static_cast<i64>(acc);
      }
      for (int i = 0; i < 3; ++i) m.set_mac(i + 1, out[i]);
      m.macs_to_ir();
      break;
    }
    case 0x13: m.LT(0); m.LC(); m.DQ(); m.CM(); break;
    case 0x14: m.LC(); m.DQ(); m.CM(); break;
    case 0x16: for (int n = 0; n < 3; ++n) { m.LT(n); m.LC(); m.DQ(); m.CM(); } break;
    case 0x1B: m.LT(0); m.LC(); m.CM(); break;
    case 0x1C: m.LC(); m.CM(); break;
    case 0x1E: m.LT(0); m.LC(); m.push(m.mac(1), m.mac(2), m.mac(3)); break;
    case 0x20:
      for (int n = 0; n < 3; ++n) { m.LT(n); m.LC(); m.push(m.mac(1), m.mac(2), m.mac(3)); }
      break;
    case 0x28:
      for (int i = 1; i <= 3; ++i) m.set_mac(i, (m.ir(i) * m.ir(i)) >> m.s);
      m.macs_to_ir();
      break;
    case 0x29: {
      const i64 col[3] = {m.color(0), m.color(1), m.color(2)};
      m.color_mul(col);
      m.DQ(); m.push(m.mac(1), m.mac(2), m.mac(3));
      break;
    }
    case 0x2A:
      for (int round = 0; round < 3; ++round) {
        // Reads the oldest entry every round; push moves the next one into its place, so all three
        // colours are replaced in order.
        for (int i = 1; i <= 3; ++i) m.set_ir(i, ((r.d[20] >> (8 * (i - 1))) & 0xFF) << 4);
        m.DQ(); m.push(m.mac(1), m.mac(2), m.mac(3));
      }
      break;
    case 0x2D: m.avsz(static_cast<int16_t>(r.c[29]), m.sz(1) + m.sz(2) + m.sz(3)); break;
    case 0x2E: m.avsz(static_cast<int16_t>(r.c[30]), m.sz(0) + m.sz(1) + m.sz(2) + m.sz(3)); break;
    case 0x3D:
      for (int i = 1; i <= 3; ++i) m.set_mac(i, (m.ir(0) * m.ir(i)) >> m.s);
      m.macs_to_ir(); m.push(m.mac(1), m.mac(2), m.mac(3));
      break;
    case 0x3E:
      // The old MAC is scaled up first so that both terms share one shift. With sf, MAC 10, IR0
      // 0x800 and IR 0x20 give 10 + 16 = 26.
      for (int i = 1; i <= 3; ++i) m.set_mac(i, ((m.mac(i) << m.s) + m.ir(0) * m.ir(i)) >> m.s);
      m.macs_to_ir(); m.push(m.mac(1), m.mac(2), m.mac(3));
      break;
    case 0x3F: for (int n = 0; n < 3; ++n) { m.LT(n); m.LC(); m.CM(); } break;
    // The registers are already canonical at this point, but FLAG keeps its old value.
    default: return false;
  }
  // Bit 31 sums up bits 30 to 23 and 18 to 13. The limits of IR3, the colours and IR0 (bits 22 to
  // 19 and 12) do not raise it.
  if (m.flag & 0x7F87E000u) m.flag |= 0x80000000u;
  r.c[31] = m.flag;
  canonicalize(r);
  return true;
}

}  // namespace gte_model
