// The drawing half of GP0 primitive execution, seen from the renderer: size
// limits, drawing offset and trivial reject, the quad split and its
// shortcuts, sprite detection, rectangle size masks, the order of state
// calls, the shaded-quad capture and texture correction.
#include <gtest/gtest.h>

#include "raster_test_util.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/sw_raster.h"

using namespace gpu_test;
using namespace raster_test;

namespace {

class Gp0Draw : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    use_recording_renderer();
  }
  // Draw calls only (no state calls).
  std::vector<std::string> draws() { return calls_of("draw_"); }
};

using Strings = std::vector<std::string>;

TEST_F(Gp0Draw, SizeLimitsOnRawCoordinates) {
  send({0x20000000u, xy(-512, 0), xy(511, 0), xy(0, 5)});  // 1023 columns
  send({0x20000000u, xy(-512, 0), xy(512, 0), xy(0, 5)});  // 1024
  send({0x20000000u, xy(0, -200), xy(5, 311), xy(9, 0)});  // 511 rows
  send({0x20000000u, xy(0, -200), xy(5, 312), xy(9, 0)});  // 512
  EXPECT_EQ(draws(), (Strings{"draw_flat_triangle -512 0 511 0 0 5 0000", "draw_flat_triangle 0 -200 5 311 9 0 0000"}));
  // A quad whose first triangle is too big draws its second alone.
  calls().clear();
  send({0x28000000u, xy(-600, 0), xy(10, 0), xy(500, 10), xy(20, 10)});
  EXPECT_EQ(draws(), (Strings{"draw_flat_triangle 500 10 10 0 20 10 0000"}));
  // Lines: more than 1023 columns or 511 rows apart.
  calls().clear();
  send({0x40000000u, xy(-512, 0), xy(512, 0), 0x40000000u, xy(0, 0), xy(0, 511)});
  EXPECT_EQ(draws(), (Strings{"draw_line 0 0 0 511 0000"}));
}

TEST_F(Gp0Draw, OffsetThenRejectAgainstTheArea) {
  send({0xE3000000u | 20u << 10 | 100u, 0xE4000000u | 60u << 10 | 200u,
        0xE5000000u | 5u << 11 | (uint32_t)(-10 & 0x7FF)});
  calls().clear();
  send({0x20000000u, xy(100, 10), xy(109, 10), xy(100, 14)});  // x 90..99: left of the area
  send({0x20000000u, xy(100, 10), xy(110, 10), xy(100, 15)});  // reaches x 100, y 15..20
  send({0x20000000u, xy(150, 56), xy(160, 56), xy(150, 70)});  // y 61.. below the area
  send({0x20000000u, xy(150, 55), xy(160, 56), xy(150, 70)});  // touches row 60
  EXPECT_EQ(draws(),
            (Strings{"draw_flat_triangle 90 15 100 15 90 20 0000", "draw_flat_triangle 140 60 150 61 140 75 0000"}));
  // Rejected primitives make no renderer call at all.
  calls().clear();
  send({0x62000000u, xy(0, 0), wh(105, 4), 0x68000000u, xy(300, 30), 0x40000000u, xy(0, 0), xy(104, 14)});
  EXPECT_TRUE(calls().empty());
  // Rectangles: [x, x + w) must reach the area.
  send({0x60000000u, xy(0, 20), wh(110, 1), 0x60000000u, xy(0, 20), wh(111, 1)});
  EXPECT_EQ(draws(), (Strings{"draw_flat_rect -10 25 111 1 0000"}));
}

TEST_F(Gp0Draw, QuadsAndTheirShortcuts) {
  send({0x28000010u, xy(0, 0), xy(8, 0), xy(0, 8), xy(8, 8)});
  EXPECT_EQ(draws(), (Strings{"draw_flat_triangle 0 0 8 0 0 8 0002", "draw_flat_triangle 0 8 8 0 8 8 0002"}));
  // The same quad semi-transparent is one rectangle, in any vertex order.
  calls().clear();
  send({0x2A000010u, xy(8, 8), xy(0, 0), xy(8, 0), xy(0, 8)});
  EXPECT_EQ(calls(), (Strings{"set_semi_transparency 1 0", "draw_flat_rect 0 0 8 8 0002"}));
  // Not axis-aligned: two triangles still.
  calls().clear();
  send({0x2A000010u, xy(0, 0), xy(8, 1), xy(0, 8), xy(8, 8)});
  EXPECT_EQ(draws().size(), 2u);
  // A flat quad over the whole display from its corner is one rectangle,
  // drawn with the offset and without the reject.
  send({0xE3000000u | 300u, 0xE4000000u | 300u, 0xE5000000u | 2u << 11 | 1u});
  calls().clear();
  send({0x28000010u, xy(-4, -2), xy(320, -2), xy(-4, 240), xy(320, 240)});
  EXPECT_EQ(calls(), (Strings{"set_semi_transparency 0 0", "draw_flat_rect -3 0 324 242 0002"}));
  // One row short of the display: rejected as a pair of triangles.
  calls().clear();
  send({0x28000010u, xy(0, 0), xy(320, 0), xy(0, 239), xy(320, 239)});
  EXPECT_TRUE(calls().empty());
}

