// The row kernels on AVX2: textured rows eight pixels a step in one
// register, texels and palette entries gathered eight at a time, and colour
// rows sixteen pixels a step. Compiled function by function for AVX2, never
// as a whole file: the inline functions every file shares must not carry
// AVX2 into hosts without it. sw_rows_sse2.cpp runs these kernels only where
// the host has AVX2.
#include "runtime/gpu/sw_raster.h"

#if defined(SW_AVX2_ROWS)
#include <immintrin.h>

#define SW_KERNEL __attribute__((target("avx2")))

struct SwF8 {
  __m256 v;
};
struct SwI8 {
  __m256i v;
};

SW_KERNEL static inline SwF8 f8_set1(float a) { return SwF8{_mm256_set1_ps(a)}; }
SW_KERNEL static inline SwF8 f8_ramp(int i) {
  return SwF8{_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)))};
}
SW_KERNEL static inline SwF8 f8_add(SwF8 a, SwF8 b) { return SwF8{_mm256_add_ps(a.v, b.v)}; }
SW_KERNEL static inline SwF8 f8_mul(SwF8 a, SwF8 b) { return SwF8{_mm256_mul_ps(a.v, b.v)}; }
SW_KERNEL static inline SwF8 f8_div(SwF8 a, SwF8 b) { return SwF8{_mm256_div_ps(a.v, b.v)}; }
SW_KERNEL static inline SwF8 f8_above(SwF8 a, float t) {
  return SwF8{_mm256_cmp_ps(a.v, _mm256_set1_ps(t), _CMP_GT_OQ)};
}
SW_KERNEL static inline SwF8 f8_select(SwF8 m, SwF8 a, SwF8 b) { return SwF8{_mm256_blendv_ps(b.v, a.v, m.v)}; }
SW_KERNEL static inline SwI8 i8_trunc(SwF8 a) { return SwI8{_mm256_cvttps_epi32(a.v)}; }
SW_KERNEL static inline SwI8 i8_load(const int32_t* p) {
  return SwI8{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
}
SW_KERNEL static inline void i8_store(int32_t* p, SwI8 a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v); }
// Saturating to 16 bits keeps every value's side of the range.
SW_KERNEL static inline __m128i i8_clamp31(SwI8 a) {
  const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(a.v), _mm256_extracti128_si256(a.v, 1));
  return _mm_min_epi16(_mm_max_epi16(w, _mm_setzero_si128()), _mm_set1_epi16(31));
}

// What the fetch needs of a texture, as lanes.
struct SwTexLanes {
  __m256i and_u, or_u, and_v, or_v;
  __m256i page_x, clut_x;
  const int* rows;     // the page's first row, as 32-bit words
  const int* clut_row; // the palette row, likewise
};

SW_KERNEL static inline void sw_tex_lanes(const SwTexture* t, SwTexLanes* o) {
  o->and_u = _mm256_set1_epi32(t->and_u);
  o->or_u = _mm256_set1_epi32(t->or_u);
  o->and_v = _mm256_set1_epi32(t->and_v);
  o->or_v = _mm256_set1_epi32(t->or_v);
  o->page_x = _mm256_set1_epi32(t->page_x);
  o->clut_x = _mm256_set1_epi32(t->clut_x);
  o->rows = reinterpret_cast<const int*>(t->rows);
  o->clut_row = reinterpret_cast<const int*>(t->clut_row);
}

