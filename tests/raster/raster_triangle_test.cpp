// Triangle rasterization through GP0: coverage of small triangles (top-left
// rule, samples on integer coordinates), shared edges, both windings,
// degenerate triangles, clipping, Gouraud and textured interpolation in
// single precision, and the per-triangle precise and perspective state.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "raster_test_util.h"
#include "runtime/gpu/sw_raster.h"

using namespace gpu_test;
using namespace raster_test;

namespace {

using RasterTriangle = RasterTest;

struct Tri {
  std::array<int, 6> v;  // x0, y0, x1, y1, x2, y2
};

void flat_triangle(const Tri& t, uint32_t colour = 0x00F8F8F8, bool semi = false) {
  send({(semi ? 0x22000000u : 0x20000000u) | colour, xy(t.v[0], t.v[1]), xy(t.v[2], t.v[3]), xy(t.v[4], t.v[5])});
}

TEST_F(RasterTriangle, SmallTriangleCoverageInEveryWinding) {
  struct Case {
    Tri tri;
    int w, h;
    const char* expected;
  };
  const Case cases[] = {
      {{{0, 0, 4, 0, 0, 4}}, 5, 5, "####.|###..|##...|#....|....."},
      {{{0, 0, 5, 2, 1, 5}}, 6, 6, "......|.##...|.####.|.###..|.##...|......"},
      {{{0, 0, 1, 0, 0, 1}}, 2, 2, "#.|.."},
      {{{0, 0, 10, 1, 0, 2}}, 11, 3, "...........|##########.|..........."},
      {{{1, 1, 3, 1, 2, 3}}, 4, 4, "....|.##.|..#.|...."},
      {{{0, 0, 1, 1, 0, 2}}, 2, 3, "..|#.|.."},
      {{{0, 0, 3, 1, 1, 3}}, 4, 4, "....|.##.|.#..|...."},
  };
  for (const Case& c : cases) {
    int order[3] = {0, 1, 2};
    do {
      std::fill_n(gpu_get_vram(), 1024 * 16, 0);
      const auto& v = c.tri.v;
      flat_triangle({{v[2 * order[0]], v[2 * order[0] + 1], v[2 * order[1]], v[2 * order[1] + 1], v[2 * order[2]],
                      v[2 * order[2] + 1]}});
      EXPECT_EQ(coverage(0, 0, c.w, c.h), c.expected)
          << "triangle " << v[0] << "," << v[1] << " " << v[2] << "," << v[3] << " " << v[4] << "," << v[5]
          << " in vertex order " << order[0] << order[1] << order[2];
    } while (std::next_permutation(order, order + 3));
  }
}

TEST_F(RasterTriangle, SharedEdgesAreDrawnOnce) {
  // Additive blending of colour 1 on black: a pixel drawn twice would read 2.
  send({0xE1000020u});  // blend mode 1 (B + F)
  flat_triangle({{0, 0, 8, 0, 0, 8}}, 0x08, true);
  flat_triangle({{8, 0, 8, 8, 0, 8}}, 0x08, true);
  EXPECT_EQ(coverage(0, 0, 9, 9),
            "########.|########.|########.|########.|########.|########.|########.|########.|"
            ".........");

  // An octagon as a fan around its centre and as a fan around one corner:
  // the same pixels, none drawn twice.
  const int px[8] = {40, 52, 58, 52, 40, 28, 22, 28};
  const int py[8] = {20, 23, 32, 41, 44, 41, 32, 23};
  for (int i = 0; i < 8; ++i) send({0x22000008u, xy(40, 32), xy(px[i], py[i]), xy(px[(i + 1) % 8], py[(i + 1) % 8])});
  const std::string centre_fan = coverage(20, 18, 40, 28);
  for (int y = 18; y < 46; ++y)
    for (int x = 20; x < 60; ++x) ASSERT_LE(vram(x, y), 1) << x << "," << y;
  std::fill_n(gpu_get_vram(), 1024 * 64, 0);
  for (int i = 1; i < 7; ++i) send({0x22000008u, xy(px[0], py[0]), xy(px[i], py[i]), xy(px[i + 1], py[i + 1])});
  EXPECT_EQ(coverage(20, 18, 40, 28), centre_fan);
  for (int y = 18; y < 46; ++y)
    for (int x = 20; x < 60; ++x) ASSERT_LE(vram(x, y), 1) << x << "," << y;
  EXPECT_GT(count_set(20, 18, 40, 28), 500);
}

TEST_F(RasterTriangle, DegenerateTrianglesDrawNothing) {
  flat_triangle({{0, 3, 5, 3, 9, 3}});  // one row
  flat_triangle({{0, 0, 2, 2, 4, 4}});  // collinear
  flat_triangle({{7, 1, 7, 1, 7, 1}});  // one point
  send({0x34808080u, xy(0, 0), uv(0, 0), 0x808080u, xy(3, 6), uv(1, 0, tpage(8, 0, 0, 2)), 0x808080u, xy(6, 12),
        uv(2, 0)});  // collinear textured
  EXPECT_EQ(count_set(0, 0, 16, 16), 0);
}

TEST_F(RasterTriangle, ClippedToTheDrawingAreaAndToVram) {
  send({0xE3000000u | 1u << 10 | 2u, 0xE4000000u | 3u << 10 | 5u});
  flat_triangle({{0, 0, 12, 0, 0, 12}});
  EXPECT_EQ(coverage(0, 0, 8, 5), "........|..####..|..####..|..####..|........");
  open_drawing_area();
  std::fill_n(gpu_get_vram(), 1024 * 8, 0);
  // Negative rows and columns are skipped; only the sample point (0, 0) is inside.
  flat_triangle({{-2, -2, 3, -2, -2, 3}});
  EXPECT_EQ(coverage(0, 0, 3, 3), "#..|...|...");
  EXPECT_EQ(vram(1023, 511), 0);
}

TEST_F(RasterTriangle, GouraudInterpolation) {
  // Three equal colours give that exact colour everywhere.
  send({0x30F098A0u, xy(0, 0), 0x00F098A0u, xy(20, 3), 0x00F098A0u, xy(4, 17)});
  int drawn = 0;
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 20; ++x) {
      if (!vram(x, y)) continue;
      ++drawn;
      ASSERT_EQ(vram(x, y), rgb15(0xA0 >> 3, 0x98 >> 3, 0xF0 >> 3)) << x << "," << y;
    }
  EXPECT_GT(drawn, 100);

