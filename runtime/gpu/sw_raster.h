/* Internals shared by the software rasterizer's drawing files: the
 * per-triangle state, texel fetch and the textured write rule, the bilinear
 * filter's coordinate limits, and the mapping of VRAM positions into the
 * hi-res copy and the current native-wide surface.
 *
 * Interpolation is single-precision float and its truncations are part of
 * the result: these files are built without contraction (-ffp-contract=off)
 * and never with -ffast-math. A C++ header of the rasterizer's own files.
 * Emulation thread only. */
#ifndef PSX_SW_RASTER_H
#define PSX_SW_RASTER_H

#include <stdint.h>

#include "runtime/gpu/sw_renderer.h"
#include "runtime/gpu/sw_wide.h"
#include "runtime/gpu/ws_nw_draw.h" /* the backdrop stretch settings */

/* ---- Per-triangle state: set just before a triangle, cleared by its draw ---- */
extern int32_t g_precise_valid;
extern int32_t g_precise_x16[3], g_precise_y16[3]; /* 16.16, drawing offset applied */
extern int32_t g_perspective_valid;
extern float g_perspective_q[3];
extern int32_t g_perspective_triangles;

/* Bilinear filter limits of the current primitive: u_min, v_min, u_max, v_max. */
extern int32_t g_uv_lim[4];

/* ---- Texture source of one primitive ---- */

enum { SW_TEX_4BIT = 0, SW_TEX_8BIT = 1, SW_TEX_DIRECT = 2 };

typedef struct SwTexture {
  const uint16_t* rows;     /* VRAM row 0 or 256: the page's first row */
  int32_t page_x;           /* VRAM column of the page */
  int32_t depth;            /* SW_TEX_* */
  const uint16_t* clut_row; /* palette row */
  int32_t clut_x;
  int32_t page_y, clut_y;           /* VRAM rows of the page and the palette */
  int32_t and_u, or_u, and_v, or_v; /* texture window as a mask and a fill */
  int32_t window;                   /* a window mask is set */
} SwTexture;

/* Page, palette and window of a primitive from the current drawing state. */
void sw_texture_setup(SwTexture* t, int tpage, int clut_x, int clut_y);

/* One texel of a known depth; u and v are taken modulo 256. Keeps bit 15;
 * 0x0000 is transparent. */
template <int Depth>
static inline uint16_t sw_texel_at(const SwTexture* t, int u, int v) {
  // The window masks include the 8-bit wrap; a page's rows never pass row 511.
  u = (u & t->and_u) | t->or_u;
  v = (v & t->and_v) | t->or_v;
  const uint16_t* row = t->rows + (v << 10);
  if (Depth == SW_TEX_4BIT) {
    // 64 columns from a multiple of 64: never past column 1023.
    const unsigned idx = (row[t->page_x + (u >> 2)] >> ((u & 3) << 2)) & 15;
    return t->clut_row[(t->clut_x + (int)idx) & 1023];
  }
  if (Depth == SW_TEX_8BIT) {
    const unsigned idx = (row[(t->page_x + (u >> 1)) & 1023] >> ((u & 1) << 3)) & 255;
    return t->clut_row[(t->clut_x + (int)idx) & 1023];
  }
  return row[(t->page_x + u) & 1023];
}

/* The texel at a word index (from the page's first row) and a bit shift
 * within that word, as sw_texel_address4 gives them. */
template <int Depth>
static inline uint16_t sw_texel_from(const SwTexture* t, int32_t idx, int32_t sh) {
  if (Depth == SW_TEX_DIRECT) return t->rows[idx];
  return t->clut_row[(t->clut_x + (int)((t->rows[idx] >> sh) & (Depth == SW_TEX_4BIT ? 15 : 255))) & 1023];
}

#if defined(SW_WIDE)
/* Word index and shift of the texels at (u, v) for four pixels (any values:
 * taken modulo 256 through the window), as sw_texel_at reads them. */
