// MDEC signal processing: block decoding, inverse DCT, colour conversion.
//
// The inverse DCT is 32-bit two's complement arithmetic with wrap-around,
// which SSE2's pmaddwd reproduces exactly: it forms a0 b0 + a1 b1 of signed
// halfwords modulo 2^32. Both passes are therefore sums of pmaddwd results.

#include "runtime/devices/mdec_dsp.h"

#include <array>
#include <cstring>

namespace mdec_dsp {
namespace {

// Each s is one anti-diagonal, row + col = s. lo and hi limit row so that both indices stay in
// 0..7: for s = 9 the rows run 2..7 and the columns 7..2. Odd diagonals go down the rows and even
// ones go up, which gives the start 0, 8, 1, 2, 9, 16 that the static_assert pins at build time.
constexpr std::array<uint8_t, 64> make_zigzag() {
  // Walk the JPEG zig-zag over (row, column), then store 8 x column + row.
  std::array<uint8_t, 64> t{};
  int pos = 0;
  for (int s = 0; s < 15; ++s) {
    const int lo = s < 8 ? 0 : s - 7, hi = s < 8 ? s : 7;
    for (int step = 0; step <= hi - lo; ++step) {
      const int row = (s & 1) ? lo + step : hi - step;
      const int col = s - row;
      t[pos++] = static_cast<uint8_t>(8 * col + row);
    }
  }
  return t;
}
constexpr std::array<uint8_t, 64> kZigzag = make_zigzag();
static_assert(kZigzag[0] == 0 && kZigzag[1] == 8 && kZigzag[2] == 1 && kZigzag[3] == 2 &&
              kZigzag[4] == 9 && kZigzag[5] == 16 && kZigzag[6] == 24 && kZigzag[7] == 17 &&
              kZigzag[8] == 10 && kZigzag[9] == 3 && kZigzag[63] == 63);

// Taken as an ordinary code this is a run of 63 with value -512, so it could not place a
// coefficient anyway: k would grow by 64 and pass 63.
constexpr uint16_t kEndOfBlock = 0xFE00;

// Only the low ten bits survive the left shift, so callers pass the whole code with its upper six
// bits in place. 0x1FF gives 511, 0x200 gives -512 and 0x3FF gives -1.
inline int32_t sext10(uint32_t code) { return static_cast<int32_t>(code << 22) >> 22; }
inline int32_t clamp_coef(int32_t v) { return v < -0x4000 ? -0x4000 : (v > 0x3FFF ? 0x3FFF : v); }
inline int32_t clamp8(int32_t v) { return v < -128 ? -128 : (v > 127 ? 127 : v); }
// Reduces modulo 512 to -256..255. It runs before clamp8, so a large overflow changes sign instead
// of saturating: y = 127 with cr = 127 gives red 127 + 178 = 305, which wraps to -207 and clamps
// to -128.
inline int32_t wrap9(int32_t v) { return ((v & 0x1FF) ^ 0x100) - 0x100; }

bool ac_all_zero(const int16_t* coef) {
  for (int i = 1; i < 64; ++i)
    if (coef[i]) return false;
  return true;
}

inline void ycc_to_rgb(int32_t y, int32_t cb, int32_t cr, int32_t* rgb) {
  rgb[0] = clamp8(wrap9(y + ((359 * cr + 128) >> 8)));
  // The mask rounds -88 x cb down to a multiple of 32 before the cr term is added, so cb = 1
  // contributes -96, not -88. convert8 must mask at the same point to stay bit-identical.
  rgb[1] = clamp8(wrap9(y + ((((-88 * cb) & ~31) - 183 * cr + 128) >> 8)));
  rgb[2] = clamp8(wrap9(y + ((454 * cb + 128) >> 8)));
}

// Pass-2 row j of the SSE2 transform from the interleaved pass-1 results.
template <int J>
inline void idct_row(const __m128i* il, const __m128i* ih, const IdctPlan& p, int16_t* out) {
  // il holds the pairs for rows 0..3 and ih those for rows 4..7. The shuffle copies the one 32-bit
  // pair of row J into all four lanes, so J = 6 takes lane 2 of ih. Each lane then meets the scale
  // pair of a different output column.
  const __m128i* src = J < 4 ? il : ih;
  constexpr int kLane = (J & 3) * 0x55;
  const __m128i t0 = _mm_shuffle_epi32(src[0], kLane);
  const __m128i t1 = _mm_shuffle_epi32(src[1], kLane);
  const __m128i t2 = _mm_shuffle_epi32(src[2], kLane);
  const __m128i t3 = _mm_shuffle_epi32(src[3], kLane);
  __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(t0, p.pairs[0][0]), _mm_madd_epi16(t1, p.pairs[1][0])),
                             _mm_add_epi32(_mm_madd_epi16(t2, p.pairs[2][0]), _mm_madd_epi16(t3, p.pairs[3][0])));
  __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(t0, p.pairs[0][1]), _mm_madd_epi16(t1, p.pairs[1][1])),
                             _mm_add_epi32(_mm_madd_epi16(t2, p.pairs[2][1]), _mm_madd_epi16(t3, p.pairs[3][1])));
  const __m128i round = _mm_set1_epi32(0x400000);
  // The shift up by 8 discards the top byte of the sum and the shift down by 23 leaves a signed
  // 9-bit value. This equals (sum + 0x4000) >> 15 wrapped to -256..255, so the saturating pack
  // below can't alter it before the clamp to 8 bits.
  lo = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(lo, 8), round), 23);
  hi = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(hi, 8), round), 23);
  __m128i r = _mm_packs_epi32(lo, hi);
  r = _mm_min_epi16(_mm_max_epi16(r, _mm_set1_epi16(-128)), _mm_set1_epi16(127));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * J), r);
}

