// The unfiltered textured row kernels on SSE2 (texels fetched one at a time:
// SSE2 has no gather), and the choice between them and the AVX2 ones.
#include "runtime/gpu/sw_raster.h"

#define SW_KERNEL

#if defined(SW_WIDE)
// Eight lanes as two SSE2 registers: lo holds pixels 0 to 3 and hi holds pixels 4 to 7.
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
// True lanes are all ones, which f8_select relies on to pick bits without a branch.
static inline SwF8 f8_above(SwF8 a, float t) {
  const __m128 v = _mm_set1_ps(t);
  return SwF8{_mm_cmpgt_ps(a.lo, v), _mm_cmpgt_ps(a.hi, v)};
}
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
  sw_texel_address4<Depth>(t, u.lo, v.lo, idx, sh);
  sw_texel_address4<Depth>(t, u.hi, v.hi, idx + 4, sh + 4);
  // This first move clears the other lanes; the inserts then fill lanes 1 to 7, so pixel order is
  // lane order.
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
// expr is evaluated once per lane with a, b and the lane number k in scope.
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
  // Here a mask lane is 1.0 or 0.0 and f8_select tests it against zero. The SSE2 pair uses bit
  // masks instead, so a mask should only pass between these two functions.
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
  // The cast truncates towards zero, as the SSE2 conversion does for values in the int range.
  for (int k = 0; k < 8; ++k) r.v[k] = (int32_t)a.v[k];
  return r;
}
static inline void i8_store(int32_t* p, SwI8 a) {
  for (int k = 0; k < 8; ++k) p[k] = a.v[k];
}
#endif

#include "runtime/gpu/sw_texel_rows.h"

// Instantiated from the header included just above, with the lane types defined in this file, so
// those definitions must come before the include.
constinit const SwTexKernels sw_tex_kernels_sse2 = sw_tex_kernels_make();

// [SECTION] Choice of kernels

static int s_isa = -1;

static int isa_best(void) {
#if defined(SW_AVX2_ROWS)
  if (__builtin_cpu_supports("avx2")) return SW_ISA_AVX2;
#endif
  return SW_ISA_SSE2;
}

// The processor is probed on first use and the answer kept, so later calls only read s_isa.
int sw_row_isa(void) {
  if (s_isa < 0) s_isa = isa_best();
  return s_isa;
}

int sw_row_isa_set(int isa) {
  // Asking for AVX2 yields it only where the build and the processor both have it, so callers
  // should go by the returned value. Kernel pointers picked earlier are not affected by the
  // change.
  s_isa = isa == SW_ISA_AVX2 ? isa_best() : SW_ISA_SSE2;
  return s_isa;
}

// The gathers read the 32-bit words that hold each texel and palette entry.
static const SwTexKernels& kernels_for(const SwTexture* t) {
#if defined(SW_AVX2_ROWS)
  // One test covers both pointers, because the OR keeps a low bit set in either. Both lie a
  // multiple of 2048 bytes from g_vram, so in effect this asks whether video memory starts on a
  // 4-byte boundary; if not, the SSE2 kernels are used.
  if (sw_row_isa() == SW_ISA_AVX2 && (((uintptr_t)t->rows | (uintptr_t)t->clut_row) & 3) == 0)
    return sw_tex_kernels_avx2;
#else
  (void)t;
#endif
  return sw_tex_kernels_sse2;
}

// The texture must already be set up, since its depth and row pointers make the choice. The kernel
// is compiled for that depth, so it must not be kept for a texture of another depth.
SwTexSpanFn sw_pick_tex_span(const SwTexture* tex, bool plain, int mod, bool persp) {
  return kernels_for(tex).span[tex->depth][plain][mod][persp];
}

SwTexWriteFn sw_pick_tex_write(const SwTexture* tex, bool plain, int mod) {
  // The bool and the kinds index the table directly, without a range check.
  return kernels_for(tex).array[tex->depth][plain][mod];
}