template <int Depth>
static inline void sw_texel_address4(const SwTexture* t, __m128i u, __m128i v, int32_t* idx, int32_t* sh) {
  u = _mm_or_si128(_mm_and_si128(u, _mm_set1_epi32(t->and_u)), _mm_set1_epi32(t->or_u));
  v = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi32(t->and_v)), _mm_set1_epi32(t->or_v));
  const __m128i page_x = _mm_set1_epi32(t->page_x), wrap = _mm_set1_epi32(1023);
  __m128i col, shift;
  if (Depth == SW_TEX_4BIT) {
    col = _mm_add_epi32(page_x, _mm_srli_epi32(u, 2));
    shift = _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(3)), 2);
  } else if (Depth == SW_TEX_8BIT) {
    col = _mm_and_si128(_mm_add_epi32(page_x, _mm_srli_epi32(u, 1)), wrap);
    shift = _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(1)), 3);
  } else {
    col = _mm_and_si128(_mm_add_epi32(page_x, u), wrap);
    shift = _mm_setzero_si128();
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(idx), _mm_add_epi32(_mm_slli_epi32(v, 10), col));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sh), shift);
}
#endif

static inline uint16_t sw_texel(const SwTexture* t, int u, int v) {
  if (t->depth == SW_TEX_4BIT) return sw_texel_at<SW_TEX_4BIT>(t, u, v);
  if (t->depth == SW_TEX_8BIT) return sw_texel_at<SW_TEX_8BIT>(t, u, v);
  return sw_texel_at<SW_TEX_DIRECT>(t, u, v);
}

/* The bilinear fetch at texel coordinates (fu, fv), already offset by the
 * caller's half-texel term. */
uint16_t sw_texel_bilinear(const SwTexture* t, float fu, float fv);

/* The same two fetches for a texture page attribute and palette position. */
uint16_t texel_fetch(int u, int v, int tpage, int clut_x, int clut_y);
uint16_t texel_fetch_bilinear(float fu, float fv, int tpage, int clut_x, int clut_y);

/* Half-texel term of the bilinear filter for a target of scale s. */
static inline float sw_filter_offset(int scale) { return 0.5f / (float)scale - 0.015625f; }

/* Filter limits of a primitive (stored in g_uv_lim). */
void sw_tri_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3]);
void sw_uv_limits_set(int u_min, int v_min, int u_max, int v_max);

/* Per-channel modulation min(31, (channel x factor) >> 4) as a table,
 * indexed [factor][channel]. */
typedef struct SwModTable {
  uint8_t v[32][32];
} SwModTable;
extern const SwModTable sw_mod_table;

static inline uint16_t sw_modulate(uint16_t texel, int fr, int fg, int fb) {
  return (uint16_t)(sw_mod_table.v[fr][texel & 31] | (sw_mod_table.v[fg][(texel >> 5) & 31] << 5) |
                    (sw_mod_table.v[fb][(texel >> 10) & 31] << 10));
}

/* Semi-transparent blend of a texel's colour over the target word. */
static inline uint16_t blend_pixels(uint16_t back, uint16_t front, int mode) { return sw_blend(back, front, mode); }

/* The textured write rule for one pixel. Returns 1 when a word was stored. */
static inline int put_textured(const RasterTarget* t, int x, int y, uint16_t texel, int mod_r, int mod_g, int mod_b,
                               int raw) {
  if ((unsigned)x >= (unsigned)t->width || (unsigned)y >= (unsigned)t->height) return 0;
  if (x < t->clip_x1 || x > t->clip_x2 || y < t->clip_y1 || y > t->clip_y2 || texel == 0) return 0;
  uint16_t* p = t->pixels + (intptr_t)y * t->width + x;
  if (g_mask_check_bit && (*p & 0x8000)) return 0;
  uint16_t c = raw ? (uint16_t)(texel & 0x7FFF) : sw_modulate(texel, mod_r, mod_g, mod_b);
  if ((texel & 0x8000) && g_semi_trans_enabled) c = blend_pixels(*p, c, g_semi_trans_mode);
  if (g_mask_set_bit) c |= 0x8000;
  *p = c;
  if (t->pixels == g_vram) gpu_vram_dirty_mark_row(y);
  return 1;
}

