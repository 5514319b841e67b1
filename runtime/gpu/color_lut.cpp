/*
 * Precomputes the 8-bit RGB result of all 32,768 15-bit colours, so that converting a pixel later
 * is a single table read. color_lut_create either expands the bits plainly and sets the flag in
 * the last byte, or takes each channel through a display gamma, one 3x3 matrix between primaries,
 * a black lift and the sRGB curve. color_lut_map555 and color_lut_is_passthrough then just read
 * that table. The caller holds it until color_lut_destroy frees it.
 */
#include "runtime/gpu/color_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

struct ColorLut {
  uint8_t bytes[COLOR_LUT_BYTES];
};

extern "C" int screen_kind_from_name(const char* name, int* kind) {
  // A name's position here is its SCREEN_KIND value, so the order must match the enum.
  static const char* const kNames[] = {"raw", "crt", "composite", "trinitron"};
  if (!name || !kind) return 0;
  for (int i = 0; i < 4; ++i) {
    if (std::strcmp(name, kNames[i]) == 0) {
      *kind = i;
      return 1;
    }
  }
  return 0;
}

namespace {

struct Mat3 {
  double m[3][3];
};

struct Primaries {
  double rx, ry, gx, gy, bx, by;
};

constexpr double kWhiteX = 0.3127, kWhiteY = 0.3290;

Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// Adjugate over determinant: the matrix must not be singular, which holds as long as the three
// primaries do not lie on one line.
Mat3 inverse(const Mat3& a) {
  const double(*m)[3] = a.m;
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Mat3 r;
  r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return r;
}

// Linear RGB to XYZ with the white at Y = 1 (normalised primary matrix).
Mat3 npm(const Primaries& p) {
  const double xs[3] = {p.rx, p.gx, p.bx}, ys[3] = {p.ry, p.gy, p.by};
  Mat3 prim;
  for (int c = 0; c < 3; ++c) {
    // A column is one primary's XYZ scaled to Y = 1; its real brightness is still unknown here.
    prim.m[0][c] = xs[c] / ys[c];
    prim.m[1][c] = 1.0;
    prim.m[2][c] = (1.0 - xs[c] - ys[c]) / ys[c];
  }
  const double white[3] = {kWhiteX / kWhiteY, 1.0, (1.0 - kWhiteX - kWhiteY) / kWhiteY};
  const Mat3 inv = inverse(prim);
  double scale[3];
  // Solves prim * scale = white, so that RGB (1, 1, 1) lands exactly on the white point.
  for (int i = 0; i < 3; ++i) scale[i] = inv.m[i][0] * white[0] + inv.m[i][1] * white[1] + inv.m[i][2] * white[2];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) prim.m[r][c] *= scale[c];
  return prim;
}

double srgb_encode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Repeats the top three bits below the five, so 31 becomes 255 and not 248; 16 becomes 128 | 4 =
// 132.
uint8_t expand5(int c) { return (uint8_t)((c << 3) | (c >> 2)); }

}  // namespace

extern "C" ColorLut* color_lut_create(const ColorLutParams* params) {
  // The zeroed memory leaves the pass-through flag at 0 for the modelled kinds, which never write
  // the last byte.
  auto* t = static_cast<ColorLut*>(std::calloc(1, sizeof(ColorLut)));
  if (!t) return nullptr;
  const int kind = params ? params->kind : SCREEN_KIND_RAW;
  // Null parameters count as raw and end in this branch, so the code after it may dereference
  // params.
  if (kind == SCREEN_KIND_RAW || kind < 0 || kind > 3) {
    for (int i = 0; i < 32768; ++i) {
      t->bytes[3 * i] = expand5(i & 31);
      t->bytes[3 * i + 1] = expand5((i >> 5) & 31);
      t->bytes[3 * i + 2] = expand5(i >> 10);
    }
    t->bytes[COLOR_LUT_BYTES - 1] = 1;
    return t;
  }

  const Primaries ntsc{0.63, 0.34, 0.31, 0.595, 0.155, 0.07};
  const Primaries trinitron{0.625, 0.34, 0.28, 0.595, 0.155, 0.07};
  const Primaries srgb{0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  const Primaries p3{0.68, 0.32, 0.265, 0.69, 0.15, 0.06};

  double gamma, white_scale, black_lift;
  const double strength = params->strength;
  if (kind == SCREEN_KIND_TRINITRON) {
    gamma = 2.35;
    white_scale = 0.95;
    black_lift = 0.002;
  } else {
    // A negative strength becomes 0 for CRT (gamma 2.4) and 0.25 for composite (gamma 2.5); values
    // above 1 stop at gamma 2.8.
    const double s = strength < 0 ? (kind == SCREEN_KIND_CRT ? 0.0 : 0.25) : strength;
    gamma = 2.4 + 0.4 * std::fmin(1.0, s);
    white_scale = kind == SCREEN_KIND_CRT ? 0.92 : 0.9;
    black_lift = kind == SCREEN_KIND_CRT ? 0.004 : 0.012;
  }
  // Read right to left: television RGB to XYZ, then XYZ to the host's RGB. Both sides share one
  // white point, so greys stay grey.
  const Mat3 m = mul(inverse(npm(params->wide_gamut == 1 ? p3 : srgb)),
                     npm(kind == SCREEN_KIND_TRINITRON ? trinitron : ntsc));

  double linear[32];
  for (int c = 0; c < 32; ++c) linear[c] = std::fmin(1.0, std::pow(c / 31.0, gamma) * white_scale);

  for (int i = 0; i < 32768; ++i) {
    const double in[3] = {linear[i & 31], linear[(i >> 5) & 31], linear[i >> 10]};
    for (int ch = 0; ch < 3; ++ch) {
      double v = m.m[ch][0] * in[0] + m.m[ch][1] * in[1] + m.m[ch][2] * in[2];
      // The matrix can leave 0..1 for colours outside the host's gamut, hence the clamp first. The
      // lift then maps 0 to black_lift and keeps 1 at 1.
      v = clamp01(v) * (1.0 - black_lift) + black_lift;
      v = srgb_encode(v);
      t->bytes[3 * i + ch] = (uint8_t)(int)(clamp01(v) * 255.0 + 0.5);
    }
  }
  return t;
}

extern "C" void color_lut_destroy(ColorLut* table) { std::free(table); }

extern "C" int color_lut_is_passthrough(const ColorLut* table) {
  return table ? table->bytes[COLOR_LUT_BYTES - 1] : 0;
}

extern "C" void color_lut_map555(const ColorLut* table, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b) {
  // Dropping bit 15 keeps the index inside the 32,768 triples. The table must not be null here.
  const uint8_t* e = table->bytes + 3 * (colour & 0x7FFF);
  *r = e[0];
  *g = e[1];
  *b = e[2];
}
