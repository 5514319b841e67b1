/* The unfiltered textured row kernels of the software rasterizer, written
 * once over eight-lane vectors that the including file supplies:
 * sw_rows_sse2.cpp with SSE2 (the x86-64 baseline; texels fetched one by
 * one) and sw_rows_avx2.cpp with AVX2 (texels gathered eight at a time).
 * A kernel draws a batch of rows; on each it interpolates the attributes,
 * fetches the texels eight at a time and writes them under the textured
 * write rule SW_W at a time (eight for SSE2, sixteen for AVX2), in one pass.
 * The filtered rows, whose texels sw_texel.cpp fetches, take the same write
 * pass (sw_texels_row).
 *
 * Invariants:
 * 1. Every lane computes the one-pixel rule's own single-precision
 *    expression, in its order: s = (x - left) / den, then a + s (b - a),
 *    then the product over the weight. Nothing is stepped or shared unless
 *    it is provably equal: the ramp (whole numbers below 2^24 add exactly).
 * 2. A row whose writes may change the texels it reads (not apart) is drawn
 *    one pixel at a time, each texel read after the previous pixel's write.
 * 3. No load or store passes the target's end: a step with room loads and
 *    stores whole (the lanes past its pixels written back as they were read),
 *    at the very end it goes through a buffer of eight.
 * 4. Rows are drawn in the batch's order; each row's wrote flag says whether
 *    it stored a word (its dirty mark is the caller's).
 *
 * The including file defines, before including this one:
 *   SW_KERNEL      the target attribute of its kernels (empty for SSE2)
 *   SwF8, SwI8     eight floats, eight int32 values, with
 *                  f8_set1, f8_ramp (i .. i + 7), f8_add, f8_mul, f8_div,
 *                  f8_above (lanes above a value), f8_select, i8_trunc,
 *                  i8_load, i8_store, i8_clamp31 (to eight 16-bit lanes)
 *   SwTexLanes     what the fetch needs of a texture, built once a batch by
 *                  sw_tex_lanes (locals the row's stores cannot alias)
 *   sw_fetch8<Depth>(lanes, u, v)  eight texels as 16-bit lanes
 * and, for the writes, the 16-bit lanes of sw_colour_rows.h (included first)
 * with w_halves (SW_W / 8 eight-lane registers as one), w_cmpeq, w_mullo,
 * w_ones, w_first (lanes below n) and w_any (a lane set); it gets
 * sw_tex_kernels_make(), the table of its kernels. Everything here
 * has internal linkage, so the two files' copies never merge. A C++ header
 * of those two files only. */
#ifndef PSX_SW_TEXEL_ROWS_H
#define PSX_SW_TEXEL_ROWS_H

#include "runtime/gpu/sw_raster.h"

/* The kernels of one instruction set, indexed by depth, plain writes,
 * modulation kind (and perspective); the write pass of texels already
 * fetched (the filtered rows') is the same at every depth. */
typedef struct SwTexKernels {
  SwTexSpanFn span[3][2][3][2];
  SwTexWriteFn array[3][2][3];
  SwTexelsWriteFn texels[2][3];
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
    for (int i = 0; i < n; ++i)
      wrote |= sw_tex_put_px<Plain, Mod>(row + x + i, sw_texel_at<Depth>(tr->tex, u[i], v[i]), f, i, tr, rule);
  }
  return wrote;
}

#if defined(SW_WIDE)
#define SW_STEP SW_KERNEL __attribute__((always_inline)) inline

// min(31, (channel x factor) >> 4) per channel (factors 0..31).
SW_STEP SwW w_modulate(const SwRgbW& t, const SwRgbW& f) {
  const SwW c31 = w_set1(31);
  return w_join(SwRgbW{w_min(w_srli<4>(w_mullo(t.r, f.r)), c31), w_min(w_srli<4>(w_mullo(t.g, f.g)), c31),
                       w_min(w_srli<4>(w_mullo(t.b, f.b)), c31)});
}

// The words of a step: all SW_W of them (Full), or the first n: loaded and
// stored whole where the target has room (the lanes past n written back as
// they were read), else eight lanes at a time (through a buffer at the
// target's end: never past it); lanes past n read as 0 there.
struct SwStepWords {
  bool whole;
  Sw8Row rows[SW_W / 8];
};

template <bool Full>
SW_STEP SwW w_step_load(uint16_t* p, int n, const uint16_t* end, SwStepWords* s) {
  s->whole = Full || end - p >= SW_W;
  if (s->whole) return w_load(p);
  __m128i h[SW_W / 8];
  for (int k = 0; k < SW_W / 8; ++k) {
    h[k] = _mm_setzero_si128();
    s->rows[k].n = 0;
    if (n > 8 * k) {
      sw8_row(&s->rows[k], p + 8 * k, n - 8 * k, end);
      h[k] = sw8_load(&s->rows[k]);
    }
  }
  return w_halves(h);
}

