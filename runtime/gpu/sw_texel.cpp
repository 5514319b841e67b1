// Texel fetch of the software rasterizer: texture page, palette and window,
// the bilinear filter that stays inside the primitive's texture area, and
// the modulation table of the textured write rule.
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/gpu/sw_raster.h"

// Inclusive texel limits in the order u low, v low, u high, v high. They are shared state that the
// bilinear fetch reads, so they must be set before the primitive's filtered rows are drawn.
int32_t g_uv_lim[4] = {0, 0, 255, 255};

// Rows are factors and columns are channel values. Factor 16 is neutral, since (c * 16) >> 4 is c;
// larger factors brighten and saturate, as 31 * 31 >> 4 is 60 and is stored as 31.
static constexpr SwModTable make_mod_table() {
  SwModTable t{};
  for (int f = 0; f < 32; ++f)
    for (int c = 0; c < 32; ++c) {
      const int m = (c * f) >> 4;
      t.v[f][c] = (uint8_t)(m > 31 ? 31 : m);
    }
  return t;
}
constinit const SwModTable sw_mod_table = make_mod_table();

// Resolves the page and palette into pointers into g_vram, so sw_renderer_init must have run. The
// texture window is read here once: a later sw_set_texture_window does not reach a texture already
// set up.
void sw_texture_setup(SwTexture* t, int tpage, int clut_x, int clut_y) {
  t->rows = g_vram + ((tpage & 16) ? 256 * 1024 : 0);
  t->page_x = (tpage & 15) * 64;
  const int depth = (tpage >> 7) & 3;
  // Depth values 2 and 3 both read direct colour, which also keeps depth a valid index into the
  // kernel tables.
  t->depth = depth >= 2 ? SW_TEX_DIRECT : depth;
  t->clut_row = g_vram + ((clut_y & 511) << 10);
  t->clut_x = clut_x;
  t->page_y = (tpage & 16) ? 256 : 0;
  t->clut_y = clut_y & 511;
  // The window replaces the masked bits of u and v by the offset's bits; with
  // both masks 0 this is the identity, so it is always applied.
  t->and_u = ~(g_tw_mask_x * 8) & 255;
  // With mask 3 and offset 1, and_u is 231 and or_u is 8, so u = 30 becomes 6 and then 14. Offset
  // bits outside the mask are dropped.
  t->or_u = (g_tw_off_x & g_tw_mask_x) * 8;
  t->and_v = ~(g_tw_mask_y * 8) & 255;
  t->or_v = (g_tw_off_y & g_tw_mask_y) * 8;
  t->window = g_tw_mask_x != 0 || g_tw_mask_y != 0;
}

static inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// floor for coordinates well inside the int range.
static inline int floor_int(float f) {
  // The cast rounds towards zero: -0.25 gives 0, which is above the input, so the result is
  // corrected to -1.
  const int i = (int)f;
  return (float)i > f ? i - 1 : i;
}

