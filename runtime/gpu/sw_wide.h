/* Eight pixels a step for the software rasterizer's rows (SSE2, the x86-64
 * baseline): each 15-bit word in a 16-bit lane, split into 5-bit channels
 * where a rule needs them. Lane for lane the same as the one-pixel rules of
 * sw_renderer.h and sw_raster.h: every sum, difference and product of two
 * channels stays far inside a lane. A C++ header of the rasterizer's own
 * files; without SSE2 they take their one-pixel loops. */
#ifndef PSX_SW_WIDE_H
#define PSX_SW_WIDE_H

#include <stdint.h>

#if defined(__SSE2__)
#include <emmintrin.h>

#define SW_WIDE 1

/* AVX2 kernels are compiled function by function where the compiler can
 * target them; they run only where the host has AVX2. */
#if defined(__x86_64__) && defined(__GNUC__)
#define SW_AVX2_ROWS 1
#endif

/* 5-bit channels of eight words. */
typedef struct Sw8Rgb {
  __m128i r, g, b;
} Sw8Rgb;

static inline Sw8Rgb sw8_split(__m128i w) {
  const __m128i c31 = _mm_set1_epi16(31);
  return Sw8Rgb{_mm_and_si128(w, c31), _mm_and_si128(_mm_srli_epi16(w, 5), c31),
                _mm_and_si128(_mm_srli_epi16(w, 10), c31)};
}

static inline __m128i sw8_join(Sw8Rgb c) {
  return _mm_or_si128(_mm_or_si128(c.r, _mm_slli_epi16(c.g, 5)), _mm_slli_epi16(c.b, 10));
}

/* Channels clamped to 0..31 from two groups of four 32-bit values each
 * (saturating to 16 bits keeps every value's side of the range). */
static inline __m128i sw8_clamp31(__m128i lo, __m128i hi) {
  return _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128()), _mm_set1_epi16(31));
}

/* sw_blend of front over back, lane for lane (bit 15 clear). */
static inline __m128i sw8_blend(__m128i back, Sw8Rgb f, int mode) {
  const Sw8Rgb b = sw8_split(back);
  const __m128i c31 = _mm_set1_epi16(31), zero = _mm_setzero_si128();
  Sw8Rgb o;
  switch (mode & 3) {
    case 0:
      o.r = _mm_srli_epi16(_mm_add_epi16(b.r, f.r), 1);
      o.g = _mm_srli_epi16(_mm_add_epi16(b.g, f.g), 1);
      o.b = _mm_srli_epi16(_mm_add_epi16(b.b, f.b), 1);
      break;
    case 1:
      o.r = _mm_min_epi16(_mm_add_epi16(b.r, f.r), c31);
      o.g = _mm_min_epi16(_mm_add_epi16(b.g, f.g), c31);
      o.b = _mm_min_epi16(_mm_add_epi16(b.b, f.b), c31);
      break;
    case 2:
      o.r = _mm_max_epi16(_mm_sub_epi16(b.r, f.r), zero);
      o.g = _mm_max_epi16(_mm_sub_epi16(b.g, f.g), zero);
      o.b = _mm_max_epi16(_mm_sub_epi16(b.b, f.b), zero);
      break;
    default:
      o.r = _mm_min_epi16(_mm_add_epi16(b.r, _mm_srli_epi16(f.r, 2)), c31);
      o.g = _mm_min_epi16(_mm_add_epi16(b.g, _mm_srli_epi16(f.g, 2)), c31);
      o.b = _mm_min_epi16(_mm_add_epi16(b.b, _mm_srli_epi16(f.b, 2)), c31);
      break;
  }
  return sw8_join(o);
}

/* Lanes where a is set take a, the others b. */
static inline __m128i sw8_select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

/* Lanes whose bit 15 is set. */
static inline __m128i sw8_high(__m128i w) { return _mm_srai_epi16(w, 15); }

/* Four int32 values i .. i + 3 and the next four, as floats. */
static inline void sw8_ramp(int i, __m128* lo, __m128* hi) {
  const __m128i base = _mm_add_epi32(_mm_set1_epi32(i), _mm_setr_epi32(0, 1, 2, 3));
  *lo = _mm_cvtepi32_ps(base);
  *hi = _mm_cvtepi32_ps(_mm_add_epi32(base, _mm_set1_epi32(4)));
}

/* The words of a row step: n (1..8) at p. When eight words are in the
 * target from p on (whole), they are loaded and stored together, the lanes
 * past n written back as they were read; otherwise they go through a
 * buffer of eight (a target's end is never read past). */
typedef struct Sw8Row {
  uint16_t* p;
  int n;
  int whole;
  alignas(16) uint16_t tail[8];
} Sw8Row;

static inline void sw8_row(Sw8Row* r, uint16_t* p, int n, const uint16_t* end) {
  r->p = p;
  r->n = n < 8 ? n : 8;
  r->whole = n >= 8 || end - p >= 8;
}

[[gnu::always_inline]] static inline __m128i sw8_load(Sw8Row* r) {
  if (r->whole) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(r->p));
  for (int i = 0; i < 8; ++i) r->tail[i] = i < r->n ? r->p[i] : 0;
  return _mm_load_si128(reinterpret_cast<const __m128i*>(r->tail));
}

/* Lanes below n set (all of them from 8 on). */
static inline __m128i sw8_first(int n) {
  n = n < 8 ? n : 8;
  alignas(16) static const uint16_t kOnes[16] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                                 0,      0,      0,      0,      0,      0,      0,      0};
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOnes + 8 - n));
}

/* Stores the step's words; back is what sw8_load gave. */
[[gnu::always_inline]] static inline void sw8_store(Sw8Row* r, __m128i w, __m128i back) {
  if (r->n == 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r->p), w);
  } else if (r->whole) {
    const __m128i keep = sw8_first(r->n);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r->p),
                     _mm_or_si128(_mm_and_si128(keep, w), _mm_andnot_si128(keep, back)));
  } else {
    _mm_store_si128(reinterpret_cast<__m128i*>(r->tail), w);
    for (int i = 0; i < r->n; ++i) r->p[i] = r->tail[i];
  }
}

/* The low 16 bits of two groups of four 32-bit lanes, as eight lanes. */
static inline __m128i sw8_pack_low(__m128i lo, __m128i hi) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
}

#endif

/* The write rule of a row: mask check, blending, mask set. */
typedef struct SwRule {
  int check;    /* keep words whose bit 15 is set */
  int blend;    /* semi-transparency on */
  int mode;     /* its equation */
  uint16_t set; /* 0x8000 when written words get bit 15 */
} SwRule;

#if defined(__SSE2__)
/* The pixel rule for eight words of colour over back. */
[[gnu::always_inline]] static inline __m128i sw8_rule(__m128i back, __m128i colour, const SwRule* r) {
  __m128i word = r->blend ? sw8_blend(back, sw8_split(colour), r->mode) : colour;
  word = _mm_or_si128(word, _mm_set1_epi16((short)r->set));
  return r->check ? sw8_select(sw8_high(back), back, word) : word;
}
#endif

#endif
