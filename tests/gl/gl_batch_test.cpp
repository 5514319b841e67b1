// Batching: capacity, flush reasons, draw calls, semi-transparent triangles
// drawn alone, and the texture coordinate limits.
#include <gtest/gtest.h>

#include <vector>

#include "gl_test_util.h"
#include "raster/raster_test_util.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"

using namespace gl_test;
using namespace gpu_test;
using namespace raster_test;

namespace {

// Measures batching through counter differences: each test draws, forces or provokes flushes, and
// reads what was added since the previous take.
class GlBatch : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    open_drawing_area();
    gr_set_color_modulation(128, 128, 128, 0);
    gl_renderer_flush_cpu_uploads();
    // Throws away the counts of the set-up and stores the baseline for the first take of a test.
    take();
  }
  // Batch counters and draw calls since the last take.
  struct Counts {
    uint64_t flushes, reason[7], draws;
  };
  // The renderer's counters only accumulate, so each call subtracts the stored values and then
  // stores the new ones. d[0] is the flush total and d[1] to d[7] are the seven reasons.
  Counts take() {
    uint64_t d[8];
    gl_renderer_batch_diag(d);
    Counts c;
    c.flushes = d[0] - last_[0];
    for (int i = 0; i < 7; ++i) c.reason[i] = d[1 + i] - last_[1 + i];
    c.draws = gl_renderer_draw_calls() - last_draws_;
    std::copy(d, d + 8, last_);
    last_draws_ = gl_renderer_draw_calls();
    return c;
  }
  // Page 10 starts at x = 640 in 15-bit mode. Corners stay below x 600 and y 400, so the 8-pixel
  // triangles never draw over their own texture.
  void textured(int i, int tpage = 10 | 2 << 7) {
    const int x = (i * 7) % 600, y = (i * 13) % 400;
    gr_draw_textured_triangle(x, y, 0, 0, x + 8, y, 8, 0, x, y + 8, 0, 8, 0, 0, tpage);
  }
  uint64_t last_[8] = {};
  uint64_t last_draws_ = 0;
};

TEST_F(GlBatch, OpaqueTrianglesShareOneDrawCallUntilTheBatchIsFull) {
  for (int i = 0; i < 2730; ++i) textured(i);
  Counts c = take();
  EXPECT_EQ(c.flushes, 0u) << "8,190 vertices fit";
  // 2,730 triangles are 8,190 vertices; three more do not fit, so the full batch is drawn first
  // and this triangle starts the next one.
  textured(2730);
  c = take();
  EXPECT_EQ(c.flushes, 1u);
  EXPECT_EQ(c.reason[6], 1u);
  EXPECT_EQ(c.draws, 1u);
  for (int i = 2731; i < 3000; ++i) textured(i);
  // Draws the 270 triangles left over. This flush is requested, not caused by a full batch, so
  // reason 6 stays at 0.
  gl_renderer_flush_cpu_uploads();
  c = take();
  EXPECT_EQ(c.flushes, 1u);
  EXPECT_EQ(c.reason[6], 0u);
  EXPECT_EQ(c.draws, 1u);
}

TEST_F(GlBatch, SemiTransparentTriangleIsDrawnAlone) {
  textured(0);
  textured(1);
  gr_set_semi_transparency(1, 0);
  textured(2);
  gr_set_semi_transparency(0, 0);
  textured(3);
  gl_renderer_flush_cpu_uploads();
  const Counts c = take();
  EXPECT_EQ(c.flushes, 3u) << "two opaque, the semi-transparent one, one opaque";
  EXPECT_EQ(c.reason[0], 1u);
  EXPECT_EQ(c.draws, 3u) << "modes 0, 1 and 3 blend in one dual-source pass";
}

TEST_F(GlBatch, EachKeyChangeIsAFlushReason) {
  struct Case {
    const char* what;
    void (*change)();
    int reason;
  } const cases[] = {
      {"set-mask flag", [] { gr_set_mask_bits(1, 0); }, 2},
      {"filter", [] { gr_set_texture_filter(1); }, 3},
      {"texture window", [] { gr_set_texture_window(3u | 2u << 10); }, 5},
  };
  // State is not reset between cases. The triangle left pending by one case has the same key as
  // the first triangle of the next, so they share a batch and each take still sees a single flush.
  for (const Case& k : cases) {
    textured(0);
    k.change();
    textured(1);
    const Counts c = take();
    EXPECT_EQ(c.flushes, 1u) << k.what;
    EXPECT_EQ(c.reason[k.reason], 1u) << k.what;
  }
}

TEST_F(GlBatch, MaskCheckingAddsAStencilPass) {
  gr_set_mask_bits(0, 1);
  textured(0);
  gl_renderer_flush_cpu_uploads();
  EXPECT_EQ(take().draws, 2u);
}

// The limits keep fetches inside the texels a primitive spans; a span that
// crosses a 256-texel block wraps instead.
TEST_F(GlBatch, LimitsFollowTheSoftwareSampling) {
  // With dual raster on, the software twin draws the same primitives into the CPU copy, which
  // gives the reference image.
  gl_renderer_set_cpu_auth_dual(1);
  gr_set_color_modulation(128, 128, 128, 1);  // raw texels
  scene_upload_textures();
  const int page = 14 | 2 << 7;
  // u runs from 250 to 260 and crosses 256, so this triangle takes the wrapping path.
  gr_draw_textured_triangle(10, 10, 250, 0, 60, 10, 260, 0, 10, 40, 250, 30, 0, 0, page);
  gr_draw_textured_triangle(100, 10, 40, 0, 60, 60, 0, 0, 100, 60, 40, 40, 0, 0, page);  // mirrored in u
  gr_draw_textured_rect_scaled(150, 10, 10, 10, 10, 0, 0, 10, 0, 0, page);              // u 10 down to 0
  const std::vector<uint16_t> gpu = gpu_vram_image();
  std::vector<uint16_t> got(gpu), want(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
  for (size_t i = 0; i < got.size(); ++i) {
    got[i] &= 0x7FFF;  // STP texels set the mask bit on OpenGL only
    want[i] &= 0x7FFF;
  }
  const ImageDiff d = compare_images(got.data(), want.data(), 1024, 1024, 512, 1);
  EXPECT_EQ(d.over_tolerance, 0) << describe(d);
  // Row 15 is 5 rows below the rectangle's top, so v is 5; u falls from 10 at x = 150 to 1 at x =
  // 159.
  for (int j = 0; j < 10; ++j)
    EXPECT_EQ(gpu[15 * 1024 + 150 + j] & 0x7FFF, vram(896 + 10 - j, 5) & 0x7FFF) << "texel " << 10 - j;
}

}  // namespace