// Blends the texel under the coordinate with its nearest neighbour on each axis, taking texel
// centres at .5. For fu = 10.25 the base column is 10, the fraction 64, the neighbour column 9 and
// its weight 64 of 256, against 192 for the base.
template <int Depth>
static inline uint16_t bilinear_at(const SwTexture* t, float fu, float fv) {
  const int iu = floor_int(fu), iv = floor_int(fv);
  const int fu8 = (int)((fu - (float)iu) * 256.0f);
  const int fv8 = (int)((fv - (float)iv) * 256.0f);
  int bu = iu & 255, bv = iv & 255;
  int nu = (iu + (fu8 < 128 ? -1 : 1)) & 255;
  int nv = (iv + (fv8 < 128 ? -1 : 1)) & 255;
  // Under a texture window the limits are skipped, because the window remaps u and v after this
  // point and limits taken from the raw coordinates would no longer fit.
  if (!t->window) {
    bu = clamp_int(bu, g_uv_lim[0], g_uv_lim[2]);
    nu = clamp_int(nu, g_uv_lim[0], g_uv_lim[2]);
    bv = clamp_int(bv, g_uv_lim[1], g_uv_lim[3]);
    nv = clamp_int(nv, g_uv_lim[1], g_uv_lim[3]);
  }
  const uint16_t t00 = sw_texel_at<Depth>(t, bu, bv);
  // The base texel alone decides transparency, so filtering does not change the primitive's
  // cut-out shape. It also keeps the division below defined: neighbour weights reach at most 128
  // of 256 per axis, so an opaque base adds at least 128 * 128 to total.
  if (t00 == 0) return 0;
  const uint16_t tx[4] = {t00, sw_texel_at<Depth>(t, nu, bv), sw_texel_at<Depth>(t, bu, nv),
                          sw_texel_at<Depth>(t, nu, nv)};
  const int wu = fu8 < 128 ? 128 - fu8 : fu8 - 128;
  const int wv = fv8 < 128 ? 128 - fv8 : fv8 - 128;
  const int w[4] = {(256 - wu) * (256 - wv), wu * (256 - wv), (256 - wu) * wv, wu * wv};
  int total = 0, r = 0, g = 0, b = 0, semi = 0;
  for (int i = 0; i < 4; ++i) {
    // Transparent texels have no weight (without a branch: texels are noise).
    const int wi = w[i] & -(int)(tx[i] != 0);
    total += wi;
    r += wi * (tx[i] & 31);
    g += wi * ((tx[i] >> 5) & 31);
    b += wi * ((tx[i] >> 10) & 31);
    semi += wi & -(int)(tx[i] >> 15);
  }
  // With every texel opaque the weights sum to 2^16 and the quotient is a
  // shift. Otherwise sums stay below 2^21 and the total at most 2^16, so the
  // single-precision quotient truncates to exactly the integer quotient.
  int32_t q[4];
  if (total == 65536) {
    q[0] = r >> 16;
    q[1] = g >> 16;
    q[2] = b >> 16;
  } else {
#if defined(__SSE2__)
    const __m128 num = _mm_cvtepi32_ps(_mm_setr_epi32(r, g, b, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_cvttps_epi32(_mm_div_ps(num, _mm_set1_ps((float)total))));
#else
    q[0] = r / total;
    q[1] = g / total;
    q[2] = b / total;
#endif
  }
  uint16_t out = (uint16_t)(q[0] | (q[1] << 5) | (q[2] << 10));
  // Bit 15 is set when at least half of the opaque weight comes from texels that carry it; a tie
  // sets it.
  if (2 * semi >= total) out |= 0x8000;
  return out;
}

#if defined(__SSE2__)
// x clamped into [lo, hi] in every lane.
static inline __m128i clamp_epi32(__m128i x, __m128i lo, __m128i hi) {
  // Built from compares and masks because SSE2 has no 32-bit integer minimum or maximum.
  __m128i m = _mm_cmplt_epi32(x, lo);
  x = _mm_or_si128(_mm_and_si128(m, lo), _mm_andnot_si128(m, x));
  m = _mm_cmpgt_epi32(x, hi);
  return _mm_or_si128(_mm_and_si128(m, hi), _mm_andnot_si128(m, x));
}

template <int Depth>
static inline __m128i fetch4(const SwTexture* t, const int32_t* idx, const int32_t* sh) {
  return _mm_setr_epi32(sw_texel_from<Depth>(t, idx[0], sh[0]), sw_texel_from<Depth>(t, idx[1], sh[1]),
                        sw_texel_from<Depth>(t, idx[2], sh[2]), sw_texel_from<Depth>(t, idx[3], sh[3]));
}

// The bilinear fetch of four pixels at once, lane for lane the same as
// bilinear_at: every product and sum is an integer below 2^24, exact in
// single precision, and so is the truncated quotient.
template <int Depth>
static inline __m128i bilinear4(const SwTexture* t, const float* pu, const float* pv) {
  const __m128 fu = _mm_loadu_ps(pu), fv = _mm_loadu_ps(pv);
  const __m128 one = _mm_set1_ps(1.0f);
  __m128i iu = _mm_cvttps_epi32(fu), iv = _mm_cvttps_epi32(fv);
  __m128 fiu = _mm_cvtepi32_ps(iu), fiv = _mm_cvtepi32_ps(iv);
  // A true compare is all ones, which reads as -1 when added as an integer and masks out 1.0 when
  // subtracted as a float; together they do the work of floor_int.
  const __m128 gu = _mm_cmpgt_ps(fiu, fu), gv = _mm_cmpgt_ps(fiv, fv);
  iu = _mm_add_epi32(iu, _mm_castps_si128(gu));  // -1 where truncation rounded up
  iv = _mm_add_epi32(iv, _mm_castps_si128(gv));
  fiu = _mm_sub_ps(fiu, _mm_and_ps(gu, one));
  fiv = _mm_sub_ps(fiv, _mm_and_ps(gv, one));
  const __m128 k256 = _mm_set1_ps(256.0f);
  const __m128i fu8 = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(fu, fiu), k256));
  const __m128i fv8 = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(fv, fiv), k256));
  const __m128i k128 = _mm_set1_epi32(128), k255 = _mm_set1_epi32(255), k1 = _mm_set1_epi32(1), k2 = _mm_set1_epi32(2);
  // Gives -1 where the fraction is below 128 and 1 elsewhere: 1 - 2 or 1 - 0.
  const __m128i du = _mm_sub_epi32(k1, _mm_and_si128(_mm_cmplt_epi32(fu8, k128), k2));
  const __m128i dv = _mm_sub_epi32(k1, _mm_and_si128(_mm_cmplt_epi32(fv8, k128), k2));
  __m128i bu = _mm_and_si128(iu, k255), bv = _mm_and_si128(iv, k255);
  __m128i nu = _mm_and_si128(_mm_add_epi32(iu, du), k255), nv = _mm_and_si128(_mm_add_epi32(iv, dv), k255);
  if (!t->window) {
    const __m128i ulo = _mm_set1_epi32(g_uv_lim[0]), uhi = _mm_set1_epi32(g_uv_lim[2]);
    const __m128i vlo = _mm_set1_epi32(g_uv_lim[1]), vhi = _mm_set1_epi32(g_uv_lim[3]);
    bu = clamp_epi32(bu, ulo, uhi);
    nu = clamp_epi32(nu, ulo, uhi);
    bv = clamp_epi32(bv, vlo, vhi);
    nv = clamp_epi32(nv, vlo, vhi);
  }
  alignas(16) int32_t idx[4][4], sh[4][4];
  sw_texel_address4<Depth>(t, bu, bv, idx[0], sh[0]);
  sw_texel_address4<Depth>(t, nu, bv, idx[1], sh[1]);
  sw_texel_address4<Depth>(t, bu, nv, idx[2], sh[2]);
  sw_texel_address4<Depth>(t, nu, nv, idx[3], sh[3]);

  // |d - 128| per lane.
  auto dist = [&](__m128i d8) {
    // s is 0 or -1 by sign, and xor followed by subtraction negates where it is -1: d = -64
    // becomes 63 and then 64.
    const __m128i d = _mm_sub_epi32(d8, k128), s = _mm_srai_epi32(d, 31);
    return _mm_cvtepi32_ps(_mm_sub_epi32(_mm_xor_si128(d, s), s));
  };
  const __m128 wu = dist(fu8), wv = dist(fv8);
  const __m128 au = _mm_sub_ps(k256, wu), av = _mm_sub_ps(k256, wv);
  const __m128 w[4] = {_mm_mul_ps(au, av), _mm_mul_ps(wu, av), _mm_mul_ps(au, wv), _mm_mul_ps(wu, wv)};
  const __m128i zero = _mm_setzero_si128(), k31 = _mm_set1_epi32(31);
  __m128 r = _mm_setzero_ps(), g = r, b = r, total = r, semi = r;
  __m128i t00_clear = zero;
  for (int k = 0; k < 4; ++k) {
    const __m128i texel = fetch4<Depth>(t, idx[k], sh[k]);
    const __m128i clear = _mm_cmpeq_epi32(texel, zero);
    if (k == 0) t00_clear = clear;
    // Zeroing the weight of a clear texel drops it from every sum below, as the scalar version
    // does.
    const __m128 wk = _mm_andnot_ps(_mm_castsi128_ps(clear), w[k]);
    total = _mm_add_ps(total, wk);
    r = _mm_add_ps(r, _mm_mul_ps(wk, _mm_cvtepi32_ps(_mm_and_si128(texel, k31))));
    g = _mm_add_ps(g, _mm_mul_ps(wk, _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(texel, 5), k31))));
    b = _mm_add_ps(b, _mm_mul_ps(wk, _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(texel, 10), k31))));
    const __m128i s15 = _mm_cmpgt_epi32(texel, _mm_set1_epi32(0x7FFF));
    semi = _mm_add_ps(semi, _mm_and_ps(_mm_castsi128_ps(s15), wk));
  }
  // A lane whose four texels are all clear divides 0 by 0 and converts to a meaningless integer.
  // Its base texel is clear too, so the final mask with t00_clear turns it into 0.
  const __m128i qr = _mm_cvttps_epi32(_mm_div_ps(r, total));
  const __m128i qg = _mm_cvttps_epi32(_mm_div_ps(g, total));
  const __m128i qb = _mm_cvttps_epi32(_mm_div_ps(b, total));
  const __m128i s15 = _mm_castps_si128(_mm_cmpge_ps(_mm_add_ps(semi, semi), total));
  __m128i res = _mm_or_si128(_mm_or_si128(qr, _mm_slli_epi32(qg, 5)), _mm_slli_epi32(qb, 10));
  res = _mm_or_si128(res, _mm_and_si128(s15, _mm_set1_epi32(0x8000)));
  return _mm_andnot_si128(t00_clear, res);
}
#endif

