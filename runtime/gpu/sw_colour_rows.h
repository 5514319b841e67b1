/* The colour rows of the software rasterizer, written once over lanes of
 * 16-bit words that the including file supplies (sw_rows_sse2.cpp: eight
 * lanes; sw_rows_avx2.cpp: sixteen): a row of one colour under the pixel
 * rule, a plain fill, and a Gouraud row. Lane for lane the one-pixel rules:
 * every channel sum, difference and product stays far inside a lane, and
 * the Gouraud steps are the rule's single-precision expression. As with the
 * textured rows (sw_texel_rows.h), no store passes the target's end and a
 * row's last step with room is stored whole, the lanes past it written back
 * as they were read; a fill, which may overlap itself, ends on the row's last
 * SW_W words instead.
 *
 * The including file defines, before including this one:
 *   SW_KERNEL, SW_W            the target attribute; the number of lanes
 *   SwW                        SW_W words, with w_load, w_store, w_set1,
 *                              w_zero, w_and, w_or, w_andnot (~a & b),
 *                              w_add (saturating), w_sub, w_min, w_max,
 *                              w_srli<k>, w_slli<k>, w_srai<k>, and w_half
 *                              (eight lanes of them as an SSE2 register)
 *   SwWF                       SW_W floats, with wf_ramp (i .. i + SW_W - 1),
 *                              wf_step (+ SW_W), wf_div, and wf_trunc_mul
 *                              (trunc(s x d) per lane as SwW, saturated)
 * and gets sw_colour_kernels_make(), the table of its kernels. Everything
 * here has internal linkage. A C++ header of those two files only. */
#ifndef PSX_SW_COLOUR_ROWS_H
#define PSX_SW_COLOUR_ROWS_H

#include "runtime/gpu/sw_raster.h"

#if defined(SW_WIDE)

/* The colour kernels of one instruction set. */
typedef struct SwColourKernels {
  void (*rule_row)(uint16_t* p, int n, uint16_t colour, const SwRule* rule, const uint16_t* end);
  void (*fill_row)(uint16_t* p, int n, uint16_t word);
  void (*gouraud_row)(uint16_t* row, int x0, int x1, int left, int right, const int cl[3], const int cr[3],
                      const SwRule* rule, const uint16_t* end);
} SwColourKernels;

extern const SwColourKernels sw_colour_kernels_sse2;
#if defined(SW_AVX2_ROWS)
extern const SwColourKernels sw_colour_kernels_avx2;
#endif

