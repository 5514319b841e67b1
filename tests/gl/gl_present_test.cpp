// Presentation: the letterbox, what the window shows, the skip rule and
// forced presents, the CPU-frame path, filters and scanlines, frame
// blending on the test clock, and the held frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "gl_test_util.h"
#include "platform/clock.h"
#include "raster/raster_test_util.h"
#include "runtime/core/psx_switch.h"
#include "runtime/gpu/gl_internal.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"

using namespace gl_test;
using namespace gpu_test;
using namespace raster_test;

namespace {

// Presents pictures through the GL renderer and checks the result by reading window pixels back,
// by the record kept for a present, or by the counters of swaps and skips. The letterbox
// arithmetic is tested alone, without a window. The other tests upload or draw a picture, present
// it and then inspect the back buffer, so the readback has to come before the next present.
// Renderer settings, the clock source and the environment are process-wide, and several tests put
// them back for those that follow.
TEST(GlLetterbox, BoxTable) {
  // A nonzero force selects 4:3 whatever aspect is set: 1000 x 1000 with 16:9 set still gives a
  // height of 1000 * 3 / 4 = 750, with (1000 - 750) / 2 = 125 rows above. Unforced, 800 x 300 at
  // 21:9 gives a width of 300 * 21 / 9 = 700 and 50 columns at each side.
  struct Case {
    int W, H, force, num, den;
    GlBox box;
  } const cases[] = {
      {1920, 1080, 1, 4, 3, {240, 0, 1440, 1080}},
      {1920, 1200, 0, 16, 9, {0, 60, 1920, 1080}},
      {640, 480, 0, 4, 3, {0, 0, 640, 480}},
      {1000, 1000, 1, 16, 9, {0, 125, 1000, 750}},
      {800, 300, 0, 21, 9, {50, 0, 700, 300}},
  };
  for (const Case& c : cases) {
    gl_renderer_set_display_aspect(c.num, c.den);
    const GlBox b = gl_letterbox(c.W, c.H, c.force);
    EXPECT_EQ(b.x, c.box.x) << c.W << "x" << c.H;
    EXPECT_EQ(b.y, c.box.y) << c.W << "x" << c.H;
    EXPECT_EQ(b.w, c.box.w) << c.W << "x" << c.H;
    EXPECT_EQ(b.h, c.box.h) << c.W << "x" << c.H;
  }
  // This also clears the aspect the table left set, which would otherwise carry over into later
  // tests.
  gl_renderer_set_display_aspect(0, 0);
  EXPECT_EQ(gl_letterbox(1920, 1080, 0).w, 1440) << "no aspect: 4:3";
}

class GlPresent : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    open_drawing_area();
  }
  // A 320 x 240 picture at (0, 0) whose channels change by one step every
  // 10 columns, 8 rows and 16 diagonals.
  static uint16_t pattern(int x, int y) { return rgb15((x / 10) & 31, (y / 8) & 31, ((x + y) / 16) & 31); }
  void upload_pattern() {
    std::vector<uint16_t> px(320 * 240);
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) px[y * 320 + x] = pattern(x, y);
    gr_vram_transfer_in(0, 0, 320, 240, px.data());
  }
  // Taking the count resets it, so the result covers only the presents since the previous take. A
  // test calls this once and drops the result to start from zero.
  uint64_t swaps() {
    uint64_t s = 0;
    gl_renderer_present_probe_take(nullptr, &s, nullptr, nullptr);
    return s;
  }
  // Needs at least one earlier present, since it reads the record at total - 1.
  GlPresRecord last_present() {
    GlPresRecord r{};
    EXPECT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
    return r;
  }
};

