// Triangle rasterization through GP0: coverage of small triangles (top-left
// rule, samples on integer coordinates), shared edges, both windings,
// degenerate triangles, clipping, Gouraud and textured interpolation in
// single precision, and the per-triangle precise and perspective state.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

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

// The textured rule for one triangle on one target, pixel by pixel as the
// rasterizer states it: 32.32 edges, rows from the top (the bottom row
// excluded), every attribute interpolated in single precision along the
// edges and across the row, perspective coordinates the products over the
// weight, factors truncated and clamped; texels read from tex as it stands.
struct RefTriangle {
  int xs[3], ys[3];
  float a[3][8];  // u, v, r, g, b, q, u q, v q at each vertex
  bool shaded, persp, raw;
  int mr, mg, mb;

  void draw(const RasterTarget* t, const SwTexture* tex) const {
    int o[3] = {0, 1, 2};
    std::sort(o, o + 3, [&](int i, int j) { return ys[i] < ys[j]; });
    const int T = o[0], M = o[1], B = o[2];
    if (ys[B] == ys[T]) return;
    auto edge_x = [](int xa, int ya, int xb, int yb, int y) {
      const int64_t dy = yb - ya, dx = xb - xa;
      const int64_t bias = dx > 0 ? dy - 1 : (dx < 0 ? 1 - dy : 0);
      const int64_t step = (dx * (int64_t(1) << 32) + bias) / dy;
      return (int)((xa * (int64_t(1) << 32) + 0xFFFFF800LL + step * (y - ya)) >> 32);
    };
    const int y0 = std::max(ys[T], std::max(t->clip_y1, 0)), y1 = std::min(ys[B], std::min(t->clip_y2 + 1, t->height));
    for (int y = y0; y < y1; ++y) {
      const bool upper = y < ys[M];
      const int xl = edge_x(xs[T], ys[T], xs[B], ys[B], y);
      const int xs_ = upper ? edge_x(xs[T], ys[T], xs[M], ys[M], y) : edge_x(xs[M], ys[M], xs[B], ys[B], y);
      const bool long_left = xl <= xs_;
      const int left = std::min(xl, xs_), right = std::max(xl, xs_);
      const float tl = (float)(y - ys[T]) / (float)(ys[B] - ys[T]);
      const int sd = upper ? ys[M] - ys[T] : ys[B] - ys[M];
      const float ts = (float)(upper ? y - ys[T] : y - ys[M]) / (float)(sd != 0 ? sd : 1);
      float al[8], ar[8];
      for (int k = 0; k < 8; ++k) {
        const float lv = a[T][k] + tl * (a[B][k] - a[T][k]);
        const float sv = upper ? a[T][k] + ts * (a[M][k] - a[T][k]) : a[M][k] + ts * (a[B][k] - a[M][k]);
        al[k] = long_left ? lv : sv;
        ar[k] = long_left ? sv : lv;
      }
      const int x0 = std::max(left, std::max(t->clip_x1, 0)), x1 = std::min(right, std::min(t->clip_x2 + 1, t->width));
      for (int x = x0; x < x1; ++x) {
        const float s = (float)(x - left) / (float)(right - left);
        auto at = [&](int k) { return al[k] + s * (ar[k] - al[k]); };
        float u = at(0), v = at(1);
        if (persp) {
          const float q = at(5);
          if (q > 1e-12f) u = at(6) / q, v = at(7) / q;
        }
        int f[3] = {mr, mg, mb};
        if (shaded && !raw)
          for (int k = 0; k < 3; ++k) f[k] = std::clamp((int)at(2 + k), 0, 31);
        put_textured(t, x, y, sw_texel(tex, (int)u, (int)v), f[0], f[1], f[2], raw);
      }
    }
  }
};

