// Rectangles, sprites (one texel per pixel, stretched, mirrored) and
// Bresenham lines with both end points and interpolated colours, drawn
// through GP0.
#include <gtest/gtest.h>

#include <algorithm>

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
// check and the mask set, against the one-pixel rule: every length from 0 to
// 40 (whole steps of eight and the rest), over backgrounds of every channel
// extreme and half of them masked.
TEST_F(RasterRect, RowRuleMatchesTheOnePixelRule) {
  const uint16_t fronts[] = {rgb15(31, 0, 16), rgb15(1, 30, 7), rgb15(0, 0, 0), rgb15(31, 31, 31)};
  uint16_t back[48];
  for (int i = 0; i < 48; ++i)
    back[i] = (uint16_t)((i * 7919u) ^ (i * 2654435761u >> 7)) | (uint16_t)((i % 3 == 0) ? 0x8000 : 0);
  back[1] = 0x7FFF;
  back[2] = 0;
  const int32_t saved[4] = {g_semi_trans_enabled, g_semi_trans_mode, g_mask_check_bit, g_mask_set_bit};
  for (int blend = 0; blend < 2; ++blend)
    for (int mode = 0; mode < 4; ++mode)
      for (int check = 0; check < 2; ++check)
        for (int set = 0; set < 2; ++set)
          for (uint16_t front : fronts)
            for (int n = 0; n <= 40; n += (n < 17 ? 1 : 7)) {
              g_semi_trans_enabled = blend, g_semi_trans_mode = mode, g_mask_check_bit = check, g_mask_set_bit = set;
              uint16_t got[48], want[48];
              std::copy(back, back + 48, got);
              std::copy(back, back + 48, want);
              sw_rule_row(got + 3, n, front);
              RasterTarget t{};
              t.pixels = want;
              t.width = 48;
              t.height = 1;
              t.clip_x2 = 47;
              for (int x = 3; x < 3 + n; ++x) sw_put_pixel(&t, x, 0, front);
              for (int x = 0; x < 48; ++x)
                ASSERT_EQ(got[x], want[x]) << "blend " << blend << " mode " << mode << " check " << check << " set "
                                           << set << " front " << front << " n " << n << " x " << x;
            }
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

}  // namespace