/* ---- Row writers shared by the textured workers ---- */

/* Pixels of a row are handled in chunks whose per-pixel values are computed
 * first (a multiple of 8, the width of the vector steps). */
enum { SW_CHUNK = 64 };

static inline int sw_clamp31(int v) { return v < 0 ? 0 : (v > 31 ? 31 : v); }

/* Neither blending nor the mask check: a write is a plain store. */
static inline bool sw_plain_writes(void) { return !g_semi_trans_enabled && !g_mask_check_bit; }

/* One past the last word of a target. */
static inline const uint16_t* sw_target_end(const RasterTarget* t) {
  return t->pixels + (intptr_t)t->width * t->height;
}

/* The pixel rule (mask check, blending, mask set) for n already clipped
 * pixels of one colour from p on; end is one past the target's last word. */
void sw_rule_row(uint16_t* p, int n, uint16_t colour, const uint16_t* end);

/* n copies of word from p on. */
void sw_fill_row(uint16_t* p, int n, uint16_t word);

/* The write rule of the drawing state. */
static inline SwRule sw_rule_now(void) {
  return SwRule{g_mask_check_bit != 0, g_semi_trans_enabled != 0, g_semi_trans_mode & 3,
                (uint16_t)(g_mask_set_bit ? 0x8000 : 0)};
}

/* Modulation of a textured row: none (raw, or neutral factors), constant
 * factors, or factors per pixel. */
enum { SW_MOD_NONE = 0, SW_MOD_CONST = 1, SW_MOD_PIXEL = 2 };

static inline int sw_mod_kind(int mr, int mg, int mb) {
  return (mr == 16 && mg == 16 && mb == 16) ? SW_MOD_NONE : SW_MOD_CONST;
}

/* The textured write rule for one pixel already clipped, for a write rule
 * known to be plain (neither blending nor the mask check) or not. */
template <bool Plain, int Mod>
static inline bool sw_tex_put(uint16_t* p, uint16_t texel, int fr, int fg, int fb, const SwRule& rule) {
  if (texel == 0) return false;
  if (!Plain && rule.check && (*p & 0x8000)) return false;
  uint16_t c;
  if (Mod == SW_MOD_NONE)
    c = texel & 0x7FFF;
  else
    c = sw_modulate(texel, fr, fg, fb);
  if (!Plain && rule.blend && (texel & 0x8000)) c = blend_pixels(*p, c, rule.mode);
  *p = c | rule.set;
  return true;
}

/* Calls f.template operator()<Depth, Plain, Mod>() for every texture depth,
 * plain writes or not, and modulation kind: what fills a table of the
 * textured writers. */
template <int Depth, bool Plain, class F>
constexpr void sw_each_mod_kind(F& f) {
  f.template operator()<Depth, Plain, SW_MOD_NONE>();
  f.template operator()<Depth, Plain, SW_MOD_CONST>();
  f.template operator()<Depth, Plain, SW_MOD_PIXEL>();
}
template <class F>
constexpr void sw_each_tex_kind(F&& f) {
  sw_each_mod_kind<SW_TEX_4BIT, false>(f);
  sw_each_mod_kind<SW_TEX_4BIT, true>(f);
  sw_each_mod_kind<SW_TEX_8BIT, false>(f);
  sw_each_mod_kind<SW_TEX_8BIT, true>(f);
  sw_each_mod_kind<SW_TEX_DIRECT, false>(f);
  sw_each_mod_kind<SW_TEX_DIRECT, true>(f);
}

/* What a textured row writes with: the texture, the constant modulation
 * factors, per-pixel factors for SW_MOD_PIXEL rows given as arrays (one per
 * channel, each value clamped to 0..31 by the writer), the end of the target
 * (one past its last word), and whether the row's writes cannot change the
 * texels it reads (sw_texture_reads_apart): then texels are fetched eight
 * pixels ahead of the writes, else one pixel at a time between them. */
