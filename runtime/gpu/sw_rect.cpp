// Rectangle operations of the software renderer: flat rectangles, sprites at
// one texel per VRAM pixel and stretched sprites. Each is rasterized again at
// the scale of every target: VRAM, the hi-res copy and the current
// native-wide surface.
#include <algorithm>

#include "runtime/gpu/sw_raster.h"

namespace {

// The visible part of a rectangle on a target: rows [y0, y1), columns
// [x0, x1). Nothing wraps.
struct Clip {
  int x0, x1, y0, y1;
};

bool clip_rect(const RasterTarget* t, int x, int y, int w, int h, Clip* c) {
  if (w <= 0 || h <= 0) return false;
  c->x0 = std::max(x, std::max(t->clip_x1, 0));
  c->x1 = (int)std::min<int64_t>((int64_t)x + w, std::min(t->clip_x2 + 1, t->width));
  c->y0 = std::max(y, std::max(t->clip_y1, 0));
  c->y1 = (int)std::min<int64_t>((int64_t)y + h, std::min(t->clip_y2 + 1, t->height));
  return c->x0 < c->x1 && c->y0 < c->y1;
}

void raster_flat_rect(const RasterTarget* t, int x, int y, int w, int h, uint16_t colour) {
  Clip c;
  if (!clip_rect(t, x, y, w, h, &c)) return;
  const bool plain = sw_plain_writes();
  const uint16_t word = (uint16_t)(colour | (g_mask_set_bit ? 0x8000 : 0));
  const uint16_t* end = sw_target_end(t);
  for (int row = c.y0; row < c.y1; ++row) {
    uint16_t* p = t->pixels + (intptr_t)row * t->width;
    if (plain) {
      sw_fill_row(p + c.x0, c.x1 - c.x0, word);
    } else {
      sw_rule_row(p + c.x0, c.x1 - c.x0, colour, end);
    }
    if (t->pixels == g_vram) gpu_vram_dirty_mark_row(row);
  }
}

// What a sprite draws with, the same for every target.
struct SpritePrim {
  SwTexture tex;
  int filter;
  int raw;
  int mr, mg, mb;
};

// Texel columns u + j / s for j = j0 .. j0 + n - 1 (s 1 to 4, j below 2^15:
// the quotient is a multiply-high by 2^16 / s rounded up, exact there).
void sprite_columns(int u, int j0, int s, int n, int32_t* iu) {
  const int recip = (65536 + s - 1) / s;
#if defined(SW_WIDE)
  const __m128i vu = _mm_set1_epi32(u), zero = _mm_setzero_si128();
  __m128i j = _mm_add_epi16(_mm_set1_epi16((short)j0), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
  for (int i = 0; i < n; i += 8) {
    const __m128i q = s == 1 ? j : _mm_mulhi_epu16(j, _mm_set1_epi16((short)recip));
    _mm_store_si128(reinterpret_cast<__m128i*>(iu + i), _mm_add_epi32(vu, _mm_unpacklo_epi16(q, zero)));
    _mm_store_si128(reinterpret_cast<__m128i*>(iu + i + 4), _mm_add_epi32(vu, _mm_unpackhi_epi16(q, zero)));
    j = _mm_add_epi16(j, _mm_set1_epi16(8));
  }
#else
  for (int i = 0; i < n; ++i) iu[i] = u + (int)(((uint32_t)(j0 + i) * (uint32_t)recip) >> 16);
#endif
}

// The unfiltered rows of a sprite whose texel columns advance by du every
// den target columns and texel rows by dv every den_v target rows.
void sprite_rows(const RasterTarget* t, int x, int y, const Clip& c, const SpritePrim& p, int u, int du, int den_u,
                 int v, int dv, int den_v) {
  const int mod = p.raw ? SW_MOD_NONE : sw_mod_kind(p.mr, p.mg, p.mb);
  const SwTexWriteFn write = sw_pick_tex_write(&p.tex, sw_plain_writes(), mod);
  SwTexRow tr{&p.tex, p.mr, p.mg, p.mb, nullptr, sw_target_end(t), false};
  alignas(32) int32_t iu[SW_CHUNK], iv[SW_CHUNK];
  // One texel every den_u columns: the columns by multiply-high, else stepped.
  const bool unscaled = du == 1 && den_u <= 4 && c.x1 - x < 32768;
  auto columns = [&](int px, int n) {
    if (unscaled) {
      sprite_columns(u, px - x, den_u, n, iu);
    } else {
      // Texel coordinates along the row: u + trunc(j du / den_u) (du < 0
      // mirrors the image).
      SwDivStep cols;
      cols.init(u, du, den_u, px - x);
      for (int i = 0; i < n; ++i) iu[i] = cols.next() & 255;
    }
    for (int i = n; i < ((n + 7) & ~7); ++i) iu[i] = 0;
  };
  // A row of one chunk has the same columns on every row.
  const bool one_chunk = c.x1 - c.x0 <= SW_CHUNK;
  if (one_chunk) columns(c.x0, c.x1 - c.x0);
  const bool all_apart = sw_texture_area_apart(&p.tex, t, c.y0, c.y1, c.x0, c.x1);
  SwDivStep rows;
  rows.init(v, dv, den_v, c.y0 - y);
  for (int row = c.y0; row < c.y1; ++row) {
    uint16_t* line = t->pixels + (intptr_t)row * t->width;
    const int32_t tv = rows.next() & 255;
    bool wrote = false;
    for (int px = c.x0; px < c.x1; px += SW_CHUNK) {
      const int n = std::min<int>(SW_CHUNK, c.x1 - px);
      if (!one_chunk) columns(px, n);
      for (int i = 0; i < ((n + 7) & ~7); ++i) iv[i] = tv;
      tr.apart = all_apart || sw_texture_reads_apart(&p.tex, t, row, px, px + n);
      wrote |= write(line + px, n, iu, iv, &tr);
    }
    if (wrote && t->pixels == g_vram) gpu_vram_dirty_mark_row(row);
  }
}

// The filtered rows of a sprite: fu(column) and fv(row) give the sample
// positions, the half-texel term included.
template <class CoordU, class CoordV>
void sprite_rows_filtered(const RasterTarget* t, const Clip& c, const SpritePrim& p, CoordU&& coord_u,
                          CoordV&& coord_v) {
  const int mod = p.raw ? SW_MOD_NONE : sw_mod_kind(p.mr, p.mg, p.mb);
  const SwFilteredWriteFn write = sw_pick_filtered_write(p.tex.depth, sw_plain_writes(), mod);
  SwTexRow tr{&p.tex, p.mr, p.mg, p.mb, nullptr, sw_target_end(t), false};
  alignas(16) float fu[SW_CHUNK], fv[SW_CHUNK];
  for (int row = c.y0; row < c.y1; ++row) {
    uint16_t* line = t->pixels + (intptr_t)row * t->width;
    const float v = coord_v(row);
    bool wrote = false;
    for (int px = c.x0; px < c.x1; px += SW_CHUNK) {
      const int n = std::min<int>(SW_CHUNK, c.x1 - px);
      for (int i = 0; i < ((n + 3) & ~3); ++i) {
        fu[i] = coord_u(px + i);
        fv[i] = v;
      }
      tr.apart = sw_texture_reads_apart(&p.tex, t, row, px, px + n);
      wrote |= write(line + px, n, fu, fv, &tr);
    }
    if (wrote && t->pixels == g_vram) gpu_vram_dirty_mark_row(row);
  }
}

void raster_textured_rect(const RasterTarget* t, int x, int y, int w, int h, int u, int v, const SpritePrim& p) {
  Clip c;
  if (!clip_rect(t, x, y, w, h, &c)) return;
  const int s = t->scale;
  if (p.filter) {
    const float d = sw_filter_offset(s);
    auto fu = [&](int px) { return (float)u + (float)(px - x) / (float)s + d; };
    auto fv = [&](int py) { return (float)v + (float)(py - y) / (float)s + d; };
    sprite_rows_filtered(t, c, p, fu, fv);
    return;
  }
  // Each texel covers an s x s block of the target.
  sprite_rows(t, x, y, c, p, u, 1, s, v, 1, s);
}

void raster_textured_rect_scaled(const RasterTarget* t, int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                 const SpritePrim& p) {
  Clip c;
  if (!clip_rect(t, x, y, w, h, &c)) return;
  if (p.filter) {
    const float d = sw_filter_offset(t->scale);
    auto fu = [&](int px) { return (float)(px - x) * (float)(u1 - u0) / (float)w + (float)u0 + d; };
    auto fv = [&](int py) { return (float)(py - y) * (float)(v1 - v0) / (float)h + (float)v0 + d; };
    sprite_rows_filtered(t, c, p, fu, fv);
    return;
  }
  // u1 < u0 or v1 < v0 mirror the image.
  sprite_rows(t, x, y, c, p, u0, u1 - u0, w, v0, v1 - v0, h);
}

void sprite_setup(SpritePrim* p, int tpage, int clut_x, int clut_y) {
  sw_texture_setup(&p->tex, tpage, clut_x, clut_y);
  p->filter = g_texture_filter;
  p->raw = g_raw_texture;
  p->mr = g_mod_r;
  p->mg = g_mod_g;
  p->mb = g_mod_b;
}

// Left and right VRAM ends of a rectangle on the current native-wide
// surface, before the side shift.
void wide_ends(int x, int w, bool stretch, int* left, int* right) {
  *left = stretch ? sw_wide_stretch_x(x) : x;
  *right = stretch ? sw_wide_stretch_x(x + w) : x + w;
}

}  // namespace

extern "C" void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
  RasterTarget t;
  sw_target_vram(&t);
  raster_flat_rect(&t, x, y, w, h, colour);
  if (sw_target_hires(&t)) {
    const int s = t.scale;
    raster_flat_rect(&t, x * s, y * s, w * s, h * s, colour);
  }
  if (sw_target_wide(&t)) {
    const int s = t.scale, k = sw_wide_shift(), R = sw_wide_picture_w();
    // A rectangle over the whole 4:3 picture covers the whole surface.
    if (R > 0 && x <= g_wide_cur_base && x + w - g_wide_cur_base >= R) {
      raster_flat_rect(&t, 0, y * s, g_wide_w * s, h * s, colour);
    } else {
      int left, right;
      wide_ends(x, w, sw_wide_stretch_applies(), &left, &right);
      raster_flat_rect(&t, s * (left + k), y * s, s * (right - left), h * s, colour);
    }
  }
}

