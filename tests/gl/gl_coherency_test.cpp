// Coherency of the VRAM copies: the upload queue and its merge, wrap and
// overflow rules, readback and dual-raster authority, the 24-bit movie band
// and restaging after a savestate load.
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

class GlCoherency : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    open_drawing_area();
    gl_renderer_flush_cpu_uploads();  // the whole of VRAM, queued at start-up
    // Records written before this point belong to the set-up, and records() starts after them.
    mark_ = gl_renderer_coh_total();
  }
  // up[0] is the number of queued rectangles; the other four values are the box around all of
  // them.
  int queued() {
    int32_t up[5];
    gl_renderer_diag(nullptr, up, nullptr);
    return up[0];
  }
  // Coherency records of a kind written since the mark.
  std::vector<GlCohRecord> records(int kind) {
    std::vector<GlCohRecord> v;
    for (uint64_t n = mark_; n < gl_renderer_coh_total(); ++n) {
      GlCohRecord r;
      // The read fails for a record the ring has already overwritten, and such a record is left
      // out.
      if (gl_renderer_coh_get(n, &r) && r.kind == kind) v.push_back(r);
    }
    return v;
  }
  void transfer(int x, int y, int w, int h, uint16_t value) {
    std::vector<uint16_t> px((size_t)w * h, value);
    gr_vram_transfer_in(x, y, w, h, px.data());
  }
  // The corners are inclusive: a rectangle 32 wide at x = 64 ends at 95.
  static void expect_box(const GlCohRecord& r, int x0, int y0, int x1, int y1) {
    EXPECT_EQ(r.x0, x0);
    EXPECT_EQ(r.y0, y0);
    EXPECT_EQ(r.x1, x1);
    EXPECT_EQ(r.y1, y1);
  }
  // The peek uploads whatever is queued before it reads, so queue counts have to be checked before
  // calling this.
  uint16_t gpu_pixel(int x, int y) {
    uint16_t v = 0;
    EXPECT_EQ(gl_renderer_fbo_peek(x, y, 1, 1, &v), 1);
    return v;
  }
  uint64_t mark_ = 0;
};

TEST_F(GlCoherency, TransferAcrossTheRightEdgeQueuesTwoRectangles) {
  // Columns 1000 to 1023 hold the first 24 pixels of a row and the other 16 wrap to columns 0 to
  // 15. The box around both pieces therefore spans the full width.
  transfer(1000, 8, 40, 4, 0x1234);
  int32_t up[5];
  gl_renderer_diag(nullptr, up, nullptr);
  EXPECT_EQ(up[0], 2);
  EXPECT_EQ(up[1], 0);
  EXPECT_EQ(up[2], 8);
  EXPECT_EQ(up[3], 1023);
  EXPECT_EQ(up[4], 11);
  gl_renderer_flush_cpu_uploads();
  const std::vector<GlCohRecord> r = records(1);
  ASSERT_EQ(r.size(), 2u);
  expect_box(r[0], 1000, 8, 1023, 11);
  expect_box(r[1], 0, 8, 15, 11);
  EXPECT_EQ(gpu_pixel(10, 9), 0x1234);
  EXPECT_EQ(gpu_pixel(1010, 9), 0x1234);
}

TEST_F(GlCoherency, WholeVramQueuedTakesEveryOtherRectangle) {
  std::vector<uint16_t> all(1024 * 512, 0);
  gr_vram_transfer_in(0, 0, 1024, 512, all.data());
  transfer(100, 100, 8, 8, 1);
  // Wraps at both the right and the bottom edge, yet each piece still lies inside the queued
  // whole.
  transfer(1020, 510, 8, 8, 2);
  EXPECT_EQ(queued(), 1);
}

TEST_F(GlCoherency, NeighboursMergeAndTheSeventeenthFlushes) {
  // Touching rows of one column merge into one rectangle.
  gr_vram_write(5, 5, 1);
  gr_vram_write(5, 6, 1);
  // Touches the merged 1 x 2 column, but the union would not be a rectangle, so it stays a second
  // entry.
  gr_vram_write(6, 5, 1);
  EXPECT_EQ(queued(), 2);
  gl_renderer_flush_cpu_uploads();
  // A spacing of 4 keeps the pixels from touching, so none merge and the queue fills to its 16
  // entries.
  for (int i = 0; i < 16; ++i) gr_vram_write(4 * i, 40, (uint16_t)(i + 1));
  EXPECT_EQ(queued(), 16);
  // The uploads from the first half of the test are in the records too, so only the difference
  // counts.
  const uint64_t before = records(1).size();
  gr_vram_write(200, 200, 99);
  EXPECT_EQ(queued(), 1);
  EXPECT_EQ(records(1).size() - before, 16u) << "the first sixteen were uploaded";
  // Pixel 15 of the row, at x = 4 * 15, was written with 15 + 1.
  EXPECT_EQ(gpu_pixel(60, 40), 16);
}

