// Presenting frames through the OpenGL renderer under Xvfb, read back
// through the screenshot mailbox: a test card drawn by GP0 words goes the
// VRAM fast path; a 24-bit display goes the CPU-frame path with its
// right-edge mask.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/host_config.h"
#include "frontend/host_video.h"
#include "frontend/host_widescreen.h"
#include "frontend/present_frame.h"
#include "frontend/present_rings.h"
#include "frontend/present_shot.h"
#include "frame_pictures.h"
#include "gl/gl_test_util.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "support/test_support.h"

namespace {

using host_test::gp0_fill;
using host_test::Png;

class PresentGl : public gl_test::GlTest {
 protected:
  void SetUp() override {
    gl_test::GlTest::SetUp();
    host_config_reset_for_tests();
    g_video_aa = 0;
    g_ws_engaged = 0;
    g_gl_active = 1;
    sdl_window = window_;
    // The staging buffer the window set-up allocates for the OpenGL path.
    sdl_pixel_buf = static_cast<uint8_t*>(std::malloc(640 * 576 * 4));
    s_disabled_frame_presented = 0;
  }
  void TearDown() override {
    g_gl_active = 0;
    sdl_window = nullptr;
    std::free(sdl_pixel_buf);
    sdl_pixel_buf = nullptr;
    gl_test::GlTest::TearDown();
  }
  Png shot() {
    const Png p = host_test::present_with_screenshot(dir_.file("gl.png"));
    EXPECT_EQ(present_shot_ok(), 1u);
    return p;
  }
  psx_test::TempDir dir_;
};

TEST_F(PresentGl, TestCardThroughTheVramPath) {
  gpu_write_gp1(0x08000001);  // 320 x 240
  gpu_write_gp1(0x05000000);
  gpu_write_gp1(0x03000000);
  gp0_fill(0x0000FF, 0, 0, 160, 120);
  gp0_fill(0x00FF00, 160, 0, 160, 120);
  gp0_fill(0xFF0000, 0, 120, 160, 120);
  gp0_fill(0xFFFFFF, 160, 120, 160, 120);
  gp0_fill(0x808080, 32, 16, 48, 8);
  const Png p = shot();
  ASSERT_EQ(p.w, 640);
  ASSERT_EQ(p.h, 480);
  gl_renderer_sync_cpu();  // the expected pixels from the CPU copy of VRAM
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  int off = 0;
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      // The renderer's nearest sampling of the 320 x 240 rectangle.
      const int sx = static_cast<int>(0.5 + (x + 0.5) * 319.0 / 640.0);
      const int sy = static_cast<int>(0.5 + (y + 0.5) * 239.0 / 480.0);
      const uint32_t want = gpu_display_pixel_argb(&info, sx, sy);
      const uint8_t* got = p.px(x, y);
      for (int c = 0; c < 3; ++c) {
        const int w8 = static_cast<int>(want >> (16 - 8 * c) & 0xFF);
        off += std::abs((got[c] >> 3) - (w8 >> 3)) > 1;
      }
    }
  }
  EXPECT_EQ(off, 0);
  PresentRecord r{};
  ASSERT_EQ(present_ring_get(present_ring_total() - 1, &r), 1);
  EXPECT_EQ(r.kind, PRESENT_KIND_PLAIN);
}

TEST_F(PresentGl, TwentyFourBitDisplayThroughTheCpuFramePath) {
  gpu_write_gp1(0x08000011);  // 320 wide, 24-bit
  gpu_write_gp1(0x05000000);
  gpu_write_gp1(0x03000000);
  // Four bands of 80 pixels: red, green, blue, white (3 bytes a pixel),
  // uploaded as the 480 VRAM words of each row.
  const uint8_t bands[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  std::vector<uint8_t> bytes(960 * 240);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      for (int c = 0; c < 3; ++c) bytes[static_cast<size_t>(y) * 960 + 3 * x + c] = bands[x / 80][c];
    }
  }
  gr_vram_transfer_in(0, 0, 480, 240, reinterpret_cast<const uint16_t*>(bytes.data()));
  const Png p = shot();
  ASSERT_EQ(p.w, 640);
  ASSERT_EQ(p.h, 480);
  for (int b = 0; b < 4; ++b) {
    const uint8_t* got = p.px(80 * b * 2 + 60, 240);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], bands[b][c], 8) << "band " << b << " channel " << c;
  }
  // The last 8 display columns are masked black.
  const uint8_t* edge = p.px(640 - 6, 240);
  EXPECT_LT(edge[0] + edge[1] + edge[2], 24);
  PresentRecord r{};
  ASSERT_EQ(present_ring_get(present_ring_total() - 1, &r), 1);
  EXPECT_EQ(r.kind, PRESENT_KIND_NATIVE_43);
}

}  // namespace
