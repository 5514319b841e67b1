// The row kernels on SSE2, the x86-64 baseline: textured rows (texels
// fetched one at a time: SSE2 has no gather) and colour rows eight pixels a
// step; and the choice between them and the AVX2 ones.
#include "runtime/gpu/sw_raster.h"

#define SW_KERNEL

#if defined(SW_WIDE)
// Eight float lanes in two registers: lanes 0-3 in lo, 4-7 in hi. These helpers carry the same
// names as the AVX2 ones because both files compile the same two row headers against them.
struct SwF8 {
  __m128 lo, hi;
};
struct SwI8 {
  __m128i lo, hi;
};

static inline SwF8 f8_set1(float a) {
  const __m128 v = _mm_set1_ps(a);
  return SwF8{v, v};
}
static inline SwF8 f8_ramp(int i) {
  SwF8 r;
  sw8_ramp(i, &r.lo, &r.hi);
  return r;
}
static inline SwF8 f8_add(SwF8 a, SwF8 b) { return SwF8{_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)}; }
static inline SwF8 f8_mul(SwF8 a, SwF8 b) { return SwF8{_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)}; }
static inline SwF8 f8_div(SwF8 a, SwF8 b) { return SwF8{_mm_div_ps(a.lo, b.lo), _mm_div_ps(a.hi, b.hi)}; }
// Each lane becomes all ones or all zeros, a bit mask for f8_select rather than a number; a NaN
// lane compares false and gives zeros.
static inline SwF8 f8_above(SwF8 a, float t) {
  const __m128 v = _mm_set1_ps(t);
  return SwF8{_mm_cmpgt_ps(a.lo, v), _mm_cmpgt_ps(a.hi, v)};
}
// Merges bit by bit, so every lane of m must be wholly set or wholly clear; a partial mask would
// mix bits of a and b.
static inline SwF8 f8_select(SwF8 m, SwF8 a, SwF8 b) {
  return SwF8{_mm_or_ps(_mm_and_ps(m.lo, a.lo), _mm_andnot_ps(m.lo, b.lo)),
              _mm_or_ps(_mm_and_ps(m.hi, a.hi), _mm_andnot_ps(m.hi, b.hi))};
}
static inline SwI8 i8_trunc(SwF8 a) { return SwI8{_mm_cvttps_epi32(a.lo), _mm_cvttps_epi32(a.hi)}; }
static inline SwI8 i8_load(const int32_t* p) {
  return SwI8{_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4))};
}
static inline void i8_store(int32_t* p, SwI8 a) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), a.hi);
}
static inline __m128i i8_clamp31(SwI8 a) { return sw8_clamp31(a.lo, a.hi); }

// A copy of the texture: the row's stores cannot alias it.
struct SwTexLanes {
  SwTexture t;
};
static inline void sw_tex_lanes(const SwTexture* t, SwTexLanes* out) { out->t = *t; }

// Eight texels: their addresses four at a time, then one scalar fetch each
// straight into its lane.
template <int Depth>
[[gnu::always_inline]] static inline __m128i sw_fetch8(const SwTexLanes& lanes, SwI8 u, SwI8 v) {
  const SwTexture* t = &lanes.t;
  alignas(16) int32_t idx[8], sh[8];
  // Entry k of idx and sh belongs to pixel k: the low half fills 0-3, the high half 4-7.
  sw_texel_address4<Depth>(t, u.lo, v.lo, idx, sh);
  sw_texel_address4<Depth>(t, u.hi, v.hi, idx + 4, sh + 4);
  // Written out rather than looped because the insert instruction takes its lane number as a
  // compile-time constant.
  __m128i r = _mm_cvtsi32_si128(sw_texel_from<Depth>(t, idx[0], sh[0]));
  r = _mm_insert_epi16(r, sw_texel_from<Depth>(t, idx[1], sh[1]), 1);
  r = _mm_insert_epi16(r, sw_texel_from<Depth>(t, idx[2], sh[2]), 2);
  r = _mm_insert_epi16(r, sw_texel_from<Depth>(t, idx[3], sh[3]), 3);
  r = _mm_insert_epi16(r, sw_texel_from<Depth>(t, idx[4], sh[4]), 4);
  r = _mm_insert_epi16(r, sw_texel_from<Depth>(t, idx[5], sh[5]), 5);
  r = _mm_insert_epi16(r, sw_texel_from<Depth>(t, idx[6], sh[6]), 6);
  return _mm_insert_epi16(r, sw_texel_from<Depth>(t, idx[7], sh[7]), 7);
}
#else
// Without SSE2 the kernels take their one-pixel loops over plain lanes.
struct SwF8 {
  float v[8];
};
struct SwI8 {
  int32_t v[8];
};

