// Native-wide targets of the OpenGL renderer: the native-wide scene against
// the software surface, fast path on and off; slots and their limits, clears,
// read-outs, the textured-edge stretch, full-width rectangles and ablation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl_test_util.h"
#include "raster/raster_test_util.h"
#include "runtime/gpu/gl_internal.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_nw_draw.h"
#include "support/ws_support.h"

using namespace gl_test;
using namespace gpu_test;
using namespace raster_test;

namespace {

class GlWide : public GlTest {
 protected:
  void TearDown() override {
    ws_scene_reset();
    gl_renderer_set_wide_fast(1);
    gl_renderer_set_ws_ablate(0);
    GlTest::TearDown();
  }
  // A surface of width x 512 at scale 1 with extra columns off.
  static void wide(int width, int off) { gr_wide_configure(width, off); }
  static uint32_t surface_pixel(int base, int x, int y) {
    std::vector<uint32_t> row(2048);
    EXPECT_GT(gr_render_wide_display(row.data(), (int)row.size() * 4, base, y, 1), 0);
    return row[(size_t)x];
  }
};

// The surface of base 0 after the native-wide scene on the software
// renderer, the reference of the OpenGL runs.
std::vector<uint16_t> software_surface() {
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gpu_init();
  ws_scene_setup();
  ws_scene_draw();
  int w = 0;
  std::vector<uint16_t> s = ws_surface_image(&w);
  EXPECT_EQ(w, 426);
  ws_scene_reset();
  gr_set_backend(GR_BACKEND_OPENGL);
  gpu_init();
  return s;
}

class GlWideScene : public GlWide, public ::testing::WithParamInterface<int> {
 protected:
  bool starts_pipeline() const override { return false; }
};

TEST_P(GlWideScene, MatchesTheSoftwareSurface) {
  const std::vector<uint16_t> want = software_surface();
  start(1);
  gl_renderer_set_wide_fast(GetParam());
  ws_scene_setup();
  ws_scene_draw();
  int w = 0;
  const std::vector<uint16_t> got = ws_surface_image(&w);
  ASSERT_EQ(w, 426);
  ASSERT_EQ(got.size(), want.size());
  const ImageDiff d = compare_images(got.data(), want.data(), 426, 426, 512, 1);
  EXPECT_EQ(d.over_tolerance, 0) << describe(d);
  // The boxes and both margins, exactly.
  for (int x : {2, 10, 20, 405, 410, 423}) {
    for (int y : {5, 145, 205}) EXPECT_EQ(got[(size_t)y * 426 + x], want[(size_t)y * 426 + x]) << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(FastPath, GlWideScene, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "on" : "off"; });

TEST_F(GlWide, FourSlotsKeyedByBaseNeverEvicted) {
  open_drawing_area();
  wide(426, 53);
  for (int base : {0, 320, 512, 704}) {
    gr_wide_set_target(base);
    gr_wide_clear(base, 0, 8, 0x001F);
  }
  // A fifth display buffer gets no target: its draws reach VRAM only.
  gr_wide_set_target(832);
  send({0x600000F8u, xy(832, 0), wh(8, 8)});
  uint32_t row[426];
  EXPECT_EQ(gr_render_wide_display(row, sizeof row, 832, 0, 1), 0);
  EXPECT_EQ(gr_vram_read(832, 0), 0x001F);
  for (int base : {0, 320, 512, 704}) {
    ASSERT_EQ(gr_render_wide_display(row, sizeof row, base, 0, 1), 426) << base;
    EXPECT_EQ(row[0] & 0xFF000000u, 0xFF000000u) << "alpha forced";
  }
  // A new width frees them; width 0 frees them and the offset with them.
  int cur, base, width, off;
  gr_wide_configure(0, 53);
  gl_wide_state(&cur, &base, &width, &off);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(off, 0);
  EXPECT_EQ(cur, 0);
  EXPECT_EQ(gr_render_wide_display(row, sizeof row, 0, 0, 1), 0);
}

TEST_F(GlWide, ClearsRowsAndMargins) {
  gl_renderer_set_wide_fast(0);  // no mirror of VRAM over the canonical columns
  wide(426, 53);
  gr_wide_clear(0, 10, 4, 0x801F);  // red with the mask bit
  EXPECT_EQ(surface_pixel(0, 0, 10), 0xFFFF0000u);
  EXPECT_EQ(surface_pixel(0, 425, 13), 0xFFFF0000u);
  EXPECT_EQ(surface_pixel(0, 200, 14), 0xFF000000u);
  gr_wide_clear_margins(0, 10, 4, 0x03E0, 1);  // left margin green
  EXPECT_EQ(surface_pixel(0, 52, 11), 0xFF00FF00u);
  EXPECT_EQ(surface_pixel(0, 53, 11), 0xFFFF0000u);
  EXPECT_EQ(surface_pixel(0, 373, 11), 0xFFFF0000u);
  gr_wide_clear_margins(0, 10, 4, 0x7C00, 2);  // right margin blue
  EXPECT_EQ(surface_pixel(0, 373, 11), 0xFF0000FFu);
  EXPECT_EQ(surface_pixel(0, 372, 11), 0xFFFF0000u);
  // Clears start at row 0 at the earliest and end at row 511.
  gr_wide_clear(0, -5, 6, 0x7FFF);
  EXPECT_EQ(surface_pixel(0, 100, 0), 0xFFFFFFFFu);
  EXPECT_EQ(surface_pixel(0, 100, 1), 0xFF000000u);
}

TEST_F(GlWide, DumpFullHonoursItsCapacity) {
  wide(426, 53);
  gr_wide_clear(0, 0, 512, 0x7FFF);
  std::vector<uint32_t> buf(426 * 3, 0x12345678u);
  int w = -1, h = -1;
  EXPECT_EQ(gr_wide_dump_full(buf.data(), 0, &w, &h, 0), 0);
  EXPECT_EQ(gr_wide_dump_full(buf.data(), -5, &w, &h, 0), 0);
  EXPECT_EQ(gr_wide_dump_full(buf.data(), 425, &w, &h, 0), 0) << "less than a row";
  EXPECT_EQ(buf[0], 0x12345678u) << "nothing written";
  EXPECT_EQ(w, -1);
  EXPECT_EQ(gr_wide_dump_full(buf.data(), 426 * 2 + 7, &w, &h, 0), 426 * 2);
  EXPECT_EQ(w, 426);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(buf[426 * 2 - 1], 0xFFFFFFFFu);
  EXPECT_EQ(buf[426 * 2], 0x12345678u);
}

TEST_F(GlWide, TexturedEdgesStretchOnlyBeyondTheCanonicalColumns) {
  open_drawing_area();
  // A white 16 x 16 direct-colour texture at (640, 0).
  send({0xA0000000u, xy(640, 0), wh(16, 16)});
  for (int i = 0; i < 128; ++i) gpu_write_gp0(0x7FFF7FFFu);
  ws_scene_setup();
  gpu_ws_set_nw_hud_corners(0);
  gl_renderer_set_wide_fast(0);
  gpu_ws_set_nw_textured_edges(1, 150);
  send({0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u});
  const uint64_t applied = s_bdg_applied;
  // A textured quad from x 280 to 310: its left edge lies within 142
  // columns of the centre (160), its right edge 8 columns beyond.
  send({0x2D808080u, xy(280, 50), uv(0, 0), xy(310, 50), uv(15, 0, tpage(10, 0, 0, 2)), xy(280, 60), uv(0, 15),
        xy(310, 60), uv(15, 15)});
  // Surface columns are x + 53: the left edge stays at 333, the right one
  // moves from 363 to 367 (142 + 8 x 1.5 from the centre).
  EXPECT_EQ(surface_pixel(0, 332, 55), 0xFF000000u);
  EXPECT_EQ(surface_pixel(0, 333, 55) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(surface_pixel(0, 366, 55) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(surface_pixel(0, 367, 55), 0xFF000000u);
  EXPECT_GT(s_bdg_applied, applied);
}

TEST_F(GlWide, FullWidthFlatRectanglePaintsTheWholeSurface) {
  ws_scene_setup();
  gl_renderer_set_wide_fast(0);
  send({0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u});
  // Colour components are 5-bit values x 8.
  gr_draw_flat_rect(0, 0, 320, 240, 0x03E0);
  for (int x : {0, 52, 213, 425}) EXPECT_EQ(surface_pixel(0, x, 239), 0xFF00F800u) << x;
  EXPECT_EQ(surface_pixel(0, 0, 240), 0xFF000000u);
  EXPECT_EQ(gr_vram_read(319, 239), 0x03E0);
  // A narrower one is drawn and replayed as it is.
  gr_draw_flat_rect(0, 0, 319, 10, 0x001F);
  EXPECT_EQ(surface_pixel(0, 52, 5), 0xFF00F800u);
  EXPECT_EQ(surface_pixel(0, 53, 5), 0xFFF80000u);
  EXPECT_EQ(surface_pixel(0, 372, 5), 0xFF00F800u);
}

TEST_F(GlWide, AblationModes) {
  EXPECT_EQ(gl_renderer_set_ws_ablate(4), 0);
  EXPECT_EQ(gl_renderer_set_ws_ablate(2), 2);
  EXPECT_EQ(gl_renderer_get_ws_ablate(), 2);
  ws_scene_setup();
  gl_renderer_set_wide_fast(0);
  send({0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u});
  // Replays set up but not drawn; clears still made.
  gr_wide_clear(0, 0, 240, 0x7C00);
  send({0x60F8F8F8u, xy(8, 200), wh(16, 16)});
  EXPECT_EQ(surface_pixel(0, 10, 205), 0xFF0000FFu);
  // No replay, no clear.
  gl_renderer_set_ws_ablate(1);
  gr_wide_clear(0, 0, 240, 0x001F);
  send({0x60F8F8F8u, xy(8, 200), wh(16, 16)});
  EXPECT_EQ(surface_pixel(0, 10, 205), 0xFF0000FFu);
  gl_renderer_set_ws_ablate(0);
  send({0x60F8F8F8u, xy(8, 200), wh(16, 16)});
  EXPECT_EQ(surface_pixel(0, 10, 205), 0xFFF8F8F8u);
}

}  // namespace