extern "C" void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int tpage) {
  if (w <= 0 || h <= 0) return;
  SpritePrim p;
  sprite_setup(&p, tpage, clut_x, clut_y);
  if (p.filter) sw_uv_limits_set(u, v, u + w - 1, v + h - 1);
  RasterTarget t;
  sw_target_vram(&t);
  raster_textured_rect(&t, x, y, w, h, u, v, p);
  if (sw_target_hires(&t)) {
    const int s = t.scale;
    raster_textured_rect(&t, x * s, y * s, w * s, h * s, u, v, p);
  }
  if (sw_target_wide(&t)) {
    const int s = t.scale, k = sw_wide_shift();
    if (sw_wide_stretch_applies()) {
      int left, right;
      wide_ends(x, w, true, &left, &right);
      raster_textured_rect_scaled(&t, s * (left + k), y * s, s * (right - left), h * s, u, v, u + w, v + h, p);
    } else {
      raster_textured_rect(&t, s * (x + k), y * s, w * s, h * s, u, v, p);
    }
  }
}

extern "C" void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                             int clut_y, int tpage) {
  if (w <= 0 || h <= 0) return;
  SpritePrim p;
  sprite_setup(&p, tpage, clut_x, clut_y);
  if (p.filter) {
    // The texel rectangle, without the row or column just past its far end.
    int u_lo = std::min(u0, u1), u_hi = std::max(u0, u1);
    int v_lo = std::min(v0, v1), v_hi = std::max(v0, v1);
    if (u1 > u0) --u_hi;
    if (u1 < u0) ++u_lo;
    if (v1 > v0) --v_hi;
    if (v1 < v0) ++v_lo;
    sw_uv_limits_set(u_lo, v_lo, u_hi, v_hi);
  }
  RasterTarget t;
  sw_target_vram(&t);
  raster_textured_rect_scaled(&t, x, y, w, h, u0, v0, u1, v1, p);
  if (sw_target_hires(&t)) {
    const int s = t.scale;
    raster_textured_rect_scaled(&t, x * s, y * s, w * s, h * s, u0, v0, u1, v1, p);
  }
  if (sw_target_wide(&t)) {
    const int s = t.scale, k = sw_wide_shift();
    int left, right;
    wide_ends(x, w, sw_wide_stretch_applies(), &left, &right);
    raster_textured_rect_scaled(&t, s * (left + k), y * s, s * (right - left), h * s, u0, v0, u1, v1, p);
  }
}
