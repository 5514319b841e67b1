/* The unfiltered textured row kernels of the software rasterizer, written
 * once over eight-lane vectors that the including file supplies:
 * sw_rows_sse2.cpp with SSE2 (the x86-64 baseline; texels fetched one by
 * one) and sw_rows_avx2.cpp with AVX2 (texels gathered eight at a time).
 * A kernel interpolates a row's attributes, fetches its texels and writes
 * them under the textured write rule in one pass, eight pixels a step, each
 * lane computing exactly the one-pixel rule's float expression.
 *
 * The including file defines, before including this one:
 *   SW_KERNEL      the target attribute of its kernels (empty for SSE2)
 *   SwF8, SwI8     eight floats, eight int32 values, with
 *                  f8_set1, f8_ramp (i .. i + 7), f8_add, f8_mul, f8_div,
 *                  f8_above (lanes above a value), f8_select, i8_trunc,
 *                  i8_load, i8_store, i8_clamp31 (to eight 16-bit lanes)
 *   SwTexLanes     what the fetch needs of a texture, built once a row by
 *                  sw_tex_lanes (locals the row's stores cannot alias)
 *   sw_fetch8<Depth>(lanes, u, v)  eight texels as 16-bit lanes
 * and gets sw_tex_kernels_make(), the table of its kernels. Everything here
 * has internal linkage, so the two files' copies never merge. A C++ header
 * of those two files only. */
#ifndef PSX_SW_TEXEL_ROWS_H
#define PSX_SW_TEXEL_ROWS_H

#include "runtime/gpu/sw_raster.h"

/* The kernels of one instruction set, indexed by depth, plain writes,
 * modulation kind (and perspective). */
typedef struct SwTexKernels {
  SwTexSpanFn span[3][2][3][2];
  SwTexWriteFn array[3][2][3];
} SwTexKernels;

extern const SwTexKernels sw_tex_kernels_sse2;
#if defined(SW_AVX2_ROWS)
extern const SwTexKernels sw_tex_kernels_avx2;
#endif