TEST_F(GlPresent, WindowShowsTheVramRectangleScaledNearest) {
  upload_pattern();
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  int W, H;
  const std::vector<uint8_t> rgb = window_rgb(false, &W, &H);
  ASSERT_EQ(W, 640);
  ASSERT_EQ(H, 480);
  // Counts channels, not pixels. One 5-bit step is tolerated because a sample that lands on the
  // neighbouring texel moves a channel by at most one step, except where blue wraps from 31 to 0
  // at x + y = 512.
  int off = 0;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      // Texel centres of the rectangle's edges land on the window's edges.
      const int sx = (int)(0.5 + (X + 0.5) * 319.0 / 640.0), sy = (int)(0.5 + (Y + 0.5) * 239.0 / 480.0);
      const uint16_t want = pattern(sx, sy);
      const uint8_t* p = &rgb[((size_t)Y * W + X) * 3];
      for (int c = 0; c < 3; ++c) off += std::abs((p[c] >> 3) - ((want >> (5 * c)) & 31)) > 1;
    }
  EXPECT_EQ(off, 0);
}

TEST_F(GlPresent, UnchangedFramesSwapNothingUnlessForced) {
  upload_pattern();
  // Drops whatever was counted during set-up and upload.
  swaps();
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  uint64_t skips = 0, s = 0;
  gl_renderer_present_probe_take(&skips, &s, nullptr, nullptr);
  EXPECT_EQ(s, 1u);
  EXPECT_EQ(skips, 1u);
  // A fill in VRAM at (600, 300) leaves the shown 320 x 240 rectangle untouched, so the next
  // present must still be skipped. The later fill at (16, 16) lies inside it and must cause a
  // swap.
  send({0x02F80000u, xy(600, 300), wh(16, 16)});
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  EXPECT_EQ(swaps(), 0u) << "drawing outside the rectangle";
  send({0x02F80000u, xy(16, 16), wh(16, 16)});
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  EXPECT_EQ(swaps(), 1u);
  gl_renderer_invalidate_present();
  // Invalidation forces eight presents of an unchanged picture; the ninth falls under the skip
  // rule again.
  for (int i = 0; i < 9; ++i) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  EXPECT_EQ(swaps(), 8u);
}

TEST_F(GlPresent, ShortCpuFramesKeepTheirHeightInA240LineFrame) {
  std::vector<uint32_t> px(320 * 176, 0xFF40C080u);
  // The 640 x 480 window gives each of 240 lines two rows, so 176 lines take 352 rows and leave
  // (480 - 352) / 2 = 64 black rows above and below. The picture covers rows 64 to 415.
  gl_renderer_present(px.data(), 320, 176, 0, 1, 0);
  const GlPresRecord r = last_present();
  EXPECT_EQ(r.kind, 2);
  EXPECT_EQ(r.tx, 0);
  EXPECT_EQ(r.ty, 64);
  EXPECT_EQ(r.tw, 640);
  EXPECT_EQ(r.th, 352);
  int W, H;
  const std::vector<uint8_t> rgb = window_rgb(false, &W, &H);
  EXPECT_EQ(rgb[(63 * W + 320) * 3 + 1], 0) << "black above";
  EXPECT_EQ(rgb[(64 * W + 320) * 3 + 1], 0xC0);
  EXPECT_EQ(rgb[(415 * W + 320) * 3 + 1], 0xC0);
  EXPECT_EQ(rgb[(416 * W + 320) * 3 + 1], 0) << "black below";
}

TEST_F(GlPresent, ActiveWidthShowsTheFirstColumns) {
  std::vector<uint32_t> px(320 * 240, 0xFF00FF00u);
  for (int y = 0; y < 240; ++y)
    for (int x = 256; x < 320; ++x) px[y * 320 + x] = 0xFFFF0000u;
  gl_renderer_present(px.data(), 320, 240, 0, 1, 256);
  const GlPresRecord r = last_present();
  // 256 columns at two window pixels each: the active part keeps its scale and is not stretched to
  // 640.
  EXPECT_EQ(r.tw, 512);
  int W, H;
  const std::vector<uint8_t> rgb = window_rgb(false, &W, &H);
  EXPECT_EQ(rgb[(240 * W + 510) * 3 + 1], 0xFF) << "green up to the active width";
  EXPECT_EQ(rgb[(240 * W + 510) * 3 + 0], 0);
}

