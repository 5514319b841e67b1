// Rectangles, sprites (one texel per pixel, stretched, mirrored) and
// Bresenham lines with both end points and interpolated colours, drawn
// through GP0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "raster_test_util.h"
#include "runtime/gpu/sw_raster.h"

using namespace gpu_test;
using namespace raster_test;

namespace {

using RasterRect = RasterTest;
using RasterLine = RasterTest;

// A 15-bit texture at page (8, 0) whose texel u of row v is 1 + u + v x 256.
void texture_of_coordinates() {
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 256; ++u) set_vram(512 + u, v, (uint16_t)(1 + u + v * 256));
}
int texel_u(uint16_t word) { return (word - 1) & 255; }
int texel_v(uint16_t word) { return ((word - 1) >> 8) & 255; }

TEST_F(RasterRect, FlatRectanglesClipWithoutWrapping) {
  send({0xE3000000u | 1u});                          // area from x 1
  send({0x60000000u | 0xF8u, xy(-3, 2), wh(6, 2)});  // partly left of the area
  EXPECT_EQ(coverage(0, 1, 4, 4), "....|.##.|.##.|....");
  open_drawing_area();
  send({0x60000000u | 0xF8u, xy(1020, 510), wh(8, 4)});  // nothing wraps
  EXPECT_EQ(coverage(1016, 508, 8, 4), "........|........|....####|....####");
  EXPECT_EQ(vram(0, 0), 0);
  EXPECT_EQ(vram(0, 510), 0);
  send({0x78000000u | 0xC000u, xy(40, 40)});  // 16 x 16
  send({0x70000000u | 0xC000u, xy(60, 40)});  // 8 x 8
  send({0x68000000u | 0xC000u, xy(70, 40)});  // dot
  EXPECT_EQ(count_set(40, 40, 16, 16), 256);
  EXPECT_EQ(count_set(56, 39, 24, 18), 64 + 1);
  EXPECT_EQ(vram(40, 40), rgb15(0, 24, 0));
}

// A row of one colour under every blend mode, with and without the mask
// check and the mask set, against the one-pixel rule, with the kernels of
// every instruction set: every length from 0 to 40 and past (whole steps of
// sixteen and eight and the rest), ending at the target's end or not, over
// backgrounds of every channel extreme and a third of them masked; and plain
// fills of the same lengths.
TEST_F(RasterRect, RowRuleAndFillsMatchTheOnePixelRule) {
  const uint16_t fronts[] = {rgb15(31, 0, 16), rgb15(1, 30, 7), rgb15(0, 0, 0), rgb15(31, 31, 31)};
  uint16_t back[80];
  for (int i = 0; i < 80; ++i)
    back[i] = (uint16_t)((i * 7919u) ^ (i * 2654435761u >> 7)) | (uint16_t)((i % 3 == 0) ? 0x8000 : 0);
  back[1] = 0x7FFF;
  back[2] = 0;
  const int32_t saved[4] = {g_semi_trans_enabled, g_semi_trans_mode, g_mask_check_bit, g_mask_set_bit};
  const int saved_isa = sw_row_isa();
  for (int isa : {SW_ISA_SSE2, SW_ISA_AVX2}) {
    if (sw_row_isa_set(isa) != isa) continue;
    for (int blend = 0; blend < 2; ++blend)
      for (int mode = 0; mode < 4; ++mode)
        for (int check = 0; check < 2; ++check)
          for (int set = 0; set < 2; ++set)
            for (uint16_t front : fronts)
              for (int n = 0; n <= 70; n += (n < 40 ? 1 : 7))
                for (int at_end = 0; at_end < 2; ++at_end) {
                  g_semi_trans_enabled = blend, g_semi_trans_mode = mode, g_mask_check_bit = check,
                  g_mask_set_bit = set;
                  const int size = at_end ? 3 + n : 80;
                  uint16_t got[80], want[80];
                  std::copy(back, back + 80, got);
                  std::copy(back, back + 80, want);
                  sw_rule_row(got + 3, n, front, got + size);
                  RasterTarget t{};
                  t.pixels = want;
                  t.width = size;
                  t.height = 1;
                  t.clip_x2 = size - 1;
                  for (int x = 3; x < 3 + n; ++x) sw_put_pixel(&t, x, 0, front);
                  for (int x = 0; x < 80; ++x)
                    ASSERT_EQ(got[x], want[x]) << "isa " << isa << " blend " << blend << " mode " << mode
                                               << " check " << check << " set " << set << " front " << front << " n "
                                               << n << " at end " << at_end << " x " << x;
                  std::copy(back, back + 80, got);
                  sw_fill_row(got + 3, n, front);
                  for (int x = 0; x < 80; ++x)
                    ASSERT_EQ(got[x], x >= 3 && x < 3 + n ? front : back[x]) << "fill, isa " << isa << " n " << n;
                }
  }
  sw_row_isa_set(saved_isa);
  g_semi_trans_enabled = saved[0], g_semi_trans_mode = saved[1], g_mask_check_bit = saved[2], g_mask_set_bit = saved[3];
}