// With only column 0 non-zero, one pmaddwd per half row replaces the four of idct_row. The
// rounding, 9-bit wrap and clamp must stay the same as there.
template <int J>
inline void idct_dc_row(__m128i tl, __m128i th, const IdctPlan& p, int16_t* out) {
  const __m128i t = _mm_shuffle_epi32(J < 4 ? tl : th, (J & 3) * 0x55);
  const __m128i round = _mm_set1_epi32(0x400000);
  // t holds t[j] sign-extended: as halfword pairs (t, sign) against (S, 0).
  __m128i lo = _mm_madd_epi16(t, p.col0[0]);
  __m128i hi = _mm_madd_epi16(t, p.col0[1]);
  lo = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(lo, 8), round), 23);
  hi = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(hi, 8), round), 23);
  __m128i r = _mm_packs_epi32(lo, hi);
  r = _mm_min_epi16(_mm_max_epi16(r, _mm_set1_epi16(-128)), _mm_set1_epi16(127));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * J), r);
}

// Linear congruential generator of the self-tests.
struct Lcg {
  // The state is also the output. Fixed seeds make each self-test repeatable, so a returned index
  // identifies the same data on every run. Callers take bits 16 and up because the low bits of a
  // power-of-two generator repeat quickly.
  uint32_t x;
  uint32_t next() { return x = 1664525u * x + 1013904223u; }
};

}  // namespace

// The elements are constant expressions, so the table is filled before any run-time initialiser
// can read it.
const uint8_t kZigzagToLinear[64] = {
#define Z(i) kZigzag[i]
    Z(0),  Z(1),  Z(2),  Z(3),  Z(4),  Z(5),  Z(6),  Z(7),  Z(8),  Z(9),  Z(10), Z(11), Z(12),
    Z(13), Z(14), Z(15), Z(16), Z(17), Z(18), Z(19), Z(20), Z(21), Z(22), Z(23), Z(24), Z(25),
    Z(26), Z(27), Z(28), Z(29), Z(30), Z(31), Z(32), Z(33), Z(34), Z(35), Z(36), Z(37), Z(38),
    Z(39), Z(40), Z(41), Z(42), Z(43), Z(44), Z(45), Z(46), Z(47), Z(48), Z(49), Z(50), Z(51),
    Z(52), Z(53), Z(54), Z(55), Z(56), Z(57), Z(58), Z(59), Z(60), Z(61), Z(62), Z(63),
#undef Z
};