TEST_F(GlCoherency, ReadsReadBackOnlyWhatWasDrawn) {
  send({0x02F80408u, xy(64, 32), wh(32, 16)});
  // vram() looks at the CPU copy directly, while gr_vram_read goes through the renderer and
  // triggers the readback.
  EXPECT_EQ(vram(70, 40), 0) << "drawing stays on the GPU";
  EXPECT_EQ(gr_vram_read(70, 40), gpu_rgb24_to_15(0xF80408u));
  const std::vector<GlCohRecord> r = records(7);
  ASSERT_EQ(r.size(), 1u);
  // The box is the whole drawn rectangle, not the single pixel asked for, so further reads inside
  // it cost nothing.
  expect_box(r[0], 64, 32, 95, 47);
  gr_vram_read(0, 0);
  EXPECT_EQ(records(7).size(), 1u) << "nothing new to read";
}

TEST_F(GlCoherency, DrawingOutsideTheAreaReadsBackAllOfVram) {
  gr_set_draw_area(0, 0, 99, 99);
  // The triangle lies wholly outside the area of 0 to 99, but the GPU copy is still marked dirty,
  // and the next read fetches everything, even for pixel (0, 0).
  gr_draw_flat_triangle(200, 200, 260, 200, 200, 260, 0x1F);
  int32_t dirty = 0;
  gl_renderer_diag(&dirty, nullptr, nullptr);
  EXPECT_EQ(dirty, 1);
  gr_vram_read(0, 0);
  const std::vector<GlCohRecord> r = records(7);
  ASSERT_EQ(r.size(), 1u);
  expect_box(r[0], 0, 0, 1023, 511);
}

TEST_F(GlCoherency, DualRasterNeverReadsBack) {
  gl_renderer_set_cpu_auth_dual(1);
  send({0x02F80408u, xy(64, 32), wh(32, 16)});
  EXPECT_EQ(vram(70, 40), gpu_rgb24_to_15(0xF80408u)) << "the twin drew it";
  EXPECT_EQ(gpu_pixel(70, 40), gpu_rgb24_to_15(0xF80408u)) << "and OpenGL too";
  send({0x20001F00u, xy(0, 0), xy(50, 0), xy(0, 50)});
  // Starts at 1 so that the 0 checked below must have been written by the call.
  int32_t dirty = 1;
  gl_renderer_diag(&dirty, nullptr, nullptr);
  EXPECT_EQ(dirty, 0);
  EXPECT_EQ(gr_vram_read(70, 40), gpu_rgb24_to_15(0xF80408u));
  EXPECT_TRUE(records(7).empty());
}

TEST_F(GlCoherency, TexturesAreSampledFromWhatWasDrawn) {
  // A rectangle drawn on the GPU, then sampled as a 15-bit texture: the
  // texture fetch must see it (the 16-bit image is packed first).
  send({0x60F8F8F8u, xy(640, 0), wh(16, 16)});
  send({0xE1000000u | tpage(10, 0, 0, 2), 0x65000000u, xy(0, 300), uv(0, 0), wh(16, 16)});
  // Pixel (8, 308) shows texel (8, 8) of page 10, which starts at x = 640, so it is white only if
  // the fetch saw the new rectangle.
  EXPECT_EQ(gr_vram_read(8, 308), 0x7FFF);
  const std::vector<GlCohRecord> packs = records(6);
  ASSERT_FALSE(packs.empty());
}

