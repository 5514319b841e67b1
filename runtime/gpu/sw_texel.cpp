// Texel fetch of the software rasterizer: texture page, palette and window,
// the bilinear filter that stays inside the primitive's texture area, and
// the modulation table of the textured write rule.
#include <cmath>

#include "runtime/gpu/sw_raster.h"

int32_t g_uv_lim[4] = {0, 0, 255, 255};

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

void sw_texture_setup(SwTexture* t, int tpage, int clut_x, int clut_y) {
  t->vram = g_vram;
  t->page_x = (tpage & 15) * 64;
  t->page_y = (tpage & 16) ? 256 : 0;
  const int depth = (tpage >> 7) & 3;
  t->depth = depth >= 2 ? SW_TEX_DIRECT : depth;
  t->clut_row = g_vram + ((clut_y & 511) << 10);
  t->clut_x = clut_x;
  // The window replaces the masked bits of u and v by the offset's bits; with
  // both masks 0 this is the identity, so it is always applied.
  t->and_u = ~(g_tw_mask_x * 8) & 255;
  t->or_u = (g_tw_off_x & g_tw_mask_x) * 8;
  t->and_v = ~(g_tw_mask_y * 8) & 255;
  t->or_v = (g_tw_off_y & g_tw_mask_y) * 8;
  t->window = g_tw_mask_x != 0 || g_tw_mask_y != 0;
}

static inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

uint16_t sw_texel_bilinear(const SwTexture* t, float fu, float fv) {
  const float fiu = std::floor(fu), fiv = std::floor(fv);
  const int iu = (int)fiu, iv = (int)fiv;
  const int fu8 = (int)((fu - fiu) * 256.0f);
  const int fv8 = (int)((fv - fiv) * 256.0f);
  int bu = iu & 255, bv = iv & 255;
  int nu = (iu + (fu8 < 128 ? -1 : 1)) & 255;
  int nv = (iv + (fv8 < 128 ? -1 : 1)) & 255;
  if (!t->window) {
    bu = clamp_int(bu, g_uv_lim[0], g_uv_lim[2]);
    nu = clamp_int(nu, g_uv_lim[0], g_uv_lim[2]);
    bv = clamp_int(bv, g_uv_lim[1], g_uv_lim[3]);
    nv = clamp_int(nv, g_uv_lim[1], g_uv_lim[3]);
  }
  const uint16_t t00 = sw_texel(t, bu, bv);
  if (t00 == 0) return 0;
  const uint16_t tx[4] = {t00, sw_texel(t, nu, bv), sw_texel(t, bu, nv), sw_texel(t, nu, nv)};
  const int wu = fu8 < 128 ? 128 - fu8 : fu8 - 128;
  const int wv = fv8 < 128 ? 128 - fv8 : fv8 - 128;
  int w[4] = {(256 - wu) * (256 - wv), wu * (256 - wv), (256 - wu) * wv, wu * wv};
  int total = 0, r = 0, g = 0, b = 0, semi = 0;
  for (int i = 0; i < 4; ++i) {
    if (tx[i] == 0) w[i] = 0;
    total += w[i];
    r += w[i] * (tx[i] & 31);
    g += w[i] * ((tx[i] >> 5) & 31);
    b += w[i] * ((tx[i] >> 10) & 31);
    if (tx[i] & 0x8000) semi += w[i];
  }
  uint16_t out = (uint16_t)((r / total) | ((g / total) << 5) | ((b / total) << 10));
  if (2 * semi >= total) out |= 0x8000;
  return out;
}

uint16_t texel_fetch(int u, int v, int tpage, int clut_x, int clut_y) {
  SwTexture t;
  sw_texture_setup(&t, tpage, clut_x, clut_y);
  return sw_texel(&t, u & 255, v & 255);
}

uint16_t texel_fetch_bilinear(float fu, float fv, int tpage, int clut_x, int clut_y) {
  SwTexture t;
  sw_texture_setup(&t, tpage, clut_x, clut_y);
  return sw_texel_bilinear(&t, fu, fv);
}

// Limits whose two ends differ above bit 7 fall back to the whole page.
static void store_limits(int lo, int hi, int32_t* out_lo, int32_t* out_hi) {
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
  const int64_t gx = (int64_t)c[0] * (ys[1] - ys[2]) + (int64_t)c[1] * (ys[2] - ys[0]) + (int64_t)c[2] * (ys[0] - ys[1]);
  const int64_t gy = (int64_t)c[0] * (xs[2] - xs[1]) + (int64_t)c[1] * (xs[0] - xs[2]) + (int64_t)c[2] * (xs[1] - xs[0]);
  int64_t dir = 0;
  if (gx == 0)
    dir = gy;
  else if (gy == 0)
    dir = gx;
  if (area2 < 0) dir = -dir;
  if (area2 == 0) dir = 0;
  int mn = c[0], mx = c[0];
  for (int i = 1; i < 3; ++i) {
    if (c[i] < mn) mn = c[i];
    if (c[i] > mx) mx = c[i];
  }
  if (dir > 0 && mx > mn) --mx;
  if (dir < 0 && mx > mn) ++mn;
  *lo = mn;
  *hi = mx;
}

void sw_tri_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3]) {
  const int64_t area2 =
      (int64_t)(xs[1] - xs[0]) * (ys[2] - ys[0]) - (int64_t)(xs[2] - xs[0]) * (ys[1] - ys[0]);
  int u0, u1, v0, v1;
  axis_limits(xs, ys, us, area2, &u0, &u1);
  axis_limits(xs, ys, vs, area2, &v0, &v1);
  sw_uv_limits_set(u0, v0, u1, v1);
}

template <int Depth, bool Plain>
static SwTexWriteFn pick_mod(int mod) {
  if (mod == SW_MOD_NONE) return sw_tex_write<Depth, Plain, SW_MOD_NONE>;
  if (mod == SW_MOD_CONST) return sw_tex_write<Depth, Plain, SW_MOD_CONST>;
  return sw_tex_write<Depth, Plain, SW_MOD_PIXEL>;
}

template <int Depth>
static SwTexWriteFn pick_plain(bool plain, int mod) {
  return plain ? pick_mod<Depth, true>(mod) : pick_mod<Depth, false>(mod);
}

SwTexWriteFn sw_pick_tex_write(int depth, bool plain, int mod) {
  if (depth == SW_TEX_4BIT) return pick_plain<SW_TEX_4BIT>(plain, mod);
  if (depth == SW_TEX_8BIT) return pick_plain<SW_TEX_8BIT>(plain, mod);
  return pick_plain<SW_TEX_DIRECT>(plain, mod);
}