// The depth is chosen once here so that each bilinear_at instance has it as a constant.
// Coordinates need no wrapping by the caller, as the fetch masks them to the page.
uint16_t sw_texel_bilinear(const SwTexture* t, float fu, float fv) {
  if (t->depth == SW_TEX_4BIT) return bilinear_at<SW_TEX_4BIT>(t, fu, fv);
  if (t->depth == SW_TEX_8BIT) return bilinear_at<SW_TEX_8BIT>(t, fu, fv);
  return bilinear_at<SW_TEX_DIRECT>(t, fu, fv);
}

uint16_t texel_fetch(int u, int v, int tpage, int clut_x, int clut_y) {
  SwTexture t;
  sw_texture_setup(&t, tpage, clut_x, clut_y);
  return sw_texel(&t, u & 255, v & 255);
}

// Uses the limits in force at the time of the call, whichever primitive set them.
uint16_t texel_fetch_bilinear(float fu, float fv, int tpage, int clut_x, int clut_y) {
  SwTexture t;
  sw_texture_setup(&t, tpage, clut_x, clut_y);
  return sw_texel_bilinear(&t, fu, fv);
}

// Limits whose two ends differ above bit 7 fall back to the whole page.
static void store_limits(int lo, int hi, int32_t* out_lo, int32_t* out_hi) {
  // Limits 250 and 260 lie in different pages, and masking them would give 250 and 4, an inverted
  // range, so 0 to 255 is used. Limits 256 and 300 share a page and become 0 and 44.
  if ((lo ^ hi) & ~255) {
    *out_lo = 0;
    *out_hi = 255;
  } else {
    *out_lo = lo & 255;
    *out_hi = hi & 255;
  }
}