// Textured and shaded textured triangles of every depth under every write
// rule, affine and with perspective weights, raw, modulated or neutral,
// vertex colours all different, two alike or all alike (rows of one colour),
// at every scale and with the row kernels of every instruction set the host
// has, against RefTriangle: VRAM and the hi-res copy each beside a reference
// copy, small and large triangles, partly outside the drawing area, and now
// and then over their own texture page.
TEST_F(RasterTriangle, TexturedTrianglesFollowTheOnePixelRule) {
  uint32_t seed = 11;
  auto next = [&seed](int lo, int hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (int)((seed >> 8) % (uint32_t)(hi - lo + 1));
  };
  const int32_t saved[4] = {g_semi_trans_enabled, g_semi_trans_mode, g_mask_check_bit, g_mask_set_bit};
  const int saved_isa = sw_row_isa();
  int drawn = 0;
  for (int isa : {SW_ISA_SSE2, SW_ISA_AVX2}) {
    if (sw_row_isa_set(isa) != isa) continue;
    for (int scale = 1; scale <= 4; ++scale) {
      sw_renderer_set_scale(scale);
      ReferenceTargets ref;
      ref.reset(seed + (uint32_t)(isa * 8 + scale));
      for (int k = 0; k < 48; ++k) {
        g_semi_trans_enabled = k % 5 == 1, g_semi_trans_mode = next(0, 3), g_mask_check_bit = k % 3 == 2,
        g_mask_set_bit = k % 4 == 3;
        const int depth = k % 3, page = depth == 0 ? 10 : depth == 1 ? 12 : 14;
        const int tp = page | depth << 7, clut_y = 480 + (depth == 1);
        RefTriangle r{};
        const int size = k % 4 == 0 ? next(40, 90) : next(3, 24);
        const bool own_page = k % 11 == 10;
        const int bx = own_page ? 640 + next(0, 40) : next(-20, 1000), by = own_page ? next(0, 200) : next(250, 500);
        for (int j = 0; j < 3; ++j) {
          r.xs[j] = bx + next(0, size);
          r.ys[j] = by + next(0, size);
        }
        int us[3], vs[3];
        uint32_t cs[3];
        // All different, two alike, all alike, or a flat top of one colour
        // over another at the bottom: every row is of one colour, which
        // changes down the triangle (batches of constant factors end and
        // start inside it).
        const int colours = (k / 2) % 4;  // shaded triangles are the even ones
        for (int j = 0; j < 3; ++j) {
          us[j] = next(0, 255), vs[j] = next(0, 255);
          cs[j] = colours == 2 && j > 0 ? cs[0] : colours == 1 && j == 2 ? cs[1] : (uint32_t)next(0, 0xFFFFFF);
        }
        if (colours == 3) {
          r.ys[1] = r.ys[0] = std::min(r.ys[0], r.ys[1]);
          r.ys[2] = r.ys[0] + size;
          cs[1] = cs[0];
        }
        r.shaded = k % 2 == 0;
        r.raw = k % 7 == 3;
        r.persp = k % 3 == 1;
        const float q[3] = {(float)next(1, 100) / 100.0f, (float)next(1, 100) / 100.0f, (float)next(1, 100) / 100.0f};
        for (int j = 0; j < 3; ++j) {
          const float c[3] = {(float)((cs[j] >> 3) & 31), (float)((cs[j] >> 11) & 31), (float)((cs[j] >> 19) & 31)};
          const float row[8] = {(float)us[j], (float)vs[j], c[0], c[1], c[2], q[j], (float)us[j] * q[j],
                                (float)vs[j] * q[j]};
          std::copy(row, row + 8, r.a[j]);
        }
        if (r.shaded) {
          r.mr = r.mg = r.mb = 16;
        } else {
          sw_set_color_modulation(next(0, 255), k % 6 == 0 ? 128 : next(0, 255), 128, r.raw);
          r.mr = g_mod_r, r.mg = g_mod_g, r.mb = g_mod_b;
        }
        if (r.persp) sw_set_perspective_triangle(1, q[0], q[1], q[2]);
        if (r.shaded)
          sw_draw_shaded_textured_triangle(r.xs[0], r.ys[0], us[0], vs[0], cs[0], r.xs[1], r.ys[1], us[1], vs[1],
                                           cs[1], r.xs[2], r.ys[2], us[2], vs[2], cs[2], 640, clut_y, tp, r.raw);
        else
          sw_draw_textured_triangle(r.xs[0], r.ys[0], us[0], vs[0], r.xs[1], r.ys[1], us[1], vs[1], r.xs[2], r.ys[2],
                                    us[2], vs[2], 640, clut_y, tp);
        // The reference: VRAM first, its texture as it stands; then the
        // hi-res copy, reading VRAM as the VRAM pass left it.
        const SwTexture tex = ref.texture(tp, 640, clut_y);
        const int64_t area = (int64_t)(r.xs[1] - r.xs[0]) * (r.ys[2] - r.ys[0]) -
                             (int64_t)(r.xs[2] - r.xs[0]) * (r.ys[1] - r.ys[0]);
        if (area != 0) {
          r.draw(&ref.vram_t, &tex);
          if (ref.has_hr) {
            RefTriangle h = r;
            for (int j = 0; j < 3; ++j) h.xs[j] *= scale, h.ys[j] *= scale;
            h.draw(&ref.hr_t, &tex);
          }
          ++drawn;
        }
        ASSERT_TRUE(ref.vram_same()) << "VRAM, isa " << isa << " scale " << scale << " case " << k << " depth "
                                     << depth << " shaded " << r.shaded << " persp " << r.persp << " raw " << r.raw
                                     << " colours " << colours;
        ASSERT_TRUE(ref.hr_same()) << "hi-res, isa " << isa << " scale " << scale << " case " << k << " depth "
                                   << depth << " shaded " << r.shaded << " persp " << r.persp << " raw " << r.raw
                                   << " colours " << colours;
      }
    }
  }
  sw_row_isa_set(saved_isa);
  g_semi_trans_enabled = saved[0], g_semi_trans_mode = saved[1], g_mask_check_bit = saved[2], g_mask_set_bit = saved[3];
  sw_set_color_modulation(128, 128, 128, 0);
  sw_renderer_set_scale(1);
  EXPECT_GT(drawn, 150);
}

}  // namespace
