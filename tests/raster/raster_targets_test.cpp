// The extra targets of every draw: the hi-res copy at scales 2 to 4 and the
// native-wide surfaces, their life cycle, clears and position mapping.
#include <gtest/gtest.h>

#include "raster_test_util.h"
#include "runtime/gpu/sw_raster.h"

using namespace gpu_test;
using namespace raster_test;

namespace {

using RasterTargets = RasterTest;

std::string hr_coverage(int x, int y, int w, int h) { return coverage_of(g_hr, g_hr_w, x, y, w, h); }
uint16_t hr(int x, int y) { return g_hr[(size_t)y * g_hr_w + x]; }
uint16_t* surface(int target_x) {
  for (int i = 0; i < SW_WIDE_SURFACES; ++i)
    if (g_wide_base[i] == target_x) return g_wide_surf[i];
  return nullptr;
}

TEST_F(RasterTargets, ScaleRequests) {
  sw_renderer_set_scale(0);
  EXPECT_EQ(sw_renderer_scale(), 1);
  EXPECT_EQ(g_hr, nullptr);
  sw_renderer_set_scale(1);
  EXPECT_EQ(g_hr, nullptr);
  EXPECT_EQ(g_hr_w, 1024);
  sw_renderer_set_scale(9);
  EXPECT_EQ(sw_renderer_scale(), 4);
  ASSERT_NE(g_hr, nullptr);
  EXPECT_EQ(g_hr_w, 4096);
  EXPECT_EQ(g_hr_h, 2048);
  EXPECT_EQ(hr(4095, 2047), 0) << "the copy starts black";
  EXPECT_EQ(gr_scale(), 4);
  sw_renderer_set_scale(2);
  EXPECT_EQ(g_hr_w, 2048);
  sw_renderer_set_scale(1);
  EXPECT_EQ(g_hr, nullptr);
  EXPECT_EQ(g_hr_h, 512);
}

TEST_F(RasterTargets, PrecisePositionsRoundHalvesAwayFromZero) {
  EXPECT_EQ(sw_scale_precise(0xA8000, 3), 32);  // 31.5
  EXPECT_EQ(sw_scale_precise(-0xA8000, 3), -32);
  EXPECT_EQ(sw_scale_precise(0xA7FFF, 3), 31);
  EXPECT_EQ(sw_scale_precise(5 << 16, 4), 20);
}

TEST_F(RasterTargets, HiresCopyRasterizesAtItsScale) {
  sw_renderer_set_scale(2);
  send({0x200000F8u, xy(0, 0), xy(4, 0), xy(0, 4)});
  EXPECT_EQ(coverage(0, 0, 5, 5), "####.|###..|##...|#....|.....");
  EXPECT_EQ(hr_coverage(0, 0, 9, 9),
            "########.|#######..|######...|#####....|####.....|###......|##.......|#........|"
            ".........");
  // Precise vertices refine the hi-res triangle only.
  sw_set_precise_triangle(1, 20 << 16 | 0x8000, 0, 24 << 16, 0, 20 << 16 | 0x8000, 4 << 16);
  sw_draw_flat_triangle(20, 0, 24, 0, 20, 4, 0x1F);
  EXPECT_EQ(coverage(20, 0, 4, 1), "####");
  EXPECT_EQ(hr_coverage(40, 0, 8, 1), ".#######") << "x 20.5 maps to 41";

  // Sprites: texels are read from 1x VRAM and each covers a 2 x 2 block.
  set_vram(512, 0, 0x0011);
  set_vram(513, 0, 0x0022);
  send({0xE1000000u | tpage(8, 0, 0, 2), 0x65000000u, xy(100, 10), uv(0, 0), wh(2, 1)});
  EXPECT_EQ(hr(200, 20), 0x0011);
  EXPECT_EQ(hr(201, 21), 0x0011);
  EXPECT_EQ(hr(202, 20), 0x0022);
  EXPECT_EQ(hr(203, 21), 0x0022);
  EXPECT_EQ(hr(204, 20), 0);

  // Lines: one 2 x 2 block per point; flat rectangles at twice the size.
  send({0x400000F8u, xy(300, 5), xy(301, 5)});
  EXPECT_EQ(hr_coverage(600, 10, 5, 3), "####.|####.|.....");
  send({0x600000F8u, xy(400, 7), wh(3, 1)});
  EXPECT_EQ(hr_coverage(799, 14, 8, 3), ".######.|.######.|........");
}

TEST_F(RasterTargets, HiresCopyClipsToTheScaledArea) {
  sw_renderer_set_scale(3);
  send({0xE3000000u | 1u << 10 | 1u, 0xE4000000u | 1u << 10 | 1u});  // the area is pixel (1, 1)
  send({0x600000F8u, xy(0, 0), wh(4, 4)});
  EXPECT_EQ(coverage(0, 0, 3, 3), "...|.#.|...");
  EXPECT_EQ(hr_coverage(0, 0, 7, 7), ".......|.......|.......|...###.|...###.|...###.|.......");
  // Line blocks clip on their own, even for points outside the 1x area.
  send({0xE3000000u, 0xE4000000u | 1u << 10 | 1u});
  sw_set_draw_area(0, 0, 1, 1);
  sw_draw_line(1, 0, 2, 0, 0x1F);
  EXPECT_EQ(hr_coverage(3, 0, 7, 1), "###....");
}

TEST_F(RasterTargets, WideSurfacesLifeCycle) {
  sw_wide_configure(426, 53);
  uint16_t* a = sw_wide_set_target(0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(g_wide_cur, a);
  sw_wide_configure(426, 50);
  EXPECT_EQ(g_wide_cur, a) << "same width: surfaces stay";
  EXPECT_EQ(g_wide_off, 50);
  sw_wide_configure(428, 54);
  EXPECT_EQ(g_wide_cur, nullptr);
  EXPECT_EQ(surface(0), nullptr);
  // Four surfaces at most; a fifth buffer draws only into VRAM.
  for (int i = 0; i < 4; ++i) EXPECT_NE(sw_wide_set_target(320 * i), nullptr);
  EXPECT_EQ(sw_wide_set_target(700), nullptr);
  EXPECT_EQ(g_wide_cur_base, 700);
  EXPECT_EQ(sw_wide_set_target(320), surface(320));
  sw_wide_disable_target();
  EXPECT_EQ(g_wide_cur, nullptr);
  // A new scale frees the surfaces; they come back at it.
  sw_renderer_set_scale(2);
  EXPECT_EQ(surface(0), nullptr);
  EXPECT_EQ(g_wide_w, 428);
  ASSERT_NE(sw_wide_set_target(0), nullptr);
  sw_wide_clear(0, 511, 1, 0x1234);
  EXPECT_EQ(surface(0)[(size_t)1023 * 856 + 855], 0x1234) << "856 x 1024 words at scale 2";
  sw_wide_configure(0, 0);
  EXPECT_EQ(g_wide_w, 0);
  EXPECT_EQ(sw_wide_set_target(0), nullptr);
}

TEST_F(RasterTargets, WideClears) {
  sw_wide_configure(10, 2);
  uint16_t* s = sw_wide_clear(64, 3, 2, 0x7FFF);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(coverage_of(s, 10, 0, 2, 10, 4), "..........|##########|##########|..........");
  EXPECT_EQ(sw_wide_clear_margins(64, 0, 1, 0x001F, 1), s);
  EXPECT_EQ(coverage_of(s, 10, 0, 0, 10, 1), "##........");
  sw_wide_clear_margins(64, 0, 1, 0x001F, 2);
  EXPECT_EQ(coverage_of(s, 10, 0, 0, 10, 1), "##......##");
  sw_wide_clear(64, -4, 5, 0x0001);
  EXPECT_EQ(s[0], 0x0001) << "rows clamp at 0";
  // Margins as wide as half the surface are not filled.
  sw_wide_configure(10, 5);
  sw_wide_clear_margins(64, 9, 1, 0x001F, 3);
  EXPECT_EQ(coverage_of(s, 10, 0, 9, 10, 1), "..........");
}

TEST_F(RasterTargets, DrawsReachTheCurrentWideSurface) {
  sw_wide_configure(426, 53);
  uint16_t* s = sw_wide_set_target(320);
  ASSERT_NE(s, nullptr);
  // The display buffer at x 320 sits 53 columns into the surface.
  send({0x600000F8u, xy(320, 4), wh(10, 1)});
  EXPECT_EQ(coverage_of(s, 426, 51, 4, 14, 1), "..##########..");
  // A rectangle over the whole 4:3 picture covers the whole surface.
  send({0x600000F8u, xy(320, 6), wh(320, 1)});
  EXPECT_EQ(coverage_of(s, 426, 0, 6, 426, 1), std::string(426, '#'));
  // Triangles and lines draw beside the picture too: the surface is not
  // clipped to the drawing area's columns.
  sw_set_draw_area(320, 0, 639, 511);
  send({0x200000F8u, xy(300, 10), xy(330, 10), xy(300, 12)});
  EXPECT_EQ(coverage(298, 10, 4, 1), "....");
  EXPECT_EQ(coverage_of(s, 426, 32, 10, 3, 1), ".##") << "x 300 is surface column 33";
  send({0x400000F8u, xy(310, 20), xy(311, 20)});
  EXPECT_EQ(coverage_of(s, 426, 42, 20, 4, 1), ".##.");
  // Rows keep to the drawing area.
  sw_set_draw_area(320, 100, 639, 200);
  sw_draw_flat_rect(320, 90, 4, 20, 0x1F);
  sw_draw_flat_rect(320, 190, 4, 20, 0x1F);
  EXPECT_EQ(coverage_of(s, 426, 53, 99, 1, 3), ".|#|#");
  EXPECT_EQ(coverage_of(s, 426, 53, 199, 1, 3), "#|#|.");
}

TEST_F(RasterTargets, BackdropStretchAboutThePictureCentre) {
  sw_wide_configure(426, 53);
  sw_wide_set_target(0);
  EXPECT_EQ(sw_wide_picture_w(), 320);
  EXPECT_EQ(sw_wide_stretch_x(0), -53) << "round(160 - 160 x 1.33125)";
  EXPECT_EQ(sw_wide_stretch_x(320), 373);
  EXPECT_EQ(sw_wide_stretch_x(160), 160);
  g_ws_bd_stretch_pct = 150;
  EXPECT_EQ(sw_wide_stretch_x(0), -80);
  EXPECT_EQ(sw_wide_stretch_x(1), -79) << "-78.5 rounds away from zero";
}

}  // namespace