// Works on a local copy of the position and stores it back only on success, so a false return
// leaves *pos_io unchanged. quant is indexed by scan position and coef by block index; both need
// 64 entries.
bool decode_rle_block(const uint16_t* in, uint32_t n, uint32_t* pos_io, const uint8_t* quant,
                      int16_t* coef, bool* ac_nonzero) {
  std::memset(coef, 0, 64 * sizeof(int16_t));
  *ac_nonzero = false;
  uint32_t pos = *pos_io;
  if (pos >= n) return false;

  // Padding before the DC code is skipped; a block of padding alone uses
  // the last code read.
  uint32_t code;
  do {
    code = in[pos++];
  } while (code == kEndOfBlock && pos < n);

  // The first code carries two things: its upper six bits scale all later coefficients of the
  // block, and its low ten bits are the DC value. If only padding was found, 0xFE00 itself gives
  // scale 63 and value -512.
  const int32_t qscale = static_cast<int32_t>(code >> 10);
  const int32_t v = sext10(code);
  int32_t dc;
  if (quant[0]) {
    // The product is pulled 8 towards zero and zero stays zero: v = 10 with quant[0] = 2 gives 320
    // - 8 = 312, and v = -10 gives -312. A zero table entry selects the plain v x 32 instead.
    // qscale plays no part in the DC term.
    dc = v * quant[0] * 16;
    if (v < 0) dc += 8;
    else if (v > 0) dc -= 8;
  } else {
    dc = v * 32;
  }
  coef[0] = static_cast<int16_t>(clamp_coef(dc));

  bool nonzero = false;
  uint32_t k = 0;
  while (pos < n) {
    code = in[pos++];
    if (code == kEndOfBlock) break;
    // The upper six bits count the zero coefficients to skip, so k rises by at least one per code
    // and no position is written twice.
    k += (code >> 10) + 1;
    // The code that runs past the block has already been consumed, so the next block starts after
    // it.
    if (k > 63) break;
    const int32_t f = quant[k] * qscale;
    int32_t c;
    if (f) {
      // The mask rounds towards minus infinity before the pull of 8 towards zero, so the signs are
      // not symmetric: value 3 with f = 5 gives 15, 8, 16 and finally 8, while -3 gives -15, -16,
      // -32 and finally -24.
      c = 2 * ((sext10(code) * f) & ~7);
      if (c < 0) c += 8;
      else if (c > 0) c -= 8;
    } else {
      c = sext10(code) * 32;
    }
    c = clamp_coef(c);
    coef[kZigzag[k]] = static_cast<int16_t>(c);
    // Judged on the final coefficient, not on the code: value 1 with f = 4 masks down to 0 and
    // leaves the flag alone, so such a block still counts as DC-only.
    nonzero |= c != 0;
    // A full block ends without waiting for an end marker. If one follows, the next call skips it
    // as padding before its DC code.
    if (k == 63) break;
  }
  *pos_io = pos;
  *ac_nonzero = nonzero;
  return true;
}

// Copies the table, so s need not outlive the call. The plan must be rebuilt whenever the scale
// table changes, since pairs and col0 are derived from it.
void idct_plan(IdctPlan* plan, const int16_t* s) {
  std::memcpy(plan->s, s, sizeof plan->s);
  // _mm_load_si128 faults on an address that is not 16-byte aligned.
  alignas(16) int16_t tmp[8];
  for (int kp = 0; kp < 4; ++kp) {
    for (int h = 0; h < 2; ++h) {
      for (int q = 0; q < 4; ++q) {
        const int j = 4 * h + q;
        tmp[2 * q] = s[8 * j + 2 * kp];
        tmp[2 * q + 1] = s[8 * j + 2 * kp + 1];
      }
      plan->pairs[kp][h] = _mm_load_si128(reinterpret_cast<const __m128i*>(tmp));
    }
  }
  for (int h = 0; h < 2; ++h) {
    for (int q = 0; q < 4; ++q) {
      tmp[2 * q] = s[8 * (4 * h + q)];
      // A zero partner makes pmaddwd return the plain product with S[m][0], whatever the other
      // halfword of the operand holds.
      tmp[2 * q + 1] = 0;
    }
    plan->col0[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(tmp));
  }
}