TEST_F(GlPresent, SharpFiltersNeedSmoothing) {
  std::vector<uint32_t> px(64 * 48);
  // Adding the row number i / 64 shifts the pattern by one on each row. Without it the even width
  // would give vertical stripes instead of a checkerboard.
  for (size_t i = 0; i < px.size(); ++i) px[i] = (i + i / 64) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
  int W, H;
  gl_renderer_set_fmv_filter(0);
  gl_renderer_present(px.data(), 64, 48, 0, 1, 0);
  const std::vector<uint8_t> nearest = window_rgb(false, &W, &H);
  gl_renderer_set_fmv_filter(3);
  gl_renderer_present(px.data(), 64, 48, 0, 1, 0);
  EXPECT_EQ(window_rgb(false, &W, &H), nearest) << "bicubic without smoothing is nearest";
  // Only the smoothing argument differs from the previous present, so a changed picture comes from
  // the filter now taking effect.
  gl_renderer_present(px.data(), 64, 48, 1, 1, 0);
  EXPECT_NE(window_rgb(false, &W, &H), nearest);
}

// Three window rows per line.
class GlScanlines : public GlTest {
 protected:
  // Keeps SetUp from opening the default window, so that the test can start one of its own size.
  bool starts_pipeline() const override { return false; }
};

TEST_F(GlScanlines, ScanlinesDimTheEdgesOfEachLine) {
  start(1, 960, 720);
  std::vector<uint32_t> px(320 * 240, 0xFFFFFFFFu);
  gl_renderer_set_scanlines(1, 0.5f);
  gl_renderer_present(px.data(), 320, 240, 0, 1, 0);
  // The picture is already drawn, so switching scanlines off here does not alter the readback and
  // leaves the setting clean for later tests.
  gl_renderer_set_scanlines(0, 0.5f);
  int W, H;
  const std::vector<uint8_t> rgb = window_rgb(false, &W, &H);
  ASSERT_EQ(H, 720);
  // Each window row sees the beam at its line's phase: the texture row
  // coordinate runs from 0.5 / 240 to 1 - 0.5 / 240 over 720 rows.
  for (int Y = 300; Y < 306; ++Y) {
    // For row 300, v * 240 is about 100.25, so the phase is 0.25, the sine 0.71 and the expected
    // value about 217. Row 301 lies near the middle of the line, at phase 0.58, and expects about
    // 251. At strength 0.5 the very edge of a line would drop to half brightness.
    const double v = 0.5 / 240 + (Y + 0.5) / 720.0 * (1 - 1.0 / 240);
    const double phase = v * 240 - std::floor(v * 240);
    const double want = 255 * (1 - 0.5 * (1 - std::sin(3.14159265 * phase)));
    EXPECT_NEAR(rgb[(Y * W + 480) * 3], want, 2) << "row " << Y;
  }
}

TEST_F(GlPresent, HeldFrameShowsTheLastPictureAgain) {
  upload_pattern();
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  int W, H;
  const std::vector<uint8_t> shown = window_rgb(false, &W, &H);
  EXPECT_EQ(gl_renderer_present_hold_last(), 1);
  EXPECT_EQ(window_rgb(false, &W, &H), shown);
  // Blanking replaces the held picture, so holding afterwards succeeds and shows black.
  gl_renderer_present_blank();
  EXPECT_EQ(gl_renderer_present_hold_last(), 1);
  const std::vector<uint8_t> black = window_rgb(false, &W, &H);
  EXPECT_EQ(black, std::vector<uint8_t>(black.size(), 0));
  gl_renderer_invalidate_present();
  EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "invalidation drops the held frame";
}

// ---- Frame blending on the test clock ----