  // Red 0 on the left, 31 on the right of row 0, truncated in float.
  std::fill_n(gpu_get_vram(), 1024 * 40, 0);
  send({0x30000000u, xy(0, 0), 0x000000F8u, xy(32, 0), 0x00000000u, xy(0, 32)});
  EXPECT_EQ(vram(0, 0), 0);
  EXPECT_EQ(vram(1, 0), 0);
  EXPECT_EQ(vram(15, 0), 14);
  EXPECT_EQ(vram(16, 0), 15);
  EXPECT_EQ(vram(31, 0), 30);
  EXPECT_EQ(vram(32, 0), 0) << "the right end is excluded";
  // Row 16: the right end is 31 + trunc(0.5 x -31) = 16, the span 0..15.
  EXPECT_EQ(vram(7, 16), 7);
  EXPECT_EQ(vram(8, 16), 8);
  EXPECT_EQ(vram(15, 16), 15);
  EXPECT_EQ(vram(16, 16), 0);
}

// A 15-bit texture at page (8, 1) whose texel (u, v) is 1 + u + (v & 63) x 256.
void texture_of_coordinates() {
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u) set_vram(512 + u, 256 + v, (uint16_t)(1 + u + ((v & 63) << 8)));
}
int texel_u(uint16_t word) { return (word - 1) & 255; }
const uint32_t kPage15 = tpage(8, 1, 0, 2);

TEST_F(RasterTriangle, TexturedInterpolationTruncates) {
  texture_of_coordinates();
  // Raw texture (bit 24): texels unmodulated.
  send({0x25000000u, xy(0, 0), uv(0, 0), xy(255, 0), uv(255, 0, kPage15), xy(0, 10), uv(0, 0)});
  EXPECT_EQ(coverage(253, 0, 3, 1), "##.") << "row 0 from x 0 to 254";
  for (int x = 0; x < 255; ++x) ASSERT_EQ(texel_u(vram(x, 0)), x) << x;
  EXPECT_EQ(coverage(24, 9, 4, 1), "##..") << "row 9 from x 0 to 25";
  // Row 9: uR = 255 + 0.9 x -255 = 25.5 over 26 pixels.
  const int row9[26] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  for (int x = 0; x < 26; ++x) EXPECT_EQ(texel_u(vram(x, 9)), row9[x]) << x;
}

TEST_F(RasterTriangle, ShadedTexturedColoursModulate) {
  for (int u = 0; u < 16; ++u) set_vram(512 + u, 256, rgb15(16, 20, 31));
  // Vertex colour 0x40 per channel: factor 8 halves each channel.
  send({0x34404040u, xy(0, 0), uv(0, 0), 0x404040u, xy(16, 0), uv(15, 0, kPage15), 0x404040u, xy(0, 8), uv(0, 0)});
  EXPECT_EQ(vram(0, 0), rgb15(8, 10, 15));
  EXPECT_EQ(vram(5, 2), rgb15(8, 10, 15));
  // Red 0xF8 at every vertex: factor 31 saturates; raw ignores the colours.
  send({0x34F8F8F8u, xy(0, 20), uv(0, 0), 0xF8F8F8u, xy(16, 20), uv(15, 0, kPage15), 0xF8F8F8u, xy(0, 28), uv(0, 0)});
  EXPECT_EQ(vram(1, 21), rgb15(31, 31, 31));
  send({0x35000000u, xy(0, 30), uv(0, 0), 0u, xy(16, 30), uv(15, 0, kPage15), 0u, xy(0, 38), uv(0, 0)});
  EXPECT_EQ(vram(1, 31), rgb15(16, 20, 31));
}