TEST_F(GlCoherency, SavestateRestagingUploadsTheCpuCopy) {
  send({0x02F80408u, xy(0, 0), wh(64, 64)});
  // Brings the drawing into the CPU copy first; restaging uploads that copy over the GPU images
  // and would otherwise replace the drawing with old pixels.
  gr_vram_read(0, 0);
  set_vram(10, 10, 0x4321);  // a savestate loader writes the CPU copy
  gl_renderer_restage_vram_after_savestate();
  // Restaging uploads at once and leaves nothing in the queue.
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(gpu_pixel(10, 10), 0x4321);
  uint32_t count = 1;
  EXPECT_EQ(gl_renderer_vram_diff(&count, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(count, 0u);
}

// ---- The 24-bit movie band ----

class GlDepth24 : public GlCoherency {
 protected:
  void SetUp() override {
    GlCoherency::SetUp();
    gpu_write_gp1(0x05000000u);  // display start (0, 0)
  }
  void display(bool depth24) {
    // 640 x 480, interlaced, 24- or 15-bit.
    gpu_write_gp1(0x08000000u | 0x03u | 0x04u | 0x20u | (depth24 ? 0x10u : 0u));
  }
  // Width in 16-bit VRAM pixels: a 24-bit pixel takes three bytes, one and a half VRAM pixels,
  // rounded up. 640 gives 1921 >> 1 = 960.
  int band_width() {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return (info.width * 3 + 1) >> 1;
  }
};

TEST_F(GlDepth24, MovieFramesAreNotUploadedButWholeVramIs) {
  display(true);
  ASSERT_EQ(band_width(), 960);
  // display() only writes the GPU register; the renderer acts on the change of mode at the next
  // transfer. Row 500 is below the 480 rows of the band, so this transfer is not taken for a movie
  // frame.
  transfer(0, 500, 8, 8, 0x1111);  // entering 24-bit mode
  gl_renderer_flush_cpu_uploads();
  transfer(0, 0, 640, 480, 0x2222);
  EXPECT_EQ(queued(), 0) << "a movie frame in the band";
  EXPECT_EQ(vram(100, 100), 0x2222) << "the CPU copy has it";
  std::vector<uint16_t> all(1024 * 512, 0x3333);
  // 1024 columns reach past the 960 of the band, so this cannot be skipped as a movie frame.
  gr_vram_transfer_in(0, 0, 1024, 512, all.data());
  EXPECT_EQ(queued(), 1) << "all of VRAM is uploaded";
}

TEST_F(GlDepth24, LeavingBlackensTheBandAndForcesPresents) {
  // Two fills of 512, because the fill command keeps only ten bits of the width and 1024 would
  // become 0.
  send({0x02F8F8F8u, xy(0, 0), wh(512, 500), 0x02F8F8F8u, xy(512, 0), wh(512, 500)});
  display(true);
  transfer(0, 500, 8, 8, 0x1111);
  transfer(0, 0, 640, 480, 0x2222);
  display(false);
  transfer(0, 505, 4, 4, 0x1111);  // leaving 24-bit mode
  EXPECT_EQ(gpu_pixel(100, 100), 0) << "the band";
  // The last pixel inside the band of 960 x 480; the next check is just past its right edge.
  EXPECT_EQ(gpu_pixel(959, 479), 0);
  EXPECT_EQ(gpu_pixel(960, 100), 0x7FFF) << "outside the band";
  int forced = 0;
  gl_renderer_present_probe_take(nullptr, nullptr, nullptr, &forced);
  EXPECT_EQ(forced, 8);
}

TEST_F(GlDepth24, TextureQueuedAfterAReadbackSurvivesTheMovie) {
  send({0x02F80408u, xy(0, 0), wh(64, 64)});
  gr_vram_read(0, 0);                     // the GPU copy is read back, nothing dirty
  // Lies below the band, and is still waiting in the queue when the mode changes.
  transfer(800, 490, 16, 16, 0x5A5A);     // a texture, still queued
  display(true);
  transfer(0, 500, 4, 4, 0x1111);         // entering 24-bit mode
  display(false);
  transfer(0, 505, 4, 4, 0x1111);         // leaving it
  EXPECT_EQ(gpu_pixel(805, 495), 0x5A5A) << "the GPU images got the texture";
  // A triangle whose bounding box, read back, holds the texture's pixel.
  send({0x200000F8u, xy(790, 480), xy(840, 480), xy(840, 520)});
  // At x = 805 the slanted edge is at y = 492, so row 495 is inside the box but not drawn. Had the
  // GPU images lost the texture, this readback would overwrite the good CPU pixel.
  EXPECT_EQ(gr_vram_read(805, 495), 0x5A5A) << "a later readback keeps it";
}

}  // namespace