static inline SwF8 f8_set1(float a) {
  SwF8 r;
  for (float& x : r.v) x = a;
  return r;
}
static inline SwF8 f8_ramp(int i) {
  SwF8 r;
  for (int k = 0; k < 8; ++k) r.v[k] = (float)(i + k);
  return r;
}
// expr is pasted inside the loop, so it can name a, b and the lane counter k.
#define SW_F8_OP(name, expr)                           \
  static inline SwF8 name(SwF8 a, SwF8 b) {            \
    SwF8 r;                                            \
    for (int k = 0; k < 8; ++k) r.v[k] = (expr);       \
    return r;                                          \
  }
SW_F8_OP(f8_add, a.v[k] + b.v[k])
SW_F8_OP(f8_mul, a.v[k] * b.v[k])
SW_F8_OP(f8_div, a.v[k] / b.v[k])
#undef SW_F8_OP
static inline SwF8 f8_above(SwF8 a, float t) {
  SwF8 r;
  // The mask here is 1.0 or 0.0, not a bit pattern, and f8_select below tests for non-zero; change
  // the two together.
  for (int k = 0; k < 8; ++k) r.v[k] = a.v[k] > t ? 1.0f : 0.0f;
  return r;
}
static inline SwF8 f8_select(SwF8 m, SwF8 a, SwF8 b) {
  SwF8 r;
  for (int k = 0; k < 8; ++k) r.v[k] = m.v[k] != 0.0f ? a.v[k] : b.v[k];
  return r;
}
static inline SwI8 i8_trunc(SwF8 a) {
  SwI8 r;
  // The cast drops the fraction toward zero like the SSE2 conversion, but it is undefined for
  // values outside int32_t, so lanes must stay in range.
  for (int k = 0; k < 8; ++k) r.v[k] = (int32_t)a.v[k];
  return r;
}
static inline void i8_store(int32_t* p, SwI8 a) {
  for (int k = 0; k < 8; ++k) p[k] = a.v[k];
}
#endif