TEST_F(RasterTriangle, FilteredRowsFetchedAheadMatchPixelByPixel) {
  // A noisy 4-bit texture with transparent and blending texels at page 10.
  uint32_t seed = 99;
  for (int v = 0; v < 32; ++v)
    for (int w = 0; w < 8; ++w) {
      seed = seed * 1664525u + 1013904223u;
      set_vram(640 + w, v, (uint16_t)(seed >> 16));
    }
  for (int i = 0; i < 16; ++i) set_vram(16 + i, 500, (uint16_t)(i == 3 ? 0 : (0x1357 * i) ^ (i & 1 ? 0x8000 : 0)));
  sw_set_texture_filter(1);
  // Drawn far from the texture, rows are fetched four pixels ahead; drawn
  // inside the page's footprint (away from the texels used), pixel by pixel.
  const int places[2][2] = {{100, 100}, {660, 100}};
  for (const auto& at : places) {
    const int x = at[0], y = at[1];
    send({0x3C808080u, xy(x, y), uv(0, 0, clut(16, 500)), 0x00406080u, xy(x + 37, y + 3), uv(31, 2, tpage(10, 0, 0, 0)),
          0x00FF8020u, xy(x + 2, y + 41), uv(1, 31), 0x00A0A0A0u, xy(x + 33, y + 36), uv(30, 29)});
  }
  sw_set_texture_filter(0);
  int drawn = 0;
  for (int j = 0; j < 42; ++j)
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(vram(100 + i, 100 + j), vram(660 + i, 100 + j)) << i << "," << j;
      drawn += vram(100 + i, 100 + j) != 0;
    }
  EXPECT_GT(drawn, 1000);
}

TEST_F(RasterTriangle, PrecisionStateLivesForOneTriangle) {
  const int before = sw_perspective_triangle_count();
  sw_set_perspective_triangle(1, 1.0f, 0.0f, 1.0f);
  EXPECT_EQ(g_perspective_valid, 0) << "a weight of zero";
  EXPECT_EQ(g_perspective_q[1], 0.0f);
  EXPECT_EQ(sw_perspective_triangle_count(), before);
  sw_set_perspective_triangle(1, 1.0f, 0.5f, 0.25f);
  EXPECT_EQ(g_perspective_valid, 1);
  EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
  sw_set_precise_triangle(1, 1 << 16, 2 << 16, 3 << 16, 4 << 16, 5 << 16, 6 << 16);
  EXPECT_EQ(g_precise_valid, 1);
  EXPECT_EQ(g_precise_y16[2], 6 << 16);
  // A collinear textured triangle draws nothing and still consumes the state.
  sw_draw_textured_triangle(0, 0, 0, 0, 2, 2, 0, 0, 4, 4, 0, 0, 0, 0, (int)kPage15);
  EXPECT_EQ(g_perspective_valid, 0);
  EXPECT_EQ(g_precise_valid, 0);
  sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
  sw_draw_line(0, 0, 1, 1, 0x1F);
  EXPECT_EQ(g_precise_valid, 1) << "lines ignore it";
  sw_draw_flat_triangle(0, 0, 1, 0, 0, 1, 0x1F);
  EXPECT_EQ(g_precise_valid, 0);
}

TEST_F(RasterTriangle, PerspectiveWeightsCorrectTextureCoordinates) {
  texture_of_coordinates();
  sw_set_color_modulation(128, 128, 128, 1);
  sw_set_perspective_triangle(1, 1.0f, 0.25f, 1.0f);
  sw_draw_textured_triangle(0, 0, 0, 0, 20, 0, 20, 0, 0, 10, 0, 10, 0, 0, (int)kPage15);
  // Row 0: q from 1 to 0.25 and u q from 0 to 5 across 20 pixels.
  const int expected[10] = {0, 0, 1, 1, 2, 4, 5, 7, 10, 13};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(texel_u(vram(2 * i, 0)), expected[i]) << 2 * i;
  EXPECT_EQ(g_perspective_valid, 0);
  // Without weights the same triangle is affine.
  sw_draw_textured_triangle(0, 20, 0, 0, 20, 20, 20, 0, 0, 30, 0, 10, 0, 0, (int)kPage15);
  EXPECT_EQ(texel_u(vram(10, 20)), 10);
}

}  // namespace