TEST_F(RasterRect, SpritesOneTexelPerPixel) {
  texture_of_coordinates();
  send({0xE1000000u | tpage(8, 0, 0, 2)});
  send({0x65000000u, xy(10, 20), uv(250, 1), wh(12, 3)});
  for (int j = 0; j < 12; ++j) {
    EXPECT_EQ(texel_u(vram(10 + j, 20)), (250 + j) & 255) << "u wraps inside the page";
    EXPECT_EQ(texel_v(vram(10 + j, 22)), 3);
  }
  EXPECT_EQ(count_set(0, 0, 1024, 512) - 8 * 256, 36);
  // Zero sizes draw nothing.
  send({0x65000000u, xy(0, 30), uv(0, 0), wh(0, 4), 0x65000000u, xy(0, 30), uv(0, 0), wh(4, 0)});
  EXPECT_EQ(count_set(0, 30, 8, 8), 0);
  // Fixed sizes read their texel square from (u, v).
  send({0x7D000000u, xy(100, 100), uv(3, 2)});
  EXPECT_EQ(texel_u(vram(115, 100)), 18);
  EXPECT_EQ(texel_v(vram(100, 105)), 7);
  EXPECT_EQ(count_set(100, 100, 17, 17), 16 * 6) << "rows past v 7 hold 0 texels";
}