typedef struct SwTexRow {
  const SwTexture* tex;
  int fr, fg, fb;
  const int32_t (*f)[SW_CHUNK];
  const uint16_t* end;
  bool apart;
} SwTexRow;

/* The textured write rule for pixel i of a row: with its own factors f[k][i]
 * (SW_MOD_PIXEL, clamped) or the row's constant ones. */
template <bool Plain, int Mod, class Factors>
static inline bool sw_tex_put_px(uint16_t* p, uint16_t texel, const Factors& f, int i, const SwTexRow* row,
                                 const SwRule& rule) {
  if (Mod == SW_MOD_PIXEL)
    return sw_tex_put<Plain, Mod>(p, texel, sw_clamp31(f[0][i]), sw_clamp31(f[1][i]), sw_clamp31(f[2][i]), rule);
  return sw_tex_put<Plain, Mod>(p, texel, row->fr, row->fg, row->fb, rule);
}

/* A row writer: n (at most SW_CHUNK) texels at p from texel coordinates iu,
 * iv (taken modulo 256; both arrays, and the factor arrays of SW_MOD_PIXEL,
 * readable up to n rounded up to a multiple of 8) under the textured write
 * rule, the row already clipped. Returns true when a word was stored. */
typedef bool (*SwTexWriteFn)(uint16_t* p, int n, const int32_t* iu, const int32_t* iv, const SwTexRow* row);

/* The writer for a texture, plain stores or not, and a modulation kind. */
SwTexWriteFn sw_pick_tex_write(const SwTexture* tex, bool plain, int mod);

/* The same with the bilinear filter: fu, fv are the sample positions with
 * the half-texel term already added (readable up to n rounded up to 4; the
 * factor arrays, as above, up to n rounded up to 8). */
typedef bool (*SwFilteredWriteFn)(uint16_t* p, int n, const float* fu, const float* fv, const SwTexRow* row);
SwFilteredWriteFn sw_pick_filtered_write(int depth, bool plain, int mod);

/* The write pass of a row whose n texels were all fetched before it (tx
 * readable up to n rounded up to 8, its lanes past n 0; row->apart is not
 * read): the kernel of the widest instruction set, as for the writers above. */
typedef bool (*SwTexelsWriteFn)(uint16_t* p, int n, const uint16_t* tx, const SwTexRow* row);
SwTexelsWriteFn sw_pick_texels_write(const SwTexture* tex, bool plain, int mod);

/* The attributes interpolated across a textured triangle: texture
 * coordinates, the per-pixel factors' channels (SW_MOD_PIXEL), and for
 * perspective rows the weight and the products of the coordinates and it. */
enum { SW_A_U, SW_A_V, SW_A_R, SW_A_G, SW_A_B, SW_A_Q, SW_A_UQ, SW_A_VQ, SW_ATTRS };

/* An unfiltered textured row of a batch: each attribute at its unclipped
 * ends, where it is drawn, whether its writes cannot change the texels it
 * reads (sw_texture_reads_apart), and, set by the kernel, whether it stored
 * a word. */
typedef struct SwTexSpan {
  alignas(16) float l[SW_ATTRS]; /* at the left end */
  alignas(16) float r[SW_ATTRS]; /* at the right end */
  int left;                      /* unclipped left end */
  float den;                     /* right - left */
  uint16_t* row;                 /* the target row's first word */
  int x0, x1;                    /* pixels drawn: [x0, x1) */
  bool apart;
  bool wrote;
} SwTexSpan;

/* Rows drawn by one kernel are handed over in batches of at most this many. */
enum { SW_SPAN_BATCH = 32 };

/* n unfiltered textured rows, in order; on each, pixel x at span position
 * s = (x - left) / den: every attribute a + s (b - a) in single precision;
 * for perspective rows the coordinates are the products over the weight
 * where it exceeds 1e-12, else the affine values; all truncated, the factors
 * clamped to 0..31. Each texel is written under the textured write rule,
 * fetched ahead on rows whose reads lie apart from their writes, else one
 * pixel at a time between them (tr->f and tr->apart are not read). */