TEST_F(Gp0Draw, TexturedQuadsAsSprites) {
  const uint32_t pal = clut(32, 480), page = tpage(5, 1, 2, 1);
  const int attr = (int)page;
  send({0x2C808080u, xy(10, 20), uv(0, 0, pal), xy(26, 20), uv(16, 0, page), xy(10, 28), uv(0, 8), xy(26, 28),
        uv(16, 8)});
  EXPECT_EQ(calls(), (Strings{"set_color_modulation 128 128 128 0", "set_semi_transparency 0 2",
                              "draw_textured_rect 10 20 16 8 0 0 32 480 " + std::to_string(attr)}));
  EXPECT_EQ(gpu_read_gpustat() & 0x1FF, page) << "the page became the draw mode";
  // Listed right to left and bottom to top: the same sprite.
  calls().clear();
  send({0x2C808080u, xy(26, 28), uv(16, 8, pal), xy(10, 28), uv(0, 8, page), xy(26, 20), uv(16, 0), xy(10, 20),
        uv(0, 0)});
  EXPECT_EQ(draws(), (Strings{"draw_textured_rect 10 20 16 8 0 0 32 480 " + std::to_string(attr)}));
  // u right to left: mirrored, stretched form.
  calls().clear();
  send({0x2C808080u, xy(10, 20), uv(15, 0, pal), xy(26, 20), uv(0, 0, page), xy(10, 28), uv(15, 8), xy(26, 28),
        uv(0, 8)});
  EXPECT_EQ(draws(), (Strings{"draw_textured_rect_scaled 10 20 16 8 15 0 0 8 32 480 " + std::to_string(attr)}));
  // A rotated texture is two triangles, each with its own preparation.
  calls().clear();
  send({0x2C808080u, xy(10, 20), uv(0, 0, pal), xy(26, 20), uv(0, 8, page), xy(10, 28), uv(16, 0), xy(26, 28),
        uv(16, 8)});
  EXPECT_EQ(calls(),
            (Strings{"set_color_modulation 128 128 128 0", "set_semi_transparency 0 2", "set_perspective_triangle 0",
                     "set_precise_triangle 0", "set_perspective_triangle 0",
                     "draw_textured_triangle 10 20 0 0 26 20 0 8 10 28 16 0 32 480 " + std::to_string(attr),
                     "set_perspective_triangle 0", "set_precise_triangle 0", "set_perspective_triangle 0",
                     "draw_textured_triangle 10 28 16 0 26 20 0 8 26 28 16 8 32 480 " + std::to_string(attr)}));
}

TEST_F(Gp0Draw, ShadedAndTexturedTriangles) {
  send({0x30000010u, xy(0, 0), 0x00000800u, xy(8, 0), 0x00080000u, xy(0, 8)});
  EXPECT_EQ(calls(), (Strings{"set_semi_transparency 0 0", "set_perspective_triangle 0", "set_precise_triangle 0",
                              "draw_gouraud_triangle 0 0 0002 8 0 0020 0 8 0400"}));
  calls().clear();
  // Shaded textured: 24-bit colours, raw flag, no modulation call.
  send({0x37102030u, xy(0, 0), uv(1, 2, clut(16, 3)), 0x00405060u, xy(8, 0), uv(3, 4, tpage(1, 0, 3, 2)), 0x00708090u,
        xy(0, 8), uv(5, 6)});
  EXPECT_EQ(calls(),
            (Strings{"set_semi_transparency 1 3", "set_perspective_triangle 0", "set_precise_triangle 0",
                     "set_perspective_triangle 0",
                     "draw_shaded_textured_triangle 0 0 1 2 102030 8 0 3 4 405060 0 8 5 6 708090 16 3 353 1"}));
}