// Sprites of every depth and modulation under every write rule, at every
// scale, against the one-pixel rule: VRAM and the hi-res copy each beside a
// reference copy drawn pixel by pixel (texel ((u + j / s) & 255,
// (v + i / s) & 255) for target pixel (j, i), read from VRAM as it stands
// when that pixel is drawn; stretched ones u0 + trunc(j (u1 - u0) / w)),
// one texel to several chunks wide, clipped by the drawing area, and over
// the sprite's own texture.
TEST_F(RasterRect, SpritesAtEveryScaleFollowTheOnePixelRule) {
  uint32_t seed = 5;
  auto next = [&seed](int lo, int hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (int)((seed >> 8) % (uint32_t)(hi - lo + 1));
  };
  struct Rule {
    int blend, mode, check, set;
  };
  std::vector<Rule> rules;
  for (int blend = 0; blend < 2; ++blend)
    for (int mode = 0; mode < (blend ? 4 : 1); ++mode)
      for (int check = 0; check < 2; ++check)
        for (int set = 0; set < 2; ++set) rules.push_back({blend, mode, check, set});
  const int32_t saved[4] = {g_semi_trans_enabled, g_semi_trans_mode, g_mask_check_bit, g_mask_set_bit};
  for (int scale = 1; scale <= 4; ++scale) {
    sw_renderer_set_scale(scale);
    // Noisy textures (a tenth transparent, half with bit 15) at pages 10,
    // 12 and 14 with palettes on rows 480 and 481, a noisy background with
    // marked words below them, the same in the hi-res copy.
    ReferenceTargets ref;
    ref.reset(seed + (uint32_t)scale);
    for (int k = 0; k < 60; ++k) {
      const int depth = k % 3, kind = (k / 3) % 3;
      const Rule& rc = rules[k % rules.size()];
      g_semi_trans_enabled = rc.blend, g_semi_trans_mode = rc.mode, g_mask_check_bit = rc.check,
      g_mask_set_bit = rc.set;
      if (kind == 0) sw_set_color_modulation(0, 0, 0, 1);                 // raw
      if (kind == 1) sw_set_color_modulation(128, 128, 128, 0);           // neutral
      if (kind == 2) sw_set_color_modulation(next(0, 255), 40, 250, 0);  // modulated
      const int page = depth == 0 ? 10 : depth == 1 ? 12 : 14;
      const int tp = page | depth << 7, clut_y = 480 + (depth == 1);
      // Anywhere below the pages, past the area's edges, or (every tenth)
      // over the sprite's own page.
      const int w = k % 7 == 0 ? next(1, 3) : next(1, 40), h = next(1, 12);
      const int x = k % 10 == 9 ? 640 + next(0, 60) : next(-10, 1020), y = k % 10 == 9 ? next(0, 200) : next(250, 508);
      const int u = next(0, 255), tv = next(0, 255);
      // Every fifth a stretched sprite, mirrored or not.
      const bool stretched = k % 5 == 4;
      const int u1 = next(0, 255), v1 = next(0, 255);
      if (stretched)
        sw_draw_textured_rect_scaled(x, y, w, h, u, tv, u1, v1, 640, clut_y, tp);
      else
        sw_draw_textured_rect(x, y, w, h, u, tv, 640, clut_y, tp);
      const SwTexture tex = ref.texture(tp, 640, clut_y);
      auto draw = [&](const RasterTarget* t, int s) {
        for (int i = 0; i < h * s; ++i)
          for (int j = 0; j < w * s; ++j)
          {
            const int tu = stretched ? u + (int)((int64_t)j * (u1 - u) / (w * s)) : u + j / s;
            const int tw = stretched ? tv + (int)((int64_t)i * (v1 - tv) / (h * s)) : tv + i / s;
            put_textured(t, x * s + j, y * s + i, sw_texel(&tex, tu & 255, tw & 255), g_mod_r, g_mod_g, g_mod_b,
                         g_raw_texture);
          }
      };
      draw(&ref.vram_t, 1);
      if (ref.has_hr) draw(&ref.hr_t, scale);
      ASSERT_TRUE(ref.vram_same()) << "VRAM, scale " << scale << " case " << k << " depth " << depth << " kind "
                                   << kind << " at " << x << "," << y << " size " << w << "x" << h;
      ASSERT_TRUE(ref.hr_same(y * scale - 1, (y + h) * scale + 1))
          << "hi-res, scale " << scale << " case " << k << " depth " << depth << " kind " << kind << " at " << x
          << "," << y << " size " << w << "x" << h;
    }
    EXPECT_TRUE(ref.hr_same()) << "scale " << scale;
  }
  g_semi_trans_enabled = saved[0], g_semi_trans_mode = saved[1], g_mask_check_bit = saved[2], g_mask_set_bit = saved[3];
  sw_set_color_modulation(128, 128, 128, 0);
  sw_renderer_set_scale(1);
}

TEST_F(RasterRect, StretchedAndMirroredSprites) {
  texture_of_coordinates();
  // A quad whose u runs right to left is a mirrored sprite: u0 + trunc(j x -16 / 16).
  send({0x2D000000u, xy(0, 0 + 40), uv(16, 0), xy(16, 40), uv(0, 0, tpage(8, 0, 0, 2)), xy(0, 44), uv(16, 3),
        xy(16, 44), uv(0, 3)});
  for (int j = 0; j < 16; ++j) EXPECT_EQ(texel_u(vram(j, 40)), 16 - j) << j;
  EXPECT_EQ(texel_v(vram(0, 43)), 2) << "v 0..3 over 4 rows";
  EXPECT_EQ(vram(16, 40), 0);
  // Texels 0..8 stretched over 16 pixels: each covers two.
  sw_set_color_modulation(0, 0, 0, 1);
  sw_draw_textured_rect_scaled(0, 50, 16, 1, 0, 0, 8, 0, 0, 0, (int)tpage(8, 0, 0, 2));
  for (int j = 0; j < 16; ++j) EXPECT_EQ(texel_u(vram(j, 50)), j / 2) << j;
  // Shrunk: 12 texels over 5 pixels, truncated.
  sw_draw_textured_rect_scaled(0, 51, 5, 1, 0, 0, 12, 0, 0, 0, (int)tpage(8, 0, 0, 2));
  const int shrunk[5] = {0, 2, 4, 7, 9};
  for (int j = 0; j < 5; ++j) EXPECT_EQ(texel_u(vram(j, 51)), shrunk[j]) << j;
  sw_draw_textured_rect_scaled(0, 52, 0, 1, 0, 0, 12, 0, 0, 0, (int)tpage(8, 0, 0, 2));
  EXPECT_EQ(vram(0, 52), 0);
}