void sw_uv_limits_set(int u_min, int v_min, int u_max, int v_max) {
  store_limits(u_min, u_max, &g_uv_lim[0], &g_uv_lim[2]);
  store_limits(v_min, v_max, &g_uv_lim[1], &g_uv_lim[3]);
}

// The texel column (or row) just past the far edge is not inside the
// primitive: it is cut off on the side the coordinate grows towards, when the
// coordinate runs along one screen axis only.
static void axis_limits(const int xs[3], const int ys[3], const int c[3], int64_t area2, int* lo, int* hi) {
  // gx and gy are the screen gradients of the coordinate multiplied by area2. Staying in 64-bit
  // integers keeps the tests against zero exact; only the sign matters afterwards, so nothing is
  // divided.
  const int64_t gx =
      (int64_t)c[0] * (ys[1] - ys[2]) + (int64_t)c[1] * (ys[2] - ys[0]) + (int64_t)c[2] * (ys[0] - ys[1]);
  const int64_t gy =
      (int64_t)c[0] * (xs[2] - xs[1]) + (int64_t)c[1] * (xs[0] - xs[2]) + (int64_t)c[2] * (xs[1] - xs[0]);
  // Stays 0 when the coordinate changes along both axes or along neither, and then both ends are
  // kept.
  int64_t dir = 0;
  if (gx == 0)
    dir = gy;
  else if (gy == 0)
    dir = gx;
  // The gradients carry the sign of area2, so a triangle wound the other way needs the direction
  // turned round; one without area has no direction.
  if (area2 < 0) dir = -dir;
  if (area2 == 0) dir = 0;
  int mn = c[0], mx = c[0];
  for (int i = 1; i < 3; ++i) {
    if (c[i] < mn) mn = c[i];
    if (c[i] > mx) mx = c[i];
  }
  // A span from u = 0 to 16 growing to the right keeps 0 to 15; mirrored, it keeps 1 to 16. A span
  // of a single texel is left alone so that the limits cannot cross.
  if (dir > 0 && mx > mn) --mx;
  if (dir < 0 && mx > mn) ++mn;
  *lo = mn;
  *hi = mx;
}

