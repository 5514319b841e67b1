// Rectangles, sprites (one texel per pixel, stretched, mirrored) and
// Bresenham lines with both end points and interpolated colours, drawn
// through GP0.
#include <gtest/gtest.h>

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