template <bool Full>
SW_STEP void w_step_store(uint16_t* p, int n, SwW w, SwW back, SwStepWords* s) {
  if (Full) {
    w_store(p, w);
  } else if (s->whole) {
    w_store(p, w_select(w_first(n), w, back));
  } else {
    for (int k = 0; k < SW_W / 8; ++k)
      if (s->rows[k].n > 0) sw8_store(&s->rows[k], w_half(w, k), w_half(back, k));
  }
}

// The textured write rule for a step of SW_W pixels (Full) or its first n:
// texels of 0 are transparent, the mask check keeps marked words, texels with
// bit 15 blend. Returns the lanes that stored a word.
template <bool Plain, int Mod, bool Full>
SW_STEP SwW w_tex_write(uint16_t* p, int n, const uint16_t* end, SwW texel, const SwRgbW& f, const SwRule& rule,
                        SwW set) {
  SwStepWords words;
  const SwW back = w_step_load<Full>(p, n, end, &words);
  SwW skip = w_cmpeq(texel, w_zero());
  if (!Plain && rule.check) skip = w_or(skip, w_srai<15>(back));
  const SwW drawn = w_andnot(skip, Full ? w_ones() : w_first(n));
  // Nothing to draw (transparent, or masked: common over earlier drawing).
  if (!w_any(drawn)) return drawn;
  SwW c = Mod == SW_MOD_NONE ? w_and(texel, w_set1(0x7FFF)) : w_modulate(w_split(texel), f);
  if (!Plain && rule.blend) c = w_select(w_srai<15>(texel), w_blend(back, w_split(c), rule.mode), c);
  w_step_store<Full>(p, n, w_select(skip, back, w_or(c, set)), back, &words);
  return drawn;
}

// What the writes of a batch or a row share: the write rule and its mask
// set as lanes, the constant factors, the target's end, the texture.
struct SwRowLanes {
  SwRule rule;
  SwW set;
  SwRgbW constant;
  const uint16_t* end;
  SwTexLanes tex;
};

SW_STEP void sw_row_lanes(const SwTexRow* tr, const SwRule& rule, SwRowLanes* o) {
  o->rule = rule;
  o->set = w_set1(o->rule.set);
  o->constant = SwRgbW{w_set1((uint16_t)tr->fr), w_set1((uint16_t)tr->fg), w_set1((uint16_t)tr->fb)};
  o->end = tr->end;
  sw_tex_lanes(tr->tex, &o->tex);
}

// A step's pixels as SW_W / 8 groups of eight: their texels and, for
// SW_MOD_PIXEL, their factors clamped to 0..31; the groups past a short
// step's pixels stay 0.
struct SwStepLanes {
  __m128i texel[SW_W / 8] = {};
  __m128i f[3][SW_W / 8] = {};
};

// The writes of a step of SW_W pixels (Full) or its first n.
template <bool Plain, int Mod, bool Full>
SW_STEP SwW sw_step_write(uint16_t* p, int n, const SwStepLanes& s, const SwRowLanes& R) {
  const SwRgbW f = Mod == SW_MOD_PIXEL ? SwRgbW{w_halves(s.f[0]), w_halves(s.f[1]), w_halves(s.f[2])} : R.constant;
  return w_tex_write<Plain, Mod, Full>(p, n, R.end, w_halves(s.texel), f, R.rule, R.set);
}

// One step of a row: the values of SW_W pixels (or the first n) from span
// position ramp on, eight at a time, their texels, their writes.
template <int Depth, bool Plain, int Mod, bool Persp, bool Full>
SW_STEP SwW sw_span_step(uint16_t* p, int n, const SwSpanLanes& L, SwF8 ramp, const SwRowLanes& R) {
  SwStepLanes s;
  for (int k = 0; k < SW_W / 8; ++k) {
    if (!Full && n <= 8 * k) continue;
    SwPx8 px;
    sw_span_px8<Mod, Persp>(L, k ? f8_add(ramp, f8_set1(8.0f * (float)k)) : ramp, &px);
    s.texel[k] = sw_fetch8<Depth>(R.tex, px.u, px.v);
    if (Mod == SW_MOD_PIXEL)
      for (int c = 0; c < 3; ++c) s.f[c][k] = i8_clamp31(px.f[c]);
  }
  return sw_step_write<Plain, Mod, Full>(p, n, s, R);
}
#endif

// Where an array row's pixels take their values from: texel coordinates
// (fetched), or the texels themselves (Given); the factors of SW_MOD_PIXEL.
struct SwRowArrays {
  const int32_t* iu;
  const int32_t* iv;
  const uint16_t* tx;
  const int32_t (*f)[SW_CHUNK];
};