#if defined(SW_WIDE)
// Eight 16-bit lanes for the colour rows.
#define SW_W 8
typedef __m128i SwW;
static inline SwW w_load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
static inline void w_store(uint16_t* p, SwW w) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), w); }
static inline SwW w_set1(uint16_t v) { return _mm_set1_epi16((short)v); }
static inline SwW w_zero() { return _mm_setzero_si128(); }
static inline SwW w_and(SwW a, SwW b) { return _mm_and_si128(a, b); }
static inline SwW w_or(SwW a, SwW b) { return _mm_or_si128(a, b); }
// The first operand is the inverted one: the result is ~a & b, so swapping the arguments changes
// the meaning.
static inline SwW w_andnot(SwW a, SwW b) { return _mm_andnot_si128(a, b); }
// Saturates as signed 16-bit (0x7FFF + 1 stays 0x7FFF), while w_sub wraps.
static inline SwW w_add(SwW a, SwW b) { return _mm_adds_epi16(a, b); }
static inline SwW w_sub(SwW a, SwW b) { return _mm_sub_epi16(a, b); }
static inline SwW w_min(SwW a, SwW b) { return _mm_min_epi16(a, b); }
static inline SwW w_max(SwW a, SwW b) { return _mm_max_epi16(a, b); }
template <int K>
static inline SwW w_srli(SwW a) { return _mm_srli_epi16(a, K); }
template <int K>
static inline SwW w_slli(SwW a) { return _mm_slli_epi16(a, K); }
template <int K>
static inline SwW w_srai(SwW a) { return _mm_srai_epi16(a, K); }
// A row step here is already one 128-bit register, so the half number is ignored, and w_halves
// reads only h[0]. On AVX2 the same pair splits and joins sixteen lanes.
static inline __m128i w_half(SwW a, int) { return a; }
static inline SwW w_halves(const __m128i* h) { return h[0]; }
static inline SwW w_cmpeq(SwW a, SwW b) { return _mm_cmpeq_epi16(a, b); }
static inline SwW w_mullo(SwW a, SwW b) { return _mm_mullo_epi16(a, b); }
static inline SwW w_ones() { return _mm_set1_epi16(-1); }
static inline SwW w_first(int n) { return sw8_first(n); }
// Looks only at the top bit of each byte, so it suits compare masks and bit 15; a lane holding
// just 0x0001 counts as empty.
static inline bool w_any(SwW a) { return _mm_movemask_epi8(a) != 0; }

// SW_W floats: the textured rows' eight.
typedef SwF8 SwWF;
static inline SwWF wf_ramp(int i) { return f8_ramp(i); }
// The step must equal SW_W, so that lane k moves on to the pixel eight further along.
static inline SwWF wf_step(SwWF r) { return f8_add(r, f8_set1(8.0f)); }
static inline SwWF wf_div(SwWF r, float den) { return f8_div(r, f8_set1(den)); }
// Truncates toward zero, then packs to 16 bits with lo in lanes 0-3 and hi in 4-7, already in
// pixel order. A fraction of 0.25 times -10 gives -2.5, stored as -2.
static inline SwW wf_trunc_mul(SwWF s, float d) {
  const __m128 v = _mm_set1_ps(d);
  return _mm_packs_epi32(_mm_cvttps_epi32(_mm_mul_ps(s.lo, v)), _mm_cvttps_epi32(_mm_mul_ps(s.hi, v)));
}
#endif

#include "runtime/gpu/sw_colour_rows.h"
#include "runtime/gpu/sw_texel_rows.h"

// constinit has the table built at compile time, so it is usable even from initialisers that run
// at startup.
constinit const SwTexKernels sw_tex_kernels_sse2 = sw_tex_kernels_make();
#if defined(SW_WIDE)
constinit const SwColourKernels sw_colour_kernels_sse2 = sw_colour_kernels_make();
#endif

// [SECTION] Choice of kernels

static int s_isa = -1;

static int isa_best(void) {
#if defined(SW_AVX2_ROWS)
  if (__builtin_cpu_supports("avx2")) return SW_ISA_AVX2;
#endif
  return SW_ISA_SSE2;
}

// A negative s_isa means not chosen yet: the first call asks the host and later calls reuse the
// answer.
int sw_row_isa(void) {
  if (s_isa < 0) s_isa = isa_best();
  return s_isa;
}

// A request for AVX2 is lowered to what the host supports, and any other value selects SSE2. The
// return value is the set in force; function pointers picked earlier do not change.
int sw_row_isa_set(int isa) {
  s_isa = isa == SW_ISA_AVX2 ? isa_best() : SW_ISA_SSE2;
  return s_isa;
}

// The gathers read the 32-bit words that hold each texel and palette entry.
static const SwTexKernels& kernels_for(const SwTexture* t) {
#if defined(SW_AVX2_ROWS)
  // OR-ing the addresses tests both at once: endings 4 and 2 give 6, and 6 & 3 is not zero, so one
  // misaligned pointer is enough to fall back to the SSE2 kernels.
  if (sw_row_isa() == SW_ISA_AVX2 && (((uintptr_t)t->rows | (uintptr_t)t->clut_row) & 3) == 0)
    return sw_tex_kernels_avx2;
#else
  (void)t;
#endif
  return sw_tex_kernels_sse2;
}

