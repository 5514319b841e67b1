// Diagnostics: the coherency and present rings, the present probe, the
// counters, peeks and the VRAM comparison; the OSD image and screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/host_osd.h"
#include "frontend/present_shot.h"
#include "gl_test_util.h"
#include "raster/raster_test_util.h"
#include "runtime/core/psx_switch.h"
#include "runtime/gpu/gl_internal.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "support/test_support.h"

using namespace gl_test;
using namespace gpu_test;
using namespace raster_test;

namespace {

class GlDiag : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    open_drawing_area();
    gl_renderer_flush_cpu_uploads();
  }
};

TEST_F(GlDiag, CoherencyRingKeepsTheLast65536Records) {
  const uint64_t base = gl_renderer_coh_total();
  // Writes straight into the ring. The record's x0 carries the low ten bits of i, which identifies
  // it later.
  for (int i = 0; i < 70000; ++i) gl_coh_record(GL_COH_PEEK, i & 1023, 0, 0, 0);
  ASSERT_EQ(gl_renderer_coh_total(), base + 70000);
  GlCohRecord r{};
  EXPECT_EQ(gl_renderer_coh_get(base, &r), 0) << "overwritten";
  // 70,000 - 65,536 = 4,464 records were overwritten, so this is the oldest one left. Its x0 is
  // 4,464 - 4,096 = 368.
  EXPECT_EQ(gl_renderer_coh_get(base + 4464, &r), 1);
  EXPECT_EQ(r.x0, 4464 & 1023);
  EXPECT_EQ(r.kind, GL_COH_PEEK);
  // The total is the number the next record will get, so nothing can be read there yet.
  EXPECT_EQ(gl_renderer_coh_get(gl_renderer_coh_total(), &r), 0);
}

TEST_F(GlDiag, PresentRingAndItsProbeFields) {
  const uint64_t base = gl_renderer_pres_total();
  gl_renderer_present_blank();
  ASSERT_EQ(gl_renderer_pres_total(), base + 1);
  GlPresRecord r{};
  EXPECT_EQ(gl_renderer_pres_get(base + 1, &r), 0);
  ASSERT_EQ(gl_renderer_pres_get(base, &r), 1);
  EXPECT_EQ(r.kind, 3);
  // The target size is the window's, even for a blank present.
  EXPECT_EQ(r.tw, 640);
  EXPECT_EQ(r.th, 480);
  send({0x02F80408u, xy(0, 0), wh(320, 240)});
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  ASSERT_EQ(gl_renderer_pres_get(base + 1, &r), 1);
  EXPECT_EQ(r.kind, 0);
  EXPECT_EQ(r.sw, 320);
  // One sum checks that all the probe fields were left at zero.
  EXPECT_EQ(r.r + r.g + r.b + r.gl_error + r.hr_valid, 0) << "no probing without the switch";
}

TEST_F(GlDiag, PresentProbeReadsTheWindowAndTheTarget) {
  setenv("PSX_GL_PRESENT_PROBE", "1", 1);
  // The reset has to follow each change of the environment so that the switch is read again; the
  // pair at the end keeps probing out of later tests.
  psx_switch_reset_for_tests();
  send({0x02F80408u, xy(0, 0), wh(320, 240)});
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  GlPresRecord r{};
  ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
  // VRAM keeps 5 bits per channel, so only the top 5 of the 8 bits read from the window are
  // compared.
  EXPECT_EQ(r.r >> 3, 0x08 >> 3);
  EXPECT_EQ(r.g >> 3, 0x04 >> 3);
  EXPECT_EQ(r.b >> 3, 0xF8 >> 3);
  EXPECT_EQ(r.hr_valid, 1);
  EXPECT_EQ(r.hr_b >> 3, 0xF8 >> 3);
  unsetenv("PSX_GL_PRESENT_PROBE");
  psx_switch_reset_for_tests();
}