std::string points(int x, int y, int w, int h) { return coverage(x, y, w, h); }

TEST_F(RasterLine, BresenhamDrawsBothEnds) {
  struct Case {
    int x0, y0, x1, y1;
    const char* expected;  // 6 x 6 region at the origin
  };
  const Case cases[] = {
      {0, 0, 3, 1, "##....|..##..|......|......|......|......"},
      {3, 1, 0, 0, "##....|..##..|......|......|......|......"},
      {5, 5, 5, 5, "......|......|......|......|......|.....#"},
      {0, 0, 1, 4, "#.....|#.....|.#....|.#....|.#....|......"},
      {5, 0, 0, 5, ".....#|....#.|...#..|..#...|.#....|#....."},
      {0, 2, 5, 2, "......|......|######|......|......|......"},
  };
  for (const Case& c : cases) {
    std::fill_n(gpu_get_vram(), 1024 * 8, 0);
    send({0x400000F8u, xy(c.x0, c.y0), xy(c.x1, c.y1)});
    EXPECT_EQ(points(0, 0, 6, 6), c.expected) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
  }
}

TEST_F(RasterLine, ShadedLineSteps) {
  send({0x50000000u, xy(0, 10), 0x000000F8u, xy(4, 10)});
  const int red[5] = {0, 7, 15, 23, 31};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(vram(k, 10), red[k]) << k;
  // Steep and backwards: the colour follows the point count, not x.
  send({0x5000F800u, xy(3, 20), 0x00000000u, xy(2, 16)});
  EXPECT_EQ(vram(3, 20), rgb15(0, 31, 0));
  EXPECT_EQ(vram(2, 16), 0);
  EXPECT_EQ(vram(3, 19), rgb15(0, 24, 0));
}

TEST_F(RasterLine, PointsOutsideTheAreaAreSkipped) {
  send({0xE3000000u | 18u << 10 | 2u, 0xE4000000u | 22u << 10 | 6u});
  send({0x400000F8u, xy(0, 20), xy(9, 20)});
  EXPECT_EQ(points(0, 20, 10, 1), "..#####...");
  // A line wholly outside the area is rejected before the renderer.
  send({0x400000F8u, xy(0, 30), xy(9, 30)});
  EXPECT_EQ(points(0, 30, 10, 1), "..........");
}

