/*
 * Models the MDEC in plain integer arithmetic so that device output can be compared with it byte
 * for byte. decode() pulls blocks from the half-word stream through a shared read position,
 * transforms each one with idct(), and emits either the samples themselves or colour pixels built
 * from six blocks. Intermediate sums are wrapped to fixed widths on purpose, since the results
 * must agree on overflow too.
 */
#include "mdec_reference.h"

#include <cmath>

namespace mdec_ref {
namespace {

// For example, 0x3FB becomes 0x3FB - 0x400 = -5.
int sext10(int c) { return (c & 0x200) ? (c & 0x3FF) - 0x400 : (c & 0x3FF); }
int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// Keeps nine bits as a signed number, so 260 becomes -252 and -300 becomes 212. It has to run
// before the clamp, which would otherwise hide the wrap.
int wrap9(int v) {
  int w = v & 0x1FF;
  return w >= 0x100 ? w - 0x200 : w;
}
int32_t as32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// JPEG zig-zag (row-major) as commonly tabulated; the MDEC uses its transpose.
const int kJpegZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Returns false only when no input is left at the start. A block cut short by the end of input
// still counts, with its remaining coefficients zero.
bool block(const std::vector<uint16_t>& in, size_t& pos, const uint8_t* q, int coef[64]) {
  for (int i = 0; i < 64; ++i) coef[i] = 0;
  if (pos >= in.size()) return false;
  // Leading 0xFE00 codes are padding, but the last half-word of the input is used as the DC code
  // even if it is 0xFE00, which gives value -512.
  int code = in[pos++];
  while (code == 0xFE00 && pos < in.size()) code = in[pos++];
  const int qs = code >> 10, v = sext10(code);
  int dc = q[0] ? v * q[0] * 16 + (v < 0 ? 8 : v > 0 ? -8 : 0) : v * 32;
  coef[0] = clampi(dc, -0x4000, 0x3FFF);
  int k = 0;
  while (pos < in.size()) {
    code = in[pos++];
    if (code == 0xFE00) break;
    k += (code >> 10) + 1;
    if (k > 63) break;
    const int f = q[k] * qs;
    int c;
    if (f) {
      // Clearing the low bits rounds down, so signs behave differently: a product of 3 gives 0,
      // while -3 becomes -8, then -16 + 8 = -8.
      c = 2 * ((sext10(code) * f) & ~7);
      c += c < 0 ? 8 : c > 0 ? -8 : 0;
    } else {
      c = sext10(code) * 32;
    }
    // Swapping row and column gives the transposed order: k = 1 has z = 1 and is stored at index
    // 8.
    const int z = kJpegZigzag[k];
    coef[(z % 8) * 8 + z / 8] = clampi(c, -0x4000, 0x3FFF);
    if (k == 63) break;
  }
  return true;
}

void idct(const int b[64], const int16_t* s, int out[64]) {
  int t[8][8];
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) {
      int64_t sum = 0;
      for (int k = 0; k < 8; ++k) sum += static_cast<int64_t>(b[8 * i + k]) * s[8 * j + k];
      // The sum wraps to 32 bits before and after rounding, then the shifted result is cut to 16
      // bits.
      t[j][i] = static_cast<int16_t>(as32(as32(sum) + 0x4000LL) >> 15);
    }
  for (int j = 0; j < 8; ++j)
    for (int m = 0; m < 8; ++m) {
      int64_t sum = 0;
      for (int k = 0; k < 8; ++k) sum += static_cast<int64_t>(t[j][k]) * s[8 * m + k];
      // Multiplying by 256 drops the top eight bits of the sum, leaving a signed 9-bit value after
      // the shift, which is then clamped to eight bits.
      out[8 * j + m] = clampi(as32(static_cast<int64_t>(as32(sum)) * 256 + 0x400000) >> 23, -128, 127);
    }
}

}  // namespace

void scale_from_params(const uint16_t* p, int16_t* scale) {
  for (int k = 0; k < 64; ++k) scale[(k % 8) * 8 + k / 8] = static_cast<int16_t>(static_cast<int16_t>(p[k]) >> 3);
}

std::vector<uint8_t> decode(const Tables& t, const std::vector<uint16_t>& in, int depth, bool sg, bool bit15) {
  std::vector<uint8_t> out;
  size_t pos = 0;
  int coef[64];
  if (depth < 2) {
    while (pos < in.size()) {
      // The result can be ignored because the loop condition guarantees one half-word.
      block(in, pos, t.luma, coef);
      int px[64];
      idct(coef, t.scale, px);
      for (int i = 0; i < 64; ++i) out.push_back(static_cast<uint8_t>(px[i] + (sg ? 0 : 128)));
    }
    return out;
  }
  while (pos < in.size()) {
    int blk[6][64];
    bool complete = true;
    for (int b = 0; b < 6 && complete; ++b) {
      complete = block(in, pos, b < 2 ? t.chroma : t.luma, coef);
      if (complete) idct(coef, t.scale, blk[b]);
    }
    // A macroblock that lacks a block produces no pixels at all.
    if (!complete) break;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        // Blocks arrive as Cr, Cb, then four luma blocks: x = 9, y = 3 reads block 3, and x = 3, y
        // = 9 reads block 4.
        const int yb = 2 + (y / 8) * 2 + x / 8;
        const int Y = blk[yb][(y % 8) * 8 + x % 8];
        const int cr = blk[0][(y / 2) * 8 + x / 2], cb = blk[1][(y / 2) * 8 + x / 2];
        // In the green term the Cb product is rounded down to a multiple of 32 before Cr is added,
        // so Cb = 1 contributes -96, not -88.
        int c[3] = {clampi(wrap9(Y + ((359 * cr + 128) >> 8)), -128, 127),
                    clampi(wrap9(Y + ((((-88 * cb) & ~31) - 183 * cr + 128) >> 8)), -128, 127),
                    clampi(wrap9(Y + ((454 * cb + 128) >> 8)), -128, 127)};
        if (depth == 2) {
          for (int k = 0; k < 3; ++k) out.push_back(static_cast<uint8_t>(c[k] + (sg ? 0 : 128)));
        } else {
          int pixel = 0;
          for (int k = 0; k < 3; ++k) {
            const int u = c[k] + 128;
            // The limit matters at the top: u = 255 gives 256 >> 3 = 32, which would spill into
            // the next component.
            pixel |= std::min(31, ((u & ~3) + 4) >> 3) << (5 * k);
          }
          if (sg) pixel ^= 0x4210;
          if (bit15) pixel |= 0x8000;
          out.push_back(static_cast<uint8_t>(pixel));
          out.push_back(static_cast<uint8_t>(pixel >> 8));
        }
      }
  }
  return out;
}

std::vector<uint16_t> standard_scale_params() {
  std::vector<uint16_t> p(64);
  for (int u = 0; u < 8; ++u)
    for (int n = 0; n < 8; ++n) {
      // The row for u = 0 is scaled by sqrt(0.5), giving 23170, or 2896 after the shift in
      // scale_from_params().
      const double c = u == 0 ? std::sqrt(0.5) : 1.0;
      const double v = std::round(32768.0 * c * std::cos((2 * n + 1) * u * M_PI / 16.0));
      p[8 * u + n] = static_cast<uint16_t>(static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, v))));
    }
  return p;
}

}  // namespace mdec_ref