TEST_F(GlDiag, VramComparisonCountsBoxesAndSamples) {
  uint32_t count = 99;
  int32_t box[4];
  EXPECT_EQ(gl_renderer_vram_diff(&count, box, nullptr, nullptr), 1);
  EXPECT_EQ(count, 0u);
  // The empty box is inverted: minimum at the VRAM size, maximum at -1, so any first mismatch
  // would replace both.
  EXPECT_EQ(box[0], 1024);
  EXPECT_EQ(box[1], 512);
  EXPECT_EQ(box[2], -1);
  EXPECT_EQ(box[3], -1);
  // The CPU copy changed behind the renderer's back.
  set_vram(7, 3, 0x1111);
  set_vram(900, 400, 0x2222);
  int32_t pos[8][2];
  uint16_t val[8][2];
  EXPECT_EQ(gl_renderer_vram_diff(&count, box, pos, val), 2);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(box[0], 7);
  EXPECT_EQ(box[1], 3);
  EXPECT_EQ(box[2], 900);
  EXPECT_EQ(box[3], 400);
  // Samples come in row order, so the pixel on row 3 is first. Each value pair is the GPU pixel,
  // then the CPU pixel.
  EXPECT_EQ(pos[0][0], 7);
  EXPECT_EQ(pos[0][1], 3);
  EXPECT_EQ(val[0][0], 0);
  EXPECT_EQ(val[0][1], 0x1111);
}

TEST_F(GlDiag, PeekShowsQueuedDrawing) {
  send({0x60F8F8F8u, xy(10, 10), wh(4, 4)});
  uint16_t px[4] = {};
  // Starts one pixel left of the rectangle, so px[0] is background and px[1] the first drawn
  // pixel. Nothing was flushed here: the peek itself draws the pending batch.
  EXPECT_EQ(gl_renderer_fbo_peek(9, 10, 4, 1, px), 1);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 0x7FFF);
  // 1020 + 8 passes 1024; the peek refuses such a rectangle instead of wrapping as transfers do.
  EXPECT_EQ(gl_renderer_fbo_peek(1020, 0, 8, 1, px), 0) << "past the right edge";
}

TEST_F(GlDiag, PrimitiveCounters) {
  const uint64_t before = gl_renderer_perf_prim_split(nullptr);
  send({0x200000F8u, xy(0, 0), xy(10, 0), xy(0, 10)});
  scene_upload_textures();
  send({0xE1000000u | tpage(14, 0, 0, 2), 0x65000000u, xy(20, 20), uv(0, 0), wh(8, 8)});
  double fraction = 0;
  EXPECT_EQ(gl_renderer_perf_prim_split(&fraction) - before, 3u) << "a triangle and a sprite's two";
  EXPECT_GT(fraction, 0.0);
  // Filled with nonzero values to show that the call clears the samples even when it returns 0.
  GlPerfAggregate agg{7, 1.0, 2.0};
  EXPECT_EQ(gl_renderer_perf_aggregate(-1, &agg), 0);
  EXPECT_EQ(agg.samples, 0u);
}

// ---- OSD images and screenshots ----

TEST_F(GlDiag, OsdImageIsScaledIntoItsRectangleAndClipped) {
  // Pixels are 0xAARRGGBB, row by row from the top: red and green, then blue and white.
  const uint32_t img[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};  // 2 x 2
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // 2 x 2 texels stretched to 20 x 20 make blocks of 10 pixels, and the checks below look at the
  // middle of a block.
  gl_draw_osd_image(img, 2, 2, 20, 20, 100, 50, 640, 480);
  // Only 20 of the 40 pixels fit on each axis before the window ends. The image is shrunk to that
  // space; had it been cut off, (635, 475) would still be in the red texel.
  gl_draw_osd_image(img, 2, 2, 40, 40, 620, 460, 640, 480);  // clipped to 20 x 20, whole image inside
  int W, H;
  const std::vector<uint8_t> rgb = window_rgb(false, &W, &H);
  auto at = [&](int x, int y) { return &rgb[((size_t)y * W + x) * 3]; };
  EXPECT_EQ(at(105, 55)[0], 0xFF) << "top-left texel red";
  EXPECT_EQ(at(115, 55)[1], 0xFF) << "top-right green";
  EXPECT_EQ(at(105, 65)[2], 0xFF) << "bottom-left blue";
  EXPECT_EQ(at(99, 55)[0], 0);
  EXPECT_EQ(at(625, 465)[0], 0xFF);
  EXPECT_EQ(at(635, 475)[2] + at(635, 475)[1] + at(635, 475)[0], 3 * 0xFF) << "the whole image fits the clip";
}

