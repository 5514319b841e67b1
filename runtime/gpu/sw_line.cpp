// Line operations of the software renderer: Bresenham with both end points,
// flat or colour-interpolated. Every point is one pixel in VRAM and one
// s x s block in the hi-res copy and the current native-wide surface.
#include <algorithm>
#include <cstdlib>

#include "runtime/gpu/sw_raster.h"

namespace {

// The targets of one line and its write rule, built once.
struct LineTargets {
  RasterTarget vram, hires, wide;
  bool has_hires, has_wide;
  int wide_shift;
  SwRule rule;
};

void line_targets(LineTargets* lt) {
  sw_target_vram(&lt->vram);
  lt->has_hires = sw_target_hires(&lt->hires) != 0;
  lt->has_wide = sw_target_wide(&lt->wide) != 0;
  lt->wide_shift = sw_wide_shift();
  lt->rule = sw_rule_now();
}

// The pixel rule for n (at most 4) words of one colour from p on.
inline void rule_words(uint16_t* p, int n, uint16_t colour, const SwRule& rule) {
#if defined(SW_WIDE)
  if (n == 4) {
    const __m128i back = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), sw8_rule(back, _mm_set1_epi16((short)colour), &rule));
    return;
  }
#endif
  for (int i = 0; i < n; ++i) {
    if (rule.check && (p[i] & 0x8000)) continue;
    p[i] = (uint16_t)((rule.blend ? sw_blend(p[i], colour, rule.mode) : colour) | rule.set);
  }
}

// An s x s block at target position (bx, by) through the pixel rule: the
// pixels inside the target and its clip rectangle, row by row.
void put_block(const RasterTarget* t, const SwRule& rule, int bx, int by, uint16_t colour) {
  const int s = t->scale;
  const int x0 = std::max(bx, std::max(t->clip_x1, 0)), x1 = std::min(bx + s, std::min(t->clip_x2 + 1, t->width));
  const int y0 = std::max(by, std::max(t->clip_y1, 0)), y1 = std::min(by + s, std::min(t->clip_y2 + 1, t->height));
  if (x0 >= x1) return;
  for (int y = y0; y < y1; ++y) {
    rule_words(t->pixels + (intptr_t)y * t->width + x0, x1 - x0, colour, rule);
    if (t->pixels == g_vram) gpu_vram_dirty_mark_row(y);
  }
}

void hr_put_block_opaque(const LineTargets& lt, int x, int y, uint16_t colour) {
  if (lt.has_hires) put_block(&lt.hires, lt.rule, x * lt.hires.scale, y * lt.hires.scale, colour);
}

void wide_put_block_opaque(const LineTargets& lt, int x, int y, uint16_t colour) {
  if (lt.has_wide) put_block(&lt.wide, lt.rule, lt.wide.scale * (x + lt.wide_shift), lt.wide.scale * y, colour);
}

// Points outside the drawing area still reach the block writers, which clip
// on their own.
void line_point(const LineTargets& lt, int x, int y, uint16_t colour) {
  const RasterTarget& v = lt.vram;
  if ((unsigned)x < (unsigned)v.width && (unsigned)y < (unsigned)v.height && x >= v.clip_x1 && x <= v.clip_x2 &&
      y >= v.clip_y1 && y <= v.clip_y2) {
    rule_words(v.pixels + (intptr_t)y * v.width + x, 1, colour, lt.rule);
    gpu_vram_dirty_mark_row(y);
  }
  hr_put_block_opaque(lt, x, y, colour);
  wide_put_block_opaque(lt, x, y, colour);
}

// Walks the line's points; colour(k) gives the colour of point k.
template <class Colour>
void bresenham(int x0, int y0, int x1, int y1, Colour&& colour) {
  LineTargets lt;
  line_targets(&lt);
  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx - dy;
  int x = x0, y = y0;
  for (int k = 0;; ++k) {
    line_point(lt, x, y, colour(k));
    if (x == x1 && y == y1) break;
    const int e2 = 2 * err;
    if (e2 >= -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

}  // namespace

extern "C" void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
  bresenham(x0, y0, x1, y1, [colour](int) { return colour; });
}

extern "C" void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const int n = dx > dy ? dx : (dy > 0 ? dy : 1);
  const int r0 = c0 & 31, g0 = (c0 >> 5) & 31, b0 = (c0 >> 10) & 31;
  const int dr = (c1 & 31) - r0, dg = ((c1 >> 5) & 31) - g0, db = ((c1 >> 10) & 31) - b0;
  bresenham(x0, y0, x1, y1, [=](int k) {
    return (uint16_t)((r0 + k * dr / n) | ((g0 + k * dg / n) << 5) | ((b0 + k * db / n) << 10));
  });
}