// Cross product of two edges, twice the signed area, shared by both axes. The result goes to
// g_uv_lim and replaces the previous primitive's limits.
void sw_tri_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3]) {
  const int64_t area2 = (int64_t)(xs[1] - xs[0]) * (ys[2] - ys[0]) - (int64_t)(xs[2] - xs[0]) * (ys[1] - ys[0]);
  int u0, u1, v0, v1;
  axis_limits(xs, ys, us, area2, &u0, &u1);
  axis_limits(xs, ys, vs, area2, &v0, &v1);
  sw_uv_limits_set(u0, v0, u1, v1);
}

template <int Depth, bool Plain, int Mod>
static bool filtered_write(uint16_t* p, int n, const float* fu, const float* fv, const SwTexRow* row) {
#if defined(SW_WIDE)
  // When the writes cannot change the texels, the whole row is fetched first and handed to the
  // shared write pass. Here n must not exceed SW_CHUNK, the size of the buffer.
  if (row->apart) {
    alignas(16) uint16_t tx[SW_CHUNK];
    for (int i = 0; i < n; i += 8) {
      const __m128i lo = bilinear4<Depth>(row->tex, fu + i, fv + i);
      // Four coordinates are loaded at a time, so fu and fv must be readable up to the next
      // multiple of four past n. The surplus lanes are cleared below and count as transparent.
      const __m128i hi = i + 4 < n ? bilinear4<Depth>(row->tex, fu + i + 4, fv + i + 4) : _mm_setzero_si128();
      _mm_store_si128(reinterpret_cast<__m128i*>(tx + i), _mm_and_si128(sw8_pack_low(lo, hi), sw8_first(n - i)));
    }
    return sw_pick_texels_write(row->tex, Plain, Mod)(p, n, tx, row);
  }
#endif
  // Each texel is fetched just before its own write, so a row that draws over its texture sees the
  // pixels already written.
  const SwRule rule = sw_rule_now();
  bool wrote = false;
  for (int i = 0; i < n; ++i)
    wrote |= sw_tex_put_px<Plain, Mod>(p + i, bilinear_at<Depth>(row->tex, fu[i], fv[i]), row->f, i, row, rule);
  return wrote;
}

// Columns [a, a + w) of a row wrapping at 1024 meet columns [x0, x1).
static bool columns_meet(int a, int w, int x0, int x1) {
  // The range may run past column 1023: a = 960 with w = 256 covers 960 to 1023 and then 0 to 191,
  // which the second test catches.
  const int end = a + w;
  if (x0 < (end < 1024 ? end : 1024) && x1 > a) return true;
  return end > 1024 && x0 < end - 1024;
}

// Tells whether drawing rows y0 to y1 and columns x0 to x1, ends excluded, leaves the texture's
// palette and page alone. The whole page is tested, not just the part in use, so the answer may be
// false without a real overlap, which costs speed but not correctness.
bool sw_texture_area_apart(const SwTexture* tex, const RasterTarget* t, int y0, int y1, int x0, int x1) {
  if (t->pixels != g_vram) return true;
  if (tex->depth != SW_TEX_DIRECT && tex->clut_y >= y0 && tex->clut_y < y1 &&
      columns_meet(tex->clut_x & 1023, tex->depth == SW_TEX_4BIT ? 16 : 256, x0, x1))
    return false;
  // Page width in 16-bit words: 256 texels take 64 words at 4 bits, 128 at 8 bits and 256 in
  // direct colour.
  const int page_w = tex->depth == SW_TEX_4BIT ? 64 : (tex->depth == SW_TEX_8BIT ? 128 : 256);
  return !(y1 > tex->page_y && y0 < tex->page_y + 256 && columns_meet(tex->page_x, page_w, x0, x1));
}

bool sw_texture_reads_apart(const SwTexture* tex, const RasterTarget* t, int y, int x0, int x1) {
  return sw_texture_area_apart(tex, t, y, y + 1, x0, x1);
}

// Indexed by depth, plain writes and modulation kind, the order of filtered_write's template
// arguments.
struct FilteredWrites {
  SwFilteredWriteFn fn[3][2][3];
};

static constexpr FilteredWrites make_filtered_writes() {
  FilteredWrites t{};
  sw_each_tex_kind([&t]<int Depth, bool Plain, int Mod>() {
    t.fn[Depth][Plain][Mod] = filtered_write<Depth, Plain, Mod>;
  });
  return t;
}
static constinit const FilteredWrites kFilteredWrites = make_filtered_writes();

// The indices are not checked; a depth taken from sw_texture_setup is in range.
SwFilteredWriteFn sw_pick_filtered_write(int depth, bool plain, int mod) {
  return kFilteredWrites.fn[depth][plain][mod];
}