#if defined(SW_WIDE)
// One step of an array row: pixels i .. i + SW_W - 1 (Full) or the first n
// of them.
template <int Depth, bool Plain, int Mod, bool Given, bool Full>
SW_STEP SwW sw_array_step(uint16_t* p, int n, const SwRowArrays& a, int i, const SwRowLanes& R) {
  SwStepLanes s;
  for (int k = 0; k < SW_W / 8; ++k) {
    if (!Full && n <= 8 * k) continue;
    const int j = i + 8 * k;
    s.texel[k] = Given ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.tx + j))
                       : sw_fetch8<Depth>(R.tex, i8_load(a.iu + j), i8_load(a.iv + j));
    if (Mod == SW_MOD_PIXEL)
      for (int c = 0; c < 3; ++c) s.f[c][k] = i8_clamp31(i8_load(a.f[c] + j));
  }
  return sw_step_write<Plain, Mod, Full>(p, n, s, R);
}
#endif

// A batch of unfiltered rows (SwTexSpanFn).
template <int Depth, bool Plain, int Mod, bool Persp>
SW_KERNEL void sw_span_rows(SwTexSpan* spans, int n, const SwTexRow* tr) {
  const SwRule rule = sw_rule_now();
#if defined(SW_WIDE)
  SwRowLanes R;
  sw_row_lanes(tr, rule, &R);
  const SwF8 step = f8_set1((float)SW_W);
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
      SwW wrote = w_zero();
      int x = sp->x0;
      for (; x + SW_W <= x1; x += SW_W, ramp = f8_add(ramp, step))
        wrote = w_or(wrote, sw_span_step<Depth, Plain, Mod, Persp, true>(row + x, SW_W, L, ramp, R));
      if (x < x1) wrote = w_or(wrote, sw_span_step<Depth, Plain, Mod, Persp, false>(row + x, x1 - x, L, ramp, R));
      sp->wrote = w_any(wrote);
      continue;
    }
#endif
    sp->wrote = sw_span_in_order<Depth, Plain, Mod, Persp>(sp, L, tr, rule);
  }
}

// n pixels of an array row: SW_W a step where its reads lie apart from its
// writes (or its texels are given), else one at a time between them.
template <int Depth, bool Plain, int Mod, bool Given>
SW_KERNEL __attribute__((always_inline)) inline bool sw_array_write(uint16_t* p, int n, const SwRowArrays& a,
                                                                    const SwTexRow* row) {
  const SwRule rule = sw_rule_now();
#if defined(SW_WIDE)
  if (Given || row->apart) {
    SwRowLanes R;
    sw_row_lanes(row, rule, &R);
    SwW wrote = w_zero();
    int i = 0;
    for (; i + SW_W <= n; i += SW_W)
      wrote = w_or(wrote, sw_array_step<Depth, Plain, Mod, Given, true>(p + i, SW_W, a, i, R));
    if (i < n) wrote = w_or(wrote, sw_array_step<Depth, Plain, Mod, Given, false>(p + i, n - i, a, i, R));
    return w_any(wrote);
  }
#endif
  bool wrote = false;
  for (int i = 0; i < n; ++i) {
    const uint16_t texel = Given ? a.tx[i] : sw_texel_at<Depth>(row->tex, a.iu[i], a.iv[i]);
    wrote |= sw_tex_put_px<Plain, Mod>(p + i, texel, a.f, i, row, rule);
  }
  return wrote;
}

// n texels from coordinate arrays (SwTexWriteFn).
template <int Depth, bool Plain, int Mod>
SW_KERNEL bool sw_array_row(uint16_t* p, int n, const int32_t* iu, const int32_t* iv, const SwTexRow* row) {
  return sw_array_write<Depth, Plain, Mod, false>(p, n, SwRowArrays{iu, iv, nullptr, row->f}, row);
}

// n texels already fetched (SwTexelsWriteFn).
template <bool Plain, int Mod>
SW_KERNEL bool sw_texels_row(uint16_t* p, int n, const uint16_t* tx, const SwTexRow* row) {
  return sw_array_write<SW_TEX_DIRECT, Plain, Mod, true>(p, n, SwRowArrays{nullptr, nullptr, tx, row->f}, row);
}

constexpr SwTexKernels sw_tex_kernels_make() {
  SwTexKernels k{};
  sw_each_tex_kind([&k]<int Depth, bool Plain, int Mod>() {
    k.span[Depth][Plain][Mod][0] = sw_span_rows<Depth, Plain, Mod, false>;
    k.span[Depth][Plain][Mod][1] = sw_span_rows<Depth, Plain, Mod, true>;
    k.array[Depth][Plain][Mod] = sw_array_row<Depth, Plain, Mod>;
    k.texels[Plain][Mod] = sw_texels_row<Plain, Mod>;  // the same at every depth
  });
  return k;
}

}  // namespace

#endif