// depth and mod index the table unchecked, and the bools count as 0 or 1. Pick again for each
// texture, since depth and row alignment both affect the result.
SwTexSpanFn sw_pick_tex_span(const SwTexture* tex, bool plain, int mod, bool persp) {
  return kernels_for(tex).span[tex->depth][plain][mod][persp];
}

SwTexWriteFn sw_pick_tex_write(const SwTexture* tex, bool plain, int mod) {
  return kernels_for(tex).array[tex->depth][plain][mod];
}

// This table has no depth index; tex only decides which kernel set is used.
SwTexelsWriteFn sw_pick_texels_write(const SwTexture* tex, bool plain, int mod) {
  return kernels_for(tex).texels[plain][mod];
}

#if defined(SW_WIDE)
static const SwColourKernels& colour_kernels(void) {
#if defined(SW_AVX2_ROWS)
  // No alignment test is needed here: the colour rows load and store through unaligned
  // instructions.
  if (sw_row_isa() == SW_ISA_AVX2) return sw_colour_kernels_avx2;
#endif
  return sw_colour_kernels_sse2;
}
#endif

// [SECTION] Colour rows

void sw_rule_row(uint16_t* p, int n, uint16_t colour, const uint16_t* end) {
  // Taken once, so the whole row is drawn under one set of rules.
  const SwRule rule = sw_rule_now();
#if defined(SW_WIDE)
  colour_kernels().rule_row(p, n, colour, &rule, end);
#else
  (void)end;
  for (int i = 0; i < n; ++i) {
    if (rule.check && (p[i] & 0x8000)) continue;
    // rule.set is OR-ed in last because sw_blend returns bit 15 clear; set before the blend, it
    // would be lost.
    p[i] = (uint16_t)((rule.blend ? sw_blend(p[i], colour, rule.mode) : colour) | rule.set);
  }
#endif
}

// Stores the word as given, bit 15 included, with no mask check and no blend.
void sw_fill_row(uint16_t* p, int n, uint16_t word) {
#if defined(SW_WIDE)
  colour_kernels().fill_row(p, n, word);
#else
  for (int i = 0; i < n; ++i) p[i] = word;
#endif
}

// Draws x0 up to but not including x1, with row indexed by x itself. left and right are where cl
// and cr apply, so a clipped span keeps its shading. They must differ if any pixel is drawn, as
// their distance is the divisor.
void sw_gouraud_steps(uint16_t* row, int x0, int x1, int left, int right, const int cl[3], const int cr[3],
                      const SwRule* rule, const uint16_t* end) {
#if defined(SW_WIDE)
  colour_kernels().gouraud_row(row, x0, x1, left, right, cl, cr, rule, end);
#else
  (void)end;
  const float den = (float)(right - left);
  for (int x = x0; x < x1; ++x) {
    // Worked out afresh from x instead of accumulated, so rounding errors do not build up along
    // the row.
    const float s = (float)(x - left) / den;
    int c[3];
    // Only the offset from cl is truncated, so direction matters: halfway from 0 to 31 gives 0 +
    // 15 = 15, but halfway from 31 to 0 gives 31 - 15 = 16. The clamp holds each channel to five
    // bits before packing.
    for (int k = 0; k < 3; ++k) c[k] = sw_clamp31(cl[k] + (int)(s * (float)(cr[k] - cl[k])));
    uint16_t* p = row + x;
    if (rule->check && (*p & 0x8000)) continue;
    const uint16_t colour = (uint16_t)(c[0] | (c[1] << 5) | (c[2] << 10));
    *p = (rule->blend ? sw_blend(*p, colour, rule->mode) : colour) | rule->set;
  }
#endif
}