// Reference for the SSE2 form. Pass 1 sums along the rows of b and stores the result transposed,
// and pass 2 sums along the rows of that. Column k of b therefore drives the output row j, which
// fits the exchanged rows and columns of the zig-zag table.
void idct_scalar(const int16_t* b, bool dc_only, const IdctPlan& plan, int16_t* out) {
  const int16_t* s = plan.s;
  // The block is tested again even when dc_only is false, because the short path is not just
  // faster: it keeps t in 32 bits, while the full path cuts it to a halfword. idct_sse2 makes the
  // same test so that both take the same path.
  if (dc_only || ac_all_zero(b)) {
    for (int j = 0; j < 8; ++j) {
      // With b[0] = 400 and scale entries of 16384, t is 200 and the sample 100. With b[0] = 1200,
      // t is 600 and the second product 300, which wraps to -212 and clamps to -128.
      const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(b[0] * s[8 * j]) + 0x4000u) >> 15;
      for (int m = 0; m < 8; ++m) {
        const uint32_t x = static_cast<uint32_t>(t) * 256u * static_cast<uint32_t>(s[8 * m]) + 0x400000u;
        out[8 * j + m] = static_cast<int16_t>(clamp8(static_cast<int32_t>(x) >> 23));
      }
    }
    return;
  }
  int16_t t[64];
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 8; ++i) {
      // Each halfword product fits an int, but a sum of eight may not. Unsigned addition gives the
      // defined wrap-around that the SSE2 additions have, where signed overflow would be
      // undefined.
      uint32_t sum = 0;
      for (int k = 0; k < 8; ++k) sum += static_cast<uint32_t>(b[8 * i + k] * s[8 * j + k]);
      t[8 * j + i] = static_cast<int16_t>(static_cast<int32_t>(sum + 0x4000u) >> 15);
    }
  }
  for (int j = 0; j < 8; ++j) {
    for (int m = 0; m < 8; ++m) {
      uint32_t sum = 0;
      for (int k = 0; k < 8; ++k) sum += static_cast<uint32_t>(t[8 * j + k] * s[8 * m + k]);
      out[8 * j + m] = static_cast<int16_t>(clamp8(static_cast<int32_t>(sum * 256u + 0x400000u) >> 23));
    }
  }
}

void idct_sse2(const int16_t* b, bool dc_only, const IdctPlan& p, int16_t* out) {
  if (!dc_only) {
    // AC test: OR of every row with the DC halfword masked off.
    __m128i any = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)),
                                _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0));
    for (int i = 1; i < 8; ++i)
      any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * i)));
    // All sixteen bytes compare equal to zero only if coefficients 1-63 are zero; DC was masked
    // out and has no say.
    dc_only = _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
  }
  if (dc_only) {
    // t[j] fits a halfword unless DC is -32768, which only a raw block holds.
    if (b[0] == -32768) {
      // With a scale entry of -32768, t would be 32768, and pmaddwd would read its low halfword as
      // -32768. Decoded blocks stay clear of this because clamp_coef stops at -16384.
      idct_scalar(b, true, p, out);
      return;
    }
    const __m128i dc = _mm_set1_epi32(static_cast<uint16_t>(b[0]));
    const __m128i bias = _mm_set1_epi32(0x4000);
    // tl and th hold t[0..3] and t[4..7] as 32-bit values; idct_dc_row picks one of them for each
    // output row.
    const __m128i tl = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(dc, p.col0[0]), bias), 15);
    const __m128i th = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(dc, p.col0[1]), bias), 15);
    idct_dc_row<0>(tl, th, p, out);
    idct_dc_row<1>(tl, th, p, out);
    idct_dc_row<2>(tl, th, p, out);
    idct_dc_row<3>(tl, th, p, out);
    idct_dc_row<4>(tl, th, p, out);
    idct_dc_row<5>(tl, th, p, out);
    idct_dc_row<6>(tl, th, p, out);
    idct_dc_row<7>(tl, th, p, out);
    return;
  }

  // Pass 1: u[i][j] = T[j][i] = (sum_k B[i][k] S[j][k] + 0x4000) >> 15, as
  // signed halfwords (the shift leaves 17 bits; keep the low 16).
  __m128i u[8];
  const __m128i bias = _mm_set1_epi32(0x4000);
  for (int i = 0; i < 8; ++i) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * i));
    const __m128i b0 = _mm_shuffle_epi32(row, 0x00), b1 = _mm_shuffle_epi32(row, 0x55),
                  b2 = _mm_shuffle_epi32(row, 0xAA), b3 = _mm_shuffle_epi32(row, 0xFF);
    __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(b0, p.pairs[0][0]), _mm_madd_epi16(b1, p.pairs[1][0])),
                               _mm_add_epi32(_mm_madd_epi16(b2, p.pairs[2][0]), _mm_madd_epi16(b3, p.pairs[3][0])));
    __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(b0, p.pairs[0][1]), _mm_madd_epi16(b1, p.pairs[1][1])),
                               _mm_add_epi32(_mm_madd_epi16(b2, p.pairs[2][1]), _mm_madd_epi16(b3, p.pairs[3][1])));
    lo = _mm_srai_epi32(_mm_add_epi32(lo, bias), 15);
    hi = _mm_srai_epi32(_mm_add_epi32(hi, bias), 15);
    // Sign-extends the low 16 bits so that the saturating pack passes them unchanged, as the
    // int16_t cast in idct_scalar does. Without this, 40000 would become 32767 instead of -25536.
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
    u[i] = _mm_packs_epi32(lo, hi);
  }
  // Pairs (T[j][k], T[j][k + 1]) for j = 0..3 (il) and 4..7 (ih).
  __m128i il[4], ih[4];
  for (int kp = 0; kp < 4; ++kp) {
    // u[i] holds T[0..7][i], so interleaving two neighbours places T[j][k] and T[j][k + 1] side by
    // side for each j. That is the operand order pmaddwd needs, and no separate transpose is
    // required.
    il[kp] = _mm_unpacklo_epi16(u[2 * kp], u[2 * kp + 1]);
    ih[kp] = _mm_unpackhi_epi16(u[2 * kp], u[2 * kp + 1]);
  }
  idct_row<0>(il, ih, p, out);
  idct_row<1>(il, ih, p, out);
  idct_row<2>(il, ih, p, out);
  idct_row<3>(il, ih, p, out);
  idct_row<4>(il, ih, p, out);
  idct_row<5>(il, ih, p, out);
  idct_row<6>(il, ih, p, out);
  idct_row<7>(il, ih, p, out);
}