// The PNG decoded by Python's zlib, as raw RGB rows.
std::vector<uint8_t> decode_png(const std::string& path, int* w, int* h) {
  // Checks the file with a decoder that shares no code with the writer. It starts after the 8-byte
  // signature and steps 12 + n bytes per chunk (length, type, checksum and n data bytes). The
  // leading filter byte of each row is dropped without being applied, so the result is right only
  // for rows with filter type 0.
  const psx_test::RunResult r = psx_test::run_process(
      "/usr/bin/python3",
      {"-c",
       "import sys,zlib,struct\n"
       "d=open(sys.argv[1],'rb').read(); i=8; z=b''\n"
       "while i<len(d):\n"
       "  n=struct.unpack('>I',d[i:i+4])[0]; t=d[i+4:i+8]\n"
       "  if t==b'IHDR': w,h=struct.unpack('>II',d[i+8:i+16])\n"
       "  if t==b'IDAT': z+=d[i+8:i+8+n]\n"
       "  i+=12+n\n"
       "raw=zlib.decompress(z); st=w*3+1\n"
       "sys.stdout.write('%d %d\\n' % (w,h))\n"
       "sys.stdout.write(''.join(raw[y*st+1:(y+1)*st].hex() for y in range(h)))\n",
       path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<uint8_t> rgb;
  // Without a readable size line the result is empty, so callers set w and h to 0 beforehand and
  // compare them.
  if (std::sscanf(r.out.c_str(), "%d %d", w, h) != 2) return rgb;
  const std::string hex = r.out.substr(r.out.find('\n') + 1);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) rgb.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
  return rgb;
}

TEST_F(GlDiag, ScreenshotHoldsWhatTheSwapShowed) {
  psx_test::TempDir dir;
  std::vector<uint16_t> px(320 * 240);
  // The multiplier is odd, so the first 65,536 pixels take every 16-bit value once; 320 x 240 =
  // 76,800 pixels cover them all.
  for (size_t i = 0; i < px.size(); ++i) px[i] = (uint16_t)(i * 40503u);
  gr_vram_transfer_in(0, 0, 320, 240, px.data());
  const unsigned seq = present_shot_seq();
  // Only stages the path. The file is written, and the sequence number raised, by the present that
  // follows.
  ASSERT_EQ(present_shot_request(dir.file("shot.png").c_str()), 1);
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  EXPECT_EQ(present_shot_seq(), seq + 1);
  EXPECT_EQ(present_shot_ok(), 1u);
  int W, H, w = 0, h = 0;
  const std::vector<uint8_t> shown = window_rgb(false, &W, &H);
  const std::vector<uint8_t> file = decode_png(dir.file("shot.png"), &w, &h);
  EXPECT_EQ(w, W);
  EXPECT_EQ(h, H);
  EXPECT_TRUE(file == shown) << "the PNG equals the window";
}

// The OSD is drawn over the frame before the screenshot is taken; the held
// frame is captured before the OSD.
TEST_F(GlDiag, ScreenshotHasTheOsdAndTheHeldFrameDoesNot) {
  psx_test::TempDir dir;
  host_osd_set_status("OSD");
  ASSERT_EQ(present_shot_request(dir.file("osd.png").c_str()), 1);
  gl_renderer_present_blank();
  // Cleared before the hold, so a lit pixel in the held frame can only come from the capture.
  host_osd_set_status(nullptr);
  int w = 0, h = 0;
  const std::vector<uint8_t> shot = decode_png(dir.file("osd.png"), &w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  // A 480-row window draws the text image at scale 1, 8 pixels in: 3
  // characters are 56 x 24 pixels.
  auto lit = [](const std::vector<uint8_t>& rgb, int W, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += rgb[((size_t)y * W + x) * 3] != 0;
    return n;
  };
  EXPECT_EQ(lit(shot, w, 8, 8, 64, 32), 56 * 24) << "the status line";
  // The same count over the whole window as in the text box means that no pixel outside it is lit.
  EXPECT_EQ(lit(shot, w, 0, 0, 640, 480), 56 * 24) << "nothing else";
  ASSERT_EQ(gl_renderer_present_hold_last(), 1);
  int W, H;
  const std::vector<uint8_t> held = window_rgb(false, &W, &H);
  EXPECT_EQ(lit(held, W, 0, 0, W, H), 0) << "the held frame has no OSD";
}

TEST_F(GlDiag, FailedScreenshotLeavesNoFile) {
  psx_test::TempDir dir;
  const std::string path = dir.file("missing/shot.png");
  const unsigned seq = present_shot_seq();
  // The request is accepted although the directory does not exist; the failure shows only when the
  // present tries to write.
  ASSERT_EQ(present_shot_request(path.c_str()), 1);
  gl_renderer_present_blank();
  // The sequence number moves on after a failure too, so it says that an attempt was made and
  // present_shot_ok says how it went.
  EXPECT_EQ(present_shot_seq(), seq + 1);
  EXPECT_EQ(present_shot_ok(), 0u);
  EXPECT_FALSE(psx_test::file_exists(path));
  EXPECT_FALSE(psx_test::file_exists(dir.file("missing")));
}

}  // namespace