uint64_t s_test_now = 1000000000ull;
// Time advances only when it is read, so code that polls for a deadline gets there after a fixed
// number of reads, whatever the machine's speed. One 120 Hz interval takes about 167 reads.
uint64_t stepping_clock() { return s_test_now += 50000; }  // 50 us per read

class GlBlend : public GlPresent {
 protected:
  // The variable is set and the switches reset before the base set-up starts the renderer, so that
  // it starts with the probe on. The stepping clock goes in last, once the window and context
  // exist.
  void SetUp() override {
    setenv("PSX_GL_PRESENT_PROBE", "1", 1);
    psx_switch_reset_for_tests();
    GlPresent::SetUp();
    platform_clock_set_source(stepping_clock);
  }
  // Undoes the set-up while the renderer still exists: real clock first, then blending off, and
  // only then the base class's shutdown.
  void TearDown() override {
    platform_clock_set_source(nullptr);
    gl_renderer_set_interpolation(0, 60, 0, 60, 0);
    unsetenv("PSX_GL_PRESENT_PROBE");
    psx_switch_reset_for_tests();
    GlPresent::TearDown();
  }
};

TEST_F(GlBlend, TwoBlendedSwapsPerGuestFrameAtTwiceItsRate) {
  ::testing::internal::CaptureStdout();
  // A target of 0 means the host rate, here 120, which makes two presents for each guest frame at
  // 60.
  gl_renderer_set_interpolation(1, 120.0, 0, 60.0, 0);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(log,
            "psxbrenmark: GL temporal frame blending enabled: 120.0 presents/s from 60.000 guest frames/s on the "
            "render thread (linear blend; no motion vectors)\n");
  EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
  send({0x02000000u, xy(0, 0), wh(320, 240)});
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  send({0x02FFFFFFu, xy(0, 0), wh(320, 240)});
  // Taken between the two guest frames, so that first and first + 1 are the two blends from black
  // to white.
  const uint64_t first = gl_renderer_pres_total();
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  uint64_t blended = 0;
  int valid = 0;
  gl_renderer_interpolation_diag(nullptr, nullptr, &valid, nullptr, nullptr, &blended);
  // The total covers both guest frames, two swaps each.
  EXPECT_EQ(blended, 4u);
  EXPECT_EQ(valid, 2);
  ASSERT_EQ(gl_renderer_pres_total() - first, 2u);
  GlPresRecord half{}, full{};
  gl_renderer_pres_get(first, &half);
  gl_renderer_pres_get(first + 1, &full);
  EXPECT_EQ(half.kind, 4);
  EXPECT_NEAR(half.g, 128, 2) << "alpha 0.5 from black to white";
  EXPECT_EQ(full.g, 255) << "alpha 1";
}

TEST_F(GlBlend, RatesOutOfRangeTurnBlendingOff) {
  struct Case {
    double host, target, source;
    int on;
  } const cases[] = {
      {144, 0, 59.94, 1},   // the host rate
      {60, 0, 0.5, 0},      // source below 1
      {60, 1200, 60, 0},    // target above 1000
      {60, 30, 60, 1},      // the target is at least the source
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, c.host, c.target, c.source, 1);
    const std::string log = ::testing::internal::GetCapturedStdout();
    // Starts at a value no case expects, so a call that leaves it unwritten fails the check.
    int on = -1;
    gl_renderer_interpolation_diag(&on, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(on, c.on) << c.target << " from " << c.source;
    EXPECT_EQ(log.find(c.on ? "blending enabled" : "blending disabled (host") != std::string::npos, true) << log;
  }
  // The last case in the table leaves blending on. That order matters: were it off, the cadence
  // would not be owned anyway and this check would prove nothing.
  gl_renderer_set_interpolation_suspended(1);
  EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
  // The fixture's TearDown does not lift the suspension, so it is lifted here.
  gl_renderer_set_interpolation_suspended(0);
}

}  // namespace