TEST_F(Gp0Draw, RectangleSizesAndKinds) {
  send({0x60000000u, xy(0, 0), 0x0200FFFFu});            // width clamps to 1023, height to 511
  send({0x64000000u, xy(0, 0), uv(0, 0), 0x02030405u});  // width bits 0-9, height bits 16-24
  send({0x60000000u, xy(0, 0), wh(0, 5)});               // nothing
  send({0x64000000u, xy(0, 0), uv(0, 0), wh(5, 0)});     // nothing
  send({0xE1000000u | tpage(3, 1, 1, 0), 0x7C000000u, xy(4, 5), uv(6, 7, clut(48, 2))});
  send({0x74000000u, xy(4, 5), uv(6, 7, clut(48, 2)), 0x6C000000u, xy(4, 5), uv(6, 7, clut(48, 2))});
  send({0x70000000u, xy(4, 5), 0x78000000u, xy(4, 5), 0x68000000u, xy(4, 5)});
  const std::string attr = std::to_string(tpage(3, 1, 1, 0));
  EXPECT_EQ(draws(),
            (Strings{"draw_flat_rect 0 0 1023 511 0000", "draw_textured_rect 0 0 5 3 0 0 0 0 0",
                     "draw_textured_rect 4 5 16 16 6 7 48 2 " + attr, "draw_textured_rect 4 5 8 8 6 7 48 2 " + attr,
                     "draw_textured_rect 4 5 1 1 6 7 48 2 " + attr, "draw_flat_rect 4 5 8 8 0000",
                     "draw_flat_rect 4 5 16 16 0000", "draw_flat_rect 4 5 1 1 0000"}));
}

TEST_F(Gp0Draw, FixedRectanglesAndTheReject) {
  send({0xE3000000u | 100u << 10 | 100u, 0xE4000000u | 200u << 10 | 200u});
  calls().clear();
  send({0x68000000u, xy(99, 150), 0x68000000u, xy(100, 150)});  // dots: inside only
  send({0x70000000u, xy(92, 150), 0x70000000u, xy(93, 150)});   // 8 x 8: [x, x + 8)
  send({0x7C000000u, xy(84, 150), uv(0, 0), 0x7C000000u, xy(85, 150), uv(0, 0)});
  send({0x78000000u, xy(0, 0)});            // flat 16 x 16: no reject
  send({0x6C000000u, xy(0, 0), uv(0, 0)});  // textured dot: no reject
  EXPECT_EQ(draws(), (Strings{"draw_flat_rect 100 150 1 1 0000", "draw_flat_rect 93 150 8 8 0000",
                              "draw_textured_rect 85 150 16 16 0 0 0 0 0", "draw_flat_rect 0 0 16 16 0000",
                              "draw_textured_rect 0 0 1 1 0 0 0 0 0"}));
}

TEST_F(Gp0Draw, ShadedQuadCaptureSeesOnlyDrawnQuads) {
  GpuShadedQuad* records = nullptr;
  gpu_arm_shaded_quad_capture();
  send({0xE5000000u | 1u << 11 | 2u});
  send({0x38000001u, xy(0, 0), 0x2u, xy(4, 0), 0x3u, xy(0, 4), 0x4u, xy(4, 4)});
  send({0xE3000000u | 100u, 0xE4000000u | 100u << 10 | 200u});
  send({0x38000005u, xy(0, 0), 0x6u, xy(4, 0), 0x7u, xy(0, 4), 0x8u, xy(4, 4)});  // rejected
  ASSERT_EQ(gpu_get_shaded_quad_capture(&records), 1);
  const GpuShadedQuad& q = records[0];
  EXPECT_EQ(q.v[0], 2);
  EXPECT_EQ(q.v[3], 6);
  EXPECT_EQ(q.v[7], 5);
  EXPECT_EQ(q.c[0], 1u);
  EXPECT_EQ(q.c[3], 4u);
  EXPECT_EQ(calls_of("draw_gouraud_triangle").size(), 2u);
}

TEST_F(Gp0Draw, TextureCorrectionCountsWhyNoWeights) {
  const GpuTexcorrStats before = s_texcorr;
  EXPECT_EQ(gpu_texture_correction_enabled(), 0);
  const uint32_t tri[] = {0x24808080u, xy(0, 0), uv(0, 0), xy(8, 0), uv(8, 0, tpage(8, 0, 0, 2)), xy(0, 8), uv(0, 8)};
  for (uint32_t w : tri) gpu_write_gp0(w);
  EXPECT_EQ(s_texcorr.attempts - before.attempts, 1u);
  EXPECT_EQ(s_texcorr.no_correction - before.no_correction, 1u);
  gpu_texture_correction_set(5);
  EXPECT_EQ(gpu_texture_correction_enabled(), 1);
  for (uint32_t w : tri) {
    gpu_set_gp0_source(0xFFFFFFFFu);
    gpu_write_gp0(w);
  }
  EXPECT_EQ(s_texcorr.no_source - before.no_source, 1u) << "packets with no known source get no weights";
  EXPECT_EQ(s_texcorr.armed, before.armed);
  EXPECT_TRUE(calls_of("set_perspective_triangle 1").empty());
  gpu_texture_correction_set(0);
  EXPECT_EQ(gpu_texture_correction_enabled(), 0);
}

}  // namespace