void row24_scalar(const int16_t* y, const int16_t* cb, const int16_t* cr, bool is_signed,
                  uint8_t* out) {
  // Unsigned output maps -128..127 to 0..255. Signed output keeps the two's complement byte, so
  // -128 is stored as 0x80.
  const int32_t bias = is_signed ? 0 : 128;
  for (int x = 0; x < 8; ++x) {
    int32_t rgb[3];
    ycc_to_rgb(y[x], cb[x / 2], cr[x / 2], rgb);
    for (int k = 0; k < 3; ++k) out[3 * x + k] = static_cast<uint8_t>(rgb[k] + bias);
  }
}

void row15_scalar(const int16_t* y, const int16_t* cb, const int16_t* cr, bool is_signed,
                  bool bit15, uint8_t* out) {
  for (int x = 0; x < 8; ++x) {
    int32_t rgb[3];
    ycc_to_rgb(y[x], cb[x / 2], cr[x / 2], rgb);
    uint32_t pixel = 0;
    for (int k = 0; k < 3; ++k) {
      const uint32_t u = static_cast<uint32_t>(rgb[k] + 128);
      // Rounds 0..255 to the nearest step of 8. The top values would reach 32 (255 gives 256 >>
      // 3), hence the cap at 31, without which the carry would spill into the next colour field.
      uint32_t c5 = ((u & ~3u) + 4) >> 3;
      if (c5 > 31) c5 = 31;
      pixel |= c5 << (5 * k);
    }
    // Flips the top bit of each five-bit field, turning offset values into two's complement: a
    // sample of 0 becomes 128, then 16, then 0.
    if (is_signed) pixel ^= 0x4210;
    if (bit15) pixel |= 0x8000;
    out[2 * x] = static_cast<uint8_t>(pixel);
    out[2 * x + 1] = static_cast<uint8_t>(pixel >> 8);
  }
}