// Every point of a line is a pixel in VRAM and an s x s block in the hi-res
// copy and the wide surface, each pixel through the one-pixel rule and
// clipped on its own, with the colour of its point count: lines across the
// drawing area's edges and VRAM's, at every scale, under every blend mode
// with and without the mask check and the mask set.
TEST_F(RasterLine, BlocksInTheExtraTargetsFollowThePixelRule) {
  struct Seg {
    int x0, y0, x1, y1;
    uint16_t c0, c1;
  };
  const Seg segs[] = {{-6, 3, 12, 9, 0x801F, 0x7C00},  {1015, 505, 1030, 515, 0x03E0, 0x7FFF},
                      {40, -3, 44, 20, 0x7FFF, 0x0000}, {100, 7, 60, 2, 0x1234, 0x4321},
                      {30, 30, 30, 30, 0x2108, 0x2108}, {0, 511, 1023, 500, 0x001F, 0x03E0}};
  const int32_t saved[4] = {g_semi_trans_enabled, g_semi_trans_mode, g_mask_check_bit, g_mask_set_bit};
  for (int scale = 1; scale <= 4; ++scale) {
    sw_renderer_set_scale(scale);
    sw_wide_configure(426, 53);
    ASSERT_NE(sw_wide_set_target(0), nullptr);
    // Blocks cut by the drawing area (its edges fall inside 1x pixels only
    // in VRAM) and by the wide surface's own edges.
    sw_set_draw_area(2, 1, 1020, 508);
    RasterTarget vram, hr, wide;
    sw_target_vram(&vram);
    // At 1x there is no hi-res copy: VRAM stands in for it.
    if (scale == 1) hr = vram;
    ASSERT_TRUE(scale == 1 || sw_target_hires(&hr));
    ASSERT_TRUE(sw_target_wide(&wide));
    for (int blend = 0; blend < 2; ++blend)
      for (int mode = 0; mode < (blend ? 4 : 1); ++mode)
        for (int check = 0; check < 2; ++check)
          for (int set = 0; set < 2; ++set) {
            g_semi_trans_enabled = blend, g_semi_trans_mode = mode, g_mask_check_bit = check, g_mask_set_bit = set;
            // Backgrounds of every extreme, a third of the words marked.
            uint32_t seed = (uint32_t)(scale * 131 + blend * 17 + mode * 5 + check * 3 + set);
            auto noise = [&seed](uint16_t* p, size_t n) {
              for (size_t i = 0; i < n; ++i) {
                seed = seed * 1664525u + 1013904223u;
                p[i] = (uint16_t)((seed >> 9) & 0x7FFF) | (uint16_t)(i % 3 == 0 ? 0x8000 : 0);
              }
            };
            const size_t hr_n = (size_t)hr.width * hr.height, wide_n = (size_t)wide.width * wide.height;
            noise(vram.pixels, 1024 * 512);
            noise(hr.pixels, hr_n);
            noise(wide.pixels, wide_n);
            std::vector<uint16_t> vram_ref(vram.pixels, vram.pixels + 1024 * 512);
            std::vector<uint16_t> hr_ref(hr.pixels, hr.pixels + hr_n), wide_ref(wide.pixels, wide.pixels + wide_n);
            RasterTarget vram_t = vram, hr_t = hr, wide_t = wide;
            vram_t.pixels = vram_ref.data();
            hr_t.pixels = hr_ref.data();
            wide_t.pixels = wide_ref.data();
            const int shift = sw_wide_shift();
            for (const Seg& g : segs) {
              sw_draw_shaded_line(g.x0, g.y0, g.c0, g.x1, g.y1, g.c1);
              // The points and colours as the rule states them.
              const int dx = std::abs(g.x1 - g.x0), dy = std::abs(g.y1 - g.y0);
              const int n = std::max(std::max(dx, dy), 1);
              int x = g.x0, y = g.y0, err = dx - dy;
              for (int k = 0;; ++k) {
                int c = 0;
                for (int ch = 0; ch < 3; ++ch) {
                  const int a = (g.c0 >> (5 * ch)) & 31, b = (g.c1 >> (5 * ch)) & 31;
                  c |= (a + k * (b - a) / n) << (5 * ch);
                }
                // VRAM first (the hi-res copy at 1x), then the blocks.
                if (scale > 1) sw_put_pixel(&vram_t, x, y, (uint16_t)c);
                for (int j = 0; j < scale; ++j)
                  for (int i = 0; i < scale; ++i) {
                    sw_put_pixel(&hr_t, x * scale + i, y * scale + j, (uint16_t)c);
                    sw_put_pixel(&wide_t, (x + shift) * scale + i, y * scale + j, (uint16_t)c);
                  }
                if (x == g.x1 && y == g.y1) break;
                const int e2 = 2 * err;
                if (e2 >= -dy) err -= dy, x += g.x0 < g.x1 ? 1 : -1;
                if (e2 <= dx) err += dx, y += g.y0 < g.y1 ? 1 : -1;
              }
            }
            if (scale > 1) {
              ASSERT_TRUE(std::equal(vram_ref.begin(), vram_ref.end(), vram.pixels))
                  << "VRAM, scale " << scale << " blend " << blend << " mode " << mode << " check " << check
                  << " set " << set;
            }
            ASSERT_TRUE(std::equal(hr_ref.begin(), hr_ref.end(), hr.pixels))
                << "hi-res, scale " << scale << " blend " << blend << " mode " << mode << " check " << check
                << " set " << set;
            ASSERT_TRUE(std::equal(wide_ref.begin(), wide_ref.end(), wide.pixels))
                << "wide, scale " << scale << " blend " << blend << " mode " << mode << " check " << check << " set "
                << set;
          }
    sw_wide_configure(0, 0);
  }
  g_semi_trans_enabled = saved[0], g_semi_trans_mode = saved[1], g_mask_check_bit = saved[2], g_mask_set_bit = saved[3];
  sw_renderer_set_scale(1);
}

}  // namespace