namespace {

// One step's per-pixel values: texel coordinates and, for SW_MOD_PIXEL,
// the truncated factors.
struct SwPx8 {
  SwI8 u, v;
  SwI8 f[3];
};

// A span's attributes as lanes: the value at the left end and the
// difference towards the right end.
struct SwSpanLanes {
  SwF8 a[SW_ATTRS], d[SW_ATTRS];
  SwF8 den;
};

template <int Mod, bool Persp>
SW_KERNEL inline void sw_span_lanes(const SwTexSpan* sp, SwSpanLanes* L) {
  for (int k = 0; k < SW_ATTRS; ++k) {
    const bool used = k <= SW_A_V || (k <= SW_A_B ? Mod == SW_MOD_PIXEL : Persp);
    if (!used) continue;
    L->a[k] = f8_set1(sp->l[k]);
    L->d[k] = f8_set1(sp->r[k] - sp->l[k]);
  }
  L->den = f8_set1(sp->den);
}

SW_KERNEL inline SwF8 sw_lerp8(const SwSpanLanes& L, int k, SwF8 s) { return f8_add(L.a[k], f8_mul(s, L.d[k])); }

// The values of the eight pixels at span positions ramp .. ramp + 7.
template <int Mod, bool Persp>
SW_KERNEL inline void sw_span_px8(const SwSpanLanes& L, SwF8 ramp, SwPx8* o) {
  const SwF8 s = f8_div(ramp, L.den);
  SwF8 fu = sw_lerp8(L, SW_A_U, s), fv = sw_lerp8(L, SW_A_V, s);
  if (Persp) {
    const SwF8 q = sw_lerp8(L, SW_A_Q, s);
    const SwF8 m = f8_above(q, 1e-12f);
    fu = f8_select(m, f8_div(sw_lerp8(L, SW_A_UQ, s), q), fu);
    fv = f8_select(m, f8_div(sw_lerp8(L, SW_A_VQ, s), q), fv);
  }
  o->u = i8_trunc(fu);
  o->v = i8_trunc(fv);
  if (Mod == SW_MOD_PIXEL)
    for (int k = 0; k < 3; ++k) o->f[k] = i8_trunc(sw_lerp8(L, SW_A_R + k, s));
}

#if defined(SW_WIDE)
// The eight pixels' factors as 16-bit lanes (SW_MOD_PIXEL), else the
// constant ones.
template <int Mod>
SW_KERNEL inline Sw8Rgb sw_factors8(const SwI8 f[3], const Sw8Rgb& constant) {
  if (Mod != SW_MOD_PIXEL) return constant;
  return Sw8Rgb{i8_clamp31(f[0]), i8_clamp31(f[1]), i8_clamp31(f[2])};
}
#endif

// A row that may write its own texels: each texel is read after the
// previous pixel's write, as the one-pixel rule reads it.
template <int Depth, bool Plain, int Mod, bool Persp>
SW_KERNEL bool sw_span_in_order(const SwTexSpan* sp, const SwSpanLanes& L, const SwTexRow* tr, const SwRule& rule) {
  uint16_t* row = sp->row;
  const int x0 = sp->x0, x1 = sp->x1;
  const SwF8 eight = f8_set1(8.0f);
  SwF8 ramp = f8_ramp(x0 - sp->left);
  bool wrote = false;
  for (int x = x0; x < x1; x += 8, ramp = f8_add(ramp, eight)) {
    SwPx8 px;
    sw_span_px8<Mod, Persp>(L, ramp, &px);
    alignas(32) int32_t u[8], v[8], f[3][8];
    i8_store(u, px.u);
    i8_store(v, px.v);
    if (Mod == SW_MOD_PIXEL)
      for (int k = 0; k < 3; ++k) i8_store(f[k], px.f[k]);
    const int n = x1 - x < 8 ? x1 - x : 8;
    for (int i = 0; i < n; ++i) {
      const uint16_t texel = sw_texel_at<Depth>(tr->tex, u[i], v[i]);
      if (Mod == SW_MOD_PIXEL)
        wrote |= sw_tex_put<Plain, Mod>(row + x + i, texel, sw_clamp31(f[0][i]), sw_clamp31(f[1][i]),
                                        sw_clamp31(f[2][i]), rule);
      else
        wrote |= sw_tex_put<Plain, Mod>(row + x + i, texel, tr->fr, tr->fg, tr->fb, rule);
    }
  }
  return wrote;
}

#if defined(SW_WIDE)
#define SW_STEP SW_KERNEL __attribute__((always_inline)) inline

// One step of a row: the values of up to eight pixels at span positions
// ramp .. ramp + 7, their texels, their writes. Returns the lanes stored.
template <int Depth, bool Plain, int Mod, bool Persp>
SW_STEP __m128i sw_span_step(uint16_t* p, int n, const uint16_t* end, const SwSpanLanes& L, const SwTexLanes& tex,
                             SwF8 ramp, const Sw8Rgb& constant, const SwRule& rule) {
  SwPx8 px;
  sw_span_px8<Mod, Persp>(L, ramp, &px);
  const __m128i texel = sw_fetch8<Depth>(tex, px.u, px.v);
  Sw8Row r;
  sw8_row(&r, p, n, end);
  return sw8_tex_step<Plain, Mod>(&r, texel, sw_factors8<Mod>(px.f, constant), rule);
}

template <int Depth, bool Plain, int Mod>
SW_STEP __m128i sw_array_step(uint16_t* p, int n, const uint16_t* end, const int32_t* iu, const int32_t* iv,
                              const int32_t* const* f, const SwTexLanes& tex, const Sw8Rgb& constant,
                              const SwRule& rule) {
  SwI8 fi[3];
  if (Mod == SW_MOD_PIXEL)
    for (int k = 0; k < 3; ++k) fi[k] = i8_load(f[k]);
  const __m128i texel = sw_fetch8<Depth>(tex, i8_load(iu), i8_load(iv));
  Sw8Row r;
  sw8_row(&r, p, n, end);
  return sw8_tex_step<Plain, Mod>(&r, texel, sw_factors8<Mod>(fi, constant), rule);
}

inline Sw8Rgb sw_constant_factors(const SwTexRow* tr) {
  return Sw8Rgb{_mm_set1_epi16((short)tr->fr), _mm_set1_epi16((short)tr->fg), _mm_set1_epi16((short)tr->fb)};
}
#endif

// A batch of unfiltered rows (SwTexSpanFn).
template <int Depth, bool Plain, int Mod, bool Persp>
SW_KERNEL void sw_span_rows(SwTexSpan* spans, int n, const SwTexRow* tr) {
  const SwRule rule = sw_rule_now();
#if defined(SW_WIDE)
  const Sw8Rgb constant = sw_constant_factors(tr);
  const uint16_t* end = tr->end;
  SwTexLanes tex;
  sw_tex_lanes(tr->tex, &tex);
  const SwF8 eight = f8_set1(8.0f);
#endif
  for (int k = 0; k < n; ++k) {
    SwTexSpan* sp = &spans[k];
    SwSpanLanes L;
    sw_span_lanes<Mod, Persp>(sp, &L);
#if defined(SW_WIDE)
    if (sp->apart) {
      uint16_t* row = sp->row;
      const int x1 = sp->x1;
      // Whole numbers below 2^24 step exactly: the ramp is (float)(x - left).
      SwF8 ramp = f8_ramp(sp->x0 - sp->left);
      __m128i wrote = _mm_setzero_si128();
      int x = sp->x0;
      for (; x + 8 <= x1; x += 8, ramp = f8_add(ramp, eight))
        wrote =
            _mm_or_si128(wrote, sw_span_step<Depth, Plain, Mod, Persp>(row + x, 8, end, L, tex, ramp, constant, rule));
      if (x < x1)
        wrote = _mm_or_si128(
            wrote, sw_span_step<Depth, Plain, Mod, Persp>(row + x, x1 - x, end, L, tex, ramp, constant, rule));
      sp->wrote = _mm_movemask_epi8(wrote) != 0;
      continue;
    }
#endif
    sp->wrote = sw_span_in_order<Depth, Plain, Mod, Persp>(sp, L, tr, rule);
  }
}

// n texels from coordinate arrays (SwTexWriteFn).
template <int Depth, bool Plain, int Mod>
SW_KERNEL bool sw_array_row(uint16_t* p, int n, const int32_t* iu, const int32_t* iv, const SwTexRow* row) {
  const SwRule rule = sw_rule_now();
#if defined(SW_WIDE)
  if (row->apart) {
    const Sw8Rgb constant = sw_constant_factors(row);
    const uint16_t* end = row->end;
    SwTexLanes tex;
    sw_tex_lanes(row->tex, &tex);
    const int32_t* f[3] = {};
    if (Mod == SW_MOD_PIXEL)
      for (int k = 0; k < 3; ++k) f[k] = row->f[k];
    __m128i wrote = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
      const int32_t* fi[3] = {f[0] + i, f[1] + i, f[2] + i};
      wrote = _mm_or_si128(wrote,
                           sw_array_step<Depth, Plain, Mod>(p + i, 8, end, iu + i, iv + i, fi, tex, constant, rule));
    }
    if (i < n) {
      const int32_t* fi[3] = {f[0] + i, f[1] + i, f[2] + i};
      wrote = _mm_or_si128(wrote,
                           sw_array_step<Depth, Plain, Mod>(p + i, n - i, end, iu + i, iv + i, fi, tex, constant, rule));
    }
    return _mm_movemask_epi8(wrote) != 0;
  }
#endif
  bool wrote = false;
  for (int i = 0; i < n; ++i) {
    const uint16_t texel = sw_texel_at<Depth>(row->tex, iu[i], iv[i]);
    if (Mod == SW_MOD_PIXEL)
      wrote |= sw_tex_put<Plain, Mod>(p + i, texel, sw_clamp31(row->f[0][i]), sw_clamp31(row->f[1][i]),
                                      sw_clamp31(row->f[2][i]), rule);
    else
      wrote |= sw_tex_put<Plain, Mod>(p + i, texel, row->fr, row->fg, row->fb, rule);
  }
  return wrote;
}