namespace {

// R, G, B of eight pixels as signed halfwords in -128..127.
struct Channels {
  __m128i r, g, b;
};

inline Channels convert8(const int16_t* y, const int16_t* cb, const int16_t* cr) {
  const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  // Loads exactly eight bytes, so cb and cr need only their four entries.
  const __m128i cb4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb));
  const __m128i cr4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr));
  const __m128i ones = _mm_set1_epi16(1);

  // Chroma terms of the four sample pairs, 32-bit: (a x c + 128) >> 8.
  const __m128i r4 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cr4, ones), _mm_set1_epi32(128 << 16 | 359)), 8);
  const __m128i b4 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cb4, ones), _mm_set1_epi32(128 << 16 | 454)), 8);
  // For samples in -128..127 the product lies within -11176..11264, so the low halfword is exact
  // and the mask acts as in ycc_to_rgb.
  const __m128i g1 = _mm_and_si128(_mm_mullo_epi16(cb4, _mm_set1_epi16(-88)), _mm_set1_epi16(~31));
  // The constant holds the halfword pair (1, -183), giving g1 - 183 x cr in one step. Both
  // multiplier slots are in use, so the rounding 128 is added separately, unlike for red and blue.
  const __m128i g4 = _mm_srai_epi32(
      _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(g1, cr4), _mm_set1_epi32(static_cast<int32_t>(0xFF490001u))),
                    _mm_set1_epi32(128)),
      8);

  // Each chroma term serves two neighbouring pixels; the sum wraps to 9
  // bits and clamps.
  auto channel = [&](__m128i t4) {
    // Packing and then interleaving t with itself turns terms a, b, c, d into a, a, b, b, c, c, d,
    // d, the counterpart of x / 2 in the scalar rows.
    const __m128i t = _mm_packs_epi32(t4, t4);
    __m128i v = _mm_add_epi16(luma, _mm_unpacklo_epi16(t, t));
    // Shifting up and back by 7 keeps nine signed bits, the same wrap as wrap9, and has to come
    // before the clamp.
    v = _mm_srai_epi16(_mm_slli_epi16(v, 7), 7);
    return _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-128)), _mm_set1_epi16(127));
  };
  return {channel(r4), channel(g4), channel(b4)};
}

}  // namespace

void mdec_encode_row24_sse2(const int16_t* y, const int16_t* cb, const int16_t* cr, bool is_signed,
                            uint8_t* out) {
  const Channels c = convert8(y, cb, cr);
  // Flipping the top bit of a signed byte equals adding 128 modulo 256. The upper eight bytes are
  // flipped as well, but the low-half unpacks below never use them.
  const __m128i flip = is_signed ? _mm_setzero_si128() : _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i r8 = _mm_xor_si128(_mm_packs_epi16(c.r, _mm_setzero_si128()), flip);
  const __m128i g8 = _mm_xor_si128(_mm_packs_epi16(c.g, _mm_setzero_si128()), flip);
  const __m128i b8 = _mm_xor_si128(_mm_packs_epi16(c.b, _mm_setzero_si128()), flip);

  // 32-bit pixels 0x00BBGGRR, then squeezed to 24 bits each.
  const __m128i rg = _mm_unpacklo_epi8(r8, g8);
  const __m128i b0 = _mm_unpacklo_epi8(b8, _mm_setzero_si128());
  const __m128i p03 = _mm_unpacklo_epi16(rg, b0);
  const __m128i p47 = _mm_unpackhi_epi16(rg, b0);
  const __m128i keep_lo = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i keep_hi = _mm_set_epi32(0x0000FFFF, static_cast<int32_t>(0xFF000000u), 0x0000FFFF,
                                        static_cast<int32_t>(0xFF000000u));
  const __m128i bytes0_5 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  const __m128i bytes6_11 = _mm_set_epi32(0, -1, static_cast<int32_t>(0xFFFF0000u), 0);
  auto squeeze = [&](__m128i p) {
    // Per 64-bit lane: 6 bytes of two pixels; then the two lanes joined.
    const __m128i lane = _mm_or_si128(_mm_and_si128(p, keep_lo), _mm_and_si128(_mm_srli_epi64(p, 8), keep_hi));
    return _mm_or_si128(_mm_and_si128(lane, bytes0_5), _mm_and_si128(_mm_srli_si128(lane, 2), bytes6_11));
  };
  const __m128i first = squeeze(p03);
  const __m128i second = squeeze(p47);
  // Each squeezed half is 12 bytes. The first store takes all of the first half and 4 bytes of the
  // second, and the next one the remaining 8, so exactly 24 bytes are written and nothing past the
  // row.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(first, _mm_slli_si128(second, 12)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_srli_si128(second, 4));
}