// Eight texels, as sw_texel_at reads them. The gathers read whole 32-bit
// words (the page's rows and the palette row start on one: the caller
// checks) and shift the wanted 4, 8 or 16 bits down. A page's x is a
// multiple of 64, so a texel's place in its word follows from u alone.
template <int Depth>
SW_KERNEL __attribute__((always_inline)) static inline __m128i sw_fetch8(const SwTexLanes& t, SwI8 u8, SwI8 v8) {
  const __m256i u = _mm256_or_si256(_mm256_and_si256(u8.v, t.and_u), t.or_u);
  const __m256i v = _mm256_or_si256(_mm256_and_si256(v8.v, t.and_v), t.or_v);
  const __m256i row = _mm256_slli_epi32(v, 9);  // 512 words a row
  __m256i word, shift;
  if (Depth == SW_TEX_4BIT) {
    // Column page_x + u / 4 (never past 1023), nibble u & 3 of it.
    word = _mm256_add_epi32(row, _mm256_srli_epi32(_mm256_add_epi32(t.page_x, _mm256_srli_epi32(u, 2)), 1));
    shift = _mm256_slli_epi32(_mm256_and_si256(u, _mm256_set1_epi32(7)), 2);
  } else if (Depth == SW_TEX_8BIT) {
    const __m256i col = _mm256_and_si256(_mm256_add_epi32(t.page_x, _mm256_srli_epi32(u, 1)), _mm256_set1_epi32(1023));
    word = _mm256_add_epi32(row, _mm256_srli_epi32(col, 1));
    shift = _mm256_slli_epi32(_mm256_and_si256(u, _mm256_set1_epi32(3)), 3);
  } else {
    const __m256i col = _mm256_and_si256(_mm256_add_epi32(t.page_x, u), _mm256_set1_epi32(1023));
    word = _mm256_add_epi32(row, _mm256_srli_epi32(col, 1));
    shift = _mm256_slli_epi32(_mm256_and_si256(col, _mm256_set1_epi32(1)), 4);
  }
  __m256i w = _mm256_srlv_epi32(_mm256_i32gather_epi32(t.rows, word, 4), shift);
  if (Depth != SW_TEX_DIRECT) {
    const __m256i index = _mm256_and_si256(w, _mm256_set1_epi32(Depth == SW_TEX_4BIT ? 15 : 255));
    const __m256i entry = _mm256_and_si256(_mm256_add_epi32(t.clut_x, index), _mm256_set1_epi32(1023));
    w = _mm256_srlv_epi32(_mm256_i32gather_epi32(t.clut_row, _mm256_srli_epi32(entry, 1), 4),
                          _mm256_slli_epi32(_mm256_and_si256(entry, _mm256_set1_epi32(1)), 4));
  }
  w = _mm256_and_si256(w, _mm256_set1_epi32(0xFFFF));
  return _mm_packus_epi32(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
}

// Sixteen 16-bit lanes for the colour rows.
#define SW_W 16
typedef __m256i SwW;
SW_KERNEL static inline SwW w_load(const uint16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
SW_KERNEL static inline void w_store(uint16_t* p, SwW w) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), w); }
SW_KERNEL static inline SwW w_set1(uint16_t v) { return _mm256_set1_epi16((short)v); }
SW_KERNEL static inline SwW w_zero() { return _mm256_setzero_si256(); }
SW_KERNEL static inline SwW w_and(SwW a, SwW b) { return _mm256_and_si256(a, b); }
SW_KERNEL static inline SwW w_or(SwW a, SwW b) { return _mm256_or_si256(a, b); }
SW_KERNEL static inline SwW w_andnot(SwW a, SwW b) { return _mm256_andnot_si256(a, b); }
SW_KERNEL static inline SwW w_add(SwW a, SwW b) { return _mm256_adds_epi16(a, b); }
SW_KERNEL static inline SwW w_sub(SwW a, SwW b) { return _mm256_sub_epi16(a, b); }
SW_KERNEL static inline SwW w_min(SwW a, SwW b) { return _mm256_min_epi16(a, b); }
SW_KERNEL static inline SwW w_max(SwW a, SwW b) { return _mm256_max_epi16(a, b); }
template <int K>
SW_KERNEL static inline SwW w_srli(SwW a) {
  return _mm256_srli_epi16(a, K);
}
template <int K>
SW_KERNEL static inline SwW w_slli(SwW a) {
  return _mm256_slli_epi16(a, K);
}
template <int K>
SW_KERNEL static inline SwW w_srai(SwW a) {
  return _mm256_srai_epi16(a, K);
}
SW_KERNEL static inline __m128i w_half(SwW a, int h) {
  return h == 0 ? _mm256_castsi256_si128(a) : _mm256_extracti128_si256(a, 1);
}
SW_KERNEL static inline SwW w_halves(const __m128i* h) { return _mm256_set_m128i(h[1], h[0]); }
SW_KERNEL static inline SwW w_cmpeq(SwW a, SwW b) { return _mm256_cmpeq_epi16(a, b); }
SW_KERNEL static inline SwW w_mullo(SwW a, SwW b) { return _mm256_mullo_epi16(a, b); }
SW_KERNEL static inline SwW w_ones() { return _mm256_set1_epi16(-1); }
// Lanes below n set (n 0 .. 16).
SW_KERNEL static inline SwW w_first(int n) {
  alignas(32) static const uint16_t kOnes[32] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                                 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kOnes + 16 - (n < 16 ? n : 16)));
}
SW_KERNEL static inline bool w_any(SwW a) { return !_mm256_testz_si256(a, a); }

struct SwWF {
  __m256 lo, hi;
};
SW_KERNEL static inline SwWF wf_ramp(int i) {
  const __m256 lo = f8_ramp(i).v;
  return SwWF{lo, _mm256_add_ps(lo, _mm256_set1_ps(8.0f))};
}
SW_KERNEL static inline SwWF wf_step(SwWF r) {
  const __m256 sixteen = _mm256_set1_ps(16.0f);
  return SwWF{_mm256_add_ps(r.lo, sixteen), _mm256_add_ps(r.hi, sixteen)};
}
SW_KERNEL static inline SwWF wf_div(SwWF r, float den) {
  const __m256 d = _mm256_set1_ps(den);
  return SwWF{_mm256_div_ps(r.lo, d), _mm256_div_ps(r.hi, d)};
}
// The pack interleaves the halves by 128-bit lane; the permute restores
// pixel order.
SW_KERNEL static inline SwW wf_trunc_mul(SwWF s, float d) {
  const __m256 v = _mm256_set1_ps(d);
  const __m256i w = _mm256_packs_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(s.lo, v)),
                                       _mm256_cvttps_epi32(_mm256_mul_ps(s.hi, v)));
  return _mm256_permute4x64_epi64(w, 0xD8);
}

#include "runtime/gpu/sw_colour_rows.h"
#include "runtime/gpu/sw_texel_rows.h"

constinit const SwTexKernels sw_tex_kernels_avx2 = sw_tex_kernels_make();
constinit const SwColourKernels sw_colour_kernels_avx2 = sw_colour_kernels_make();
#endif