namespace {

#define SW_LANES SW_KERNEL __attribute__((always_inline)) inline

struct SwRgbW {
  SwW r, g, b;
};

SW_LANES SwRgbW w_split(SwW w) {
  const SwW c31 = w_set1(31);
  return SwRgbW{w_and(w, c31), w_and(w_srli<5>(w), c31), w_and(w_srli<10>(w), c31)};
}

SW_LANES SwW w_join(const SwRgbW& c) { return w_or(w_or(c.r, w_slli<5>(c.g)), w_slli<10>(c.b)); }

// Lanes where m is set take a, the others b.
SW_LANES SwW w_select(SwW m, SwW a, SwW b) { return w_or(w_and(m, a), w_andnot(m, b)); }

// sw_blend of front over back, lane for lane (bit 15 clear).
SW_LANES SwW w_blend(SwW back, const SwRgbW& f, int mode) {
  const SwRgbW b = w_split(back);
  const SwW c31 = w_set1(31), zero = w_zero();
  SwRgbW o;
  switch (mode & 3) {
    case 0:
      o = SwRgbW{w_srli<1>(w_add(b.r, f.r)), w_srli<1>(w_add(b.g, f.g)), w_srli<1>(w_add(b.b, f.b))};
      break;
    case 1:
      o = SwRgbW{w_min(w_add(b.r, f.r), c31), w_min(w_add(b.g, f.g), c31), w_min(w_add(b.b, f.b), c31)};
      break;
    case 2:
      o = SwRgbW{w_max(w_sub(b.r, f.r), zero), w_max(w_sub(b.g, f.g), zero), w_max(w_sub(b.b, f.b), zero)};
      break;
    default:
      o = SwRgbW{w_min(w_add(b.r, w_srli<2>(f.r)), c31), w_min(w_add(b.g, w_srli<2>(f.g)), c31),
                 w_min(w_add(b.b, w_srli<2>(f.b)), c31)};
      break;
  }
  return w_join(o);
}

// The pixel rule for SW_W words of colour (split into f) over back.
SW_LANES SwW w_rule(SwW back, SwW colour, const SwRgbW& f, const SwRule& r, SwW set) {
  SwW word = r.blend ? w_blend(back, f, r.mode) : colour;
  word = w_or(word, set);
  return r.check ? w_select(w_srai<15>(back), back, word) : word;
}

// The last n (1 .. SW_W - 1) words of a row: whole where the target has
// room (the lanes past n written back as they were read), else eight lanes
// at a time (through a buffer at the target's end: never past it); words as
// they are for plain writes, else the pixel rule for colour.
SW_LANES void w_store_tail(uint16_t* p, int n, SwW words, SwW colour, const SwRule& r, bool plain,
                           const uint16_t* end) {
  if (end - p >= SW_W) {
    const SwW back = w_load(p), set = w_set1(r.set);
    const SwW w = plain ? words : w_rule(back, colour, w_split(colour), r, set);
    w_store(p, w_select(w_first(n), w, back));
    return;
  }
  for (int h = 0; h * 8 < n; ++h) {
    Sw8Row row;
    sw8_row(&row, p + 8 * h, n - 8 * h, end);
    const __m128i back = sw8_load(&row);
    sw8_store(&row, plain ? w_half(words, h) : sw8_rule(back, w_half(colour, h), &r), back);
  }
}

// n words of one colour from p on under the pixel rule (n any length; the
// target's last word is before end).
SW_KERNEL void sw_rule_row_lanes(uint16_t* p, int n, uint16_t colour, const SwRule* rule, const uint16_t* end) {
  const SwRule r = *rule;
  const SwW c = w_set1(colour), set = w_set1(r.set);
  const SwRgbW f = w_split(c);
  int i = 0;
  for (; i + SW_W <= n; i += SW_W) w_store(p + i, w_rule(w_load(p + i), c, f, r, set));
  if (i < n) w_store_tail(p + i, n - i, c, c, r, false, end);
}

// n copies of word from p on.
SW_KERNEL void sw_fill_row_lanes(uint16_t* p, int n, uint16_t word) {
  const SwW w = w_set1(word);
  int i = 0;
  for (; i + 2 * SW_W <= n; i += 2 * SW_W) {
    w_store(p + i, w);
    w_store(p + i + SW_W, w);
  }
  if (i + SW_W <= n) {
    w_store(p + i, w);
    i += SW_W;
  }
  // The rest: the row's last SW_W words again (a fill may overlap itself).
  if (i < n && n >= SW_W) {
    w_store(p + n - SW_W, w);
    return;
  }
  for (; i < n; ++i) p[i] = word;
}

// A Gouraud row (sw_gouraud_row): pixel x gets, per channel,
// cl + trunc(s (cr - cl)) with s = (x - left) / (right - left), clamped.
SW_KERNEL void sw_gouraud_row_lanes(uint16_t* row, int x0, int x1, int left, int right, const int cl[3],
                                    const int cr[3], const SwRule* rule, const uint16_t* end) {
  const SwRule r = *rule;
  const bool plain = !r.check && !r.blend;
  const SwW set = w_set1(r.set), zero = w_zero(), c31 = w_set1(31);
  const float den = (float)(right - left);
  float d[3];
  SwW a[3];
  for (int k = 0; k < 3; ++k) {
    d[k] = (float)(cr[k] - cl[k]);
    a[k] = w_set1((uint16_t)cl[k]);
  }
  // Whole numbers below 2^24 step exactly: the ramp is (float)(x - left).
  SwWF ramp = wf_ramp(x0 - left);
  int x = x0;
  for (;; x += SW_W, ramp = wf_step(ramp)) {
    const SwWF s = wf_div(ramp, den);
    SwRgbW c;
    // Saturated steps keep their side of the range through the clamp.
    c.r = w_min(w_max(w_add(a[0], wf_trunc_mul(s, d[0])), zero), c31);
    c.g = w_min(w_max(w_add(a[1], wf_trunc_mul(s, d[1])), zero), c31);
    c.b = w_min(w_max(w_add(a[2], wf_trunc_mul(s, d[2])), zero), c31);
    const SwW colour = w_join(c);
    if (x + SW_W > x1) {
      if (x < x1) w_store_tail(row + x, x1 - x, w_or(colour, set), colour, r, plain, end);
      return;
    }
    w_store(row + x, plain ? w_or(colour, set) : w_rule(w_load(row + x), colour, c, r, set));
  }
}

constexpr SwColourKernels sw_colour_kernels_make() {
  return SwColourKernels{sw_rule_row_lanes, sw_fill_row_lanes, sw_gouraud_row_lanes};
}

}  // namespace

#endif

#endif