typedef void (*SwTexSpanFn)(SwTexSpan* spans, int n, const SwTexRow* tr);
SwTexSpanFn sw_pick_tex_span(const SwTexture* tex, bool plain, int mod, bool persp);

/* The instruction sets the row kernels are built for. The kernels of the
 * widest one the host has are picked; sw_row_isa_set (for tests) picks
 * another and returns the one in effect (AVX2 only where the host has it). */
enum { SW_ISA_SSE2 = 0, SW_ISA_AVX2 = 1 };
int sw_row_isa(void);
int sw_row_isa_set(int isa);

/* A Gouraud row: pixels [x0, x1) of the span whose unclipped ends are left
 * and right, from the 5-bit channels cl at left towards cr at right, under
 * the write rule; end is one past the target's last word. */
void sw_gouraud_row(uint16_t* row, int x0, int x1, int left, int right, const int cl[3], const int cr[3],
                    const SwRule* rule, const uint16_t* end);
/* The same stepped pixel by pixel (eight or sixteen a step), never in runs. */
void sw_gouraud_steps(uint16_t* row, int x0, int x1, int left, int right, const int cl[3], const int cr[3],
                      const SwRule* rule, const uint16_t* end);

/* True when writing columns [x0, x1) of row y of a target cannot change any
 * texel or palette entry the texture reads. */
bool sw_texture_reads_apart(const SwTexture* tex, const RasterTarget* t, int y, int x0, int x1);
/* The same for columns [x0, x1) of rows [y0, y1). */
bool sw_texture_area_apart(const SwTexture* tex, const RasterTarget* t, int y0, int y1, int x0, int x1);

/* start + trunc(j d / den) for j = j0, j0 + 1, ... (den > 0), stepped without
 * dividing: the quotient and remainder of j |d| by den (d may be negative:
 * the sequence falls). The quotient is kept modulo 2^30, which its user
 * (sprite texel coordinates, modulo 256) never reaches. */
typedef struct SwDivStep {
  int start, sign;
  int q, r;
  int step_q, step_r, den;

  void init(int start_value, int d, int denominator, int j0) {
    start = start_value;
    sign = d < 0 ? -1 : 1;
    const int64_t a = d < 0 ? -(int64_t)d : d;
    const int64_t n = (int64_t)j0 * a;
    den = denominator;
    q = (int)((n / den) & 0x3FFFFFFF);
    r = (int)(n % den);
    step_q = (int)((a / den) & 0x3FFFFFFF);
    step_r = (int)(a % den);
  }
  int next() {
    const int v = start + sign * q;
    q += step_q;
    r += step_r;
    if (r >= den) {
      r -= den;
      ++q;
    }
    return v;
  }
} SwDivStep;

/* ---- Positions in the extra targets ---- */

/* round(s x p / 65536) for a 16.16 value, halves away from zero. */
static inline int32_t sw_scale_precise(int32_t p, int s) {
  const int64_t n = (int64_t)s * p;
  return n >= 0 ? (int32_t)((n + 0x8000) >> 16) : -(int32_t)((0x8000 - n) >> 16);
}

/* Width of the native-wide surfaces in VRAM pixels (0 = none). */
extern "C" int sw_wide_width(void);
/* Scale of the native-wide surface (that of the hi-res copy, or 1). */
int sw_wide_scale(void);
/* Column shift of the current surface: g_wide_off - g_wide_cur_base. */
static inline int sw_wide_shift(void) { return g_wide_off - g_wide_cur_base; }
/* 1 when the current primitive is stretched across the native-wide surface. */
int sw_wide_stretch_applies(void);
/* The stretched VRAM x of a backdrop position (before the shift). */
int sw_wide_stretch_x(int x);
/* The 4:3 width inside the surface (may be 0 or negative: no stretch). */
static inline int sw_wide_picture_w(void) { return g_wide_w - 2 * g_wide_off; }

#endif