void row15_sse2(const int16_t* y, const int16_t* cb, const int16_t* cr, bool is_signed, bool bit15,
                uint8_t* out) {
  const Channels c = convert8(y, cb, cr);
  const __m128i bias = _mm_set1_epi16(128), low2 = _mm_set1_epi16(~3), four = _mm_set1_epi16(4),
                top = _mm_set1_epi16(31);
  auto five = [&](__m128i v) {
    const __m128i u = _mm_and_si128(_mm_add_epi16(v, bias), low2);
    return _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(u, four), 3), top);
  };
  __m128i px = _mm_or_si128(_mm_or_si128(five(c.r), _mm_slli_epi16(five(c.g), 5)), _mm_slli_epi16(five(c.b), 10));
  // The colour fields fill bits 0-14 only, so XOR with 0x8000 sets bit 15 just as the OR in
  // row15_scalar does, and one constant serves both options.
  px = _mm_xor_si128(px, _mm_set1_epi16(static_cast<int16_t>((is_signed ? 0x4210 : 0) | (bit15 ? 0x8000 : 0))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), px);
}

int selftest_idct(IdctFn candidate) {
  // Rows of -1024 .. 1024 in steps of 256, rotated one place per row.
  int16_t s[64];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) s[8 * r + c] = static_cast<int16_t>(256 * ((((c - r) % 9) + 9) % 9 - 4));
  IdctPlan plan;
  idct_plan(&plan, s);
  Lcg rng{0xC0FFEE};
  for (int block = 0; block < 512; ++block) {
    int16_t coef[64];
    // Covers the whole halfword range, wider than the -0x4000..0x3FFF that decode_rle_block
    // produces.
    for (int i = 0; i < 64; ++i) coef[i] = static_cast<int16_t>((rng.next() >> 16) ^ 0x8000);
    // The first eight blocks hold only a DC value, 0 to 700, and exercise the short path; a
    // returned index below 8 points there.
    if (block < 8) {
      std::memset(coef, 0, sizeof coef);
      coef[0] = static_cast<int16_t>(100 * block);
    }
    const bool dc_only = ac_all_zero(coef);
    int16_t want[64], got[64];
    idct_scalar(coef, dc_only, plan, want);
    candidate(coef, dc_only, plan, got);
    if (std::memcmp(want, got, sizeof want) != 0) return block;
  }
  return -1;
}

int selftest_row15(Row15Fn candidate) {
  Lcg rng{0x15151515};
  auto sample = [&] { return static_cast<int16_t>(static_cast<int32_t>((rng.next() >> 16) % 256) - 128); };
  for (int row = 0; row < 256; ++row) {
    int16_t y[8], cb[4], cr[4];
    for (auto& v : y) v = sample();
    for (auto& v : cb) v = sample();
    for (auto& v : cr) v = sample();
    // The two low bits of the row number step through all four combinations of sign and bit 15.
    const bool is_signed = row & 1, bit15 = row & 2;
    uint8_t want[16], got[16];
    row15_scalar(y, cb, cr, is_signed, bit15, want);
    candidate(y, cb, cr, is_signed, bit15, got);
    if (std::memcmp(want, got, sizeof want) != 0) return row;
  }
  return -1;
}

int selftest_row24(Row24Fn candidate) {
  Lcg rng{0x5EED1234};
  auto sample = [&] { return static_cast<int16_t>(static_cast<int32_t>((rng.next() >> 16) % 255) - 128); };
  for (int row = 0; row < 256 + 64; ++row) {
    int16_t y[8], cb[4], cr[4];
    for (auto& v : y) v = sample();
    for (auto& v : cb) v = sample();
    for (auto& v : cr) v = sample();
    // Rows 0-255 test unsigned output and rows 256-319 signed, so the returned index also tells
    // which mode differed.
    const bool is_signed = row >= 256;
    uint8_t want[24], got[24];
    row24_scalar(y, cb, cr, is_signed, want);
    candidate(y, cb, cr, is_signed, got);
    if (std::memcmp(want, got, sizeof want) != 0) return row;
  }
  return -1;
}

}  // namespace mdec_dsp