template <int Depth, bool Plain, int Mod>
constexpr void sw_kernels_fill(SwTexKernels* k) {
  k->span[Depth][Plain][Mod][0] = sw_span_rows<Depth, Plain, Mod, false>;
  k->span[Depth][Plain][Mod][1] = sw_span_rows<Depth, Plain, Mod, true>;
  k->array[Depth][Plain][Mod] = sw_array_row<Depth, Plain, Mod>;
}

template <int Depth, bool Plain>
constexpr void sw_kernels_fill_mods(SwTexKernels* k) {
  sw_kernels_fill<Depth, Plain, SW_MOD_NONE>(k);
  sw_kernels_fill<Depth, Plain, SW_MOD_CONST>(k);
  sw_kernels_fill<Depth, Plain, SW_MOD_PIXEL>(k);
}

template <int Depth>
constexpr void sw_kernels_fill_depth(SwTexKernels* k) {
  sw_kernels_fill_mods<Depth, false>(k);
  sw_kernels_fill_mods<Depth, true>(k);
}

constexpr SwTexKernels sw_tex_kernels_make() {
  SwTexKernels k{};
  sw_kernels_fill_depth<SW_TEX_4BIT>(&k);
  sw_kernels_fill_depth<SW_TEX_8BIT>(&k);
  sw_kernels_fill_depth<SW_TEX_DIRECT>(&k);
  return k;
}

}  // namespace

#endif
