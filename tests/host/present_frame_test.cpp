// Presenting frames on the SDL software present path in a 640 x 480 window
// under Xvfb: a test card drawn by GP0 words read back through the
// screenshot mailbox, the pillarbox of a 224-line display, a disabled
// display, the mailbox's rules; and the 60-frame smoother by table.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/host_config.h"
#include "frontend/host_osd.h"
#include "frontend/host_video.h"
#include "frontend/host_widescreen.h"
#include "frontend/latency_ring.h"
#include "frontend/present_frame.h"
#include "frontend/present_rings.h"
#include "frontend/present_shot.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/widescreen.h"
#include "frame_pictures.h"
#include "host_window.h"
#include "support/test_support.h"

namespace {

using host_test::gp0_fill;
using host_test::Png;

class PresentFrame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host_test::start_video(); }

  void SetUp() override {
    host_config_reset_for_tests();
    g_video_aa = 0;  // nearest
    g_ws_engaged = 0;
    gr_set_backend_table_for_tests(nullptr);
    gpu_init();
    window_ = std::make_unique<host_test::TestWindow>();
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;
  }
  void TearDown() override { window_.reset(); }
  // Presents one frame with a screenshot request; the PNG (empty when none
  // was written).
  Png shot() { return host_test::present_with_screenshot(dir_.file("shot.png")); }
  // A 320 x 240 display at VRAM (0, 0), shown.
  static void display_320() {
    gpu_write_gp1(0x08000001);
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x03000000);
  }
  psx_test::TempDir dir_;
  std::unique_ptr<host_test::TestWindow> window_;
};

TEST_F(PresentFrame, TestCardInTwoByTwoBlocks) {
  display_320();
  gp0_fill(0x0000FF, 0, 0, 160, 120);    // red
  gp0_fill(0x00FF00, 160, 0, 160, 120);  // green
  gp0_fill(0xFF0000, 0, 120, 160, 120);  // blue
  gp0_fill(0xFFFFFF, 160, 120, 160, 120);
  gp0_fill(0x808080, 32, 16, 48, 8);
  gp0_fill(0x00FFFF, 288, 232, 16, 8);
  const Png p = shot();
  ASSERT_EQ(p.w, 640);
  ASSERT_EQ(p.h, 480);
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  int bad = 0;
  for (int y = 0; y < 240 && bad < 5; ++y) {
    for (int x = 0; x < 320 && bad < 5; ++x) {
      const uint32_t want = gpu_display_pixel_argb(&info, x, y) & 0xFFFFFF;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          if (p.at(2 * x + dx, 2 * y + dy) != want) {
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << p.at(2 * x + dx, 2 * y + dy)
                          << " != " << want;
            ++bad;
          }
        }
      }
    }
  }
  EXPECT_EQ(p.at(0, 0), 0xF8F8F8u & 0xF80000u);  // red through the display's 5-bit expansion
  PresentRecord r{};
  ASSERT_EQ(present_ring_get(present_ring_total() - 1, &r), 1);
  EXPECT_EQ(r.kind, PRESENT_KIND_PLAIN);
  EXPECT_EQ(r.width, 320);
  EXPECT_EQ(r.presented_width, 320);
}

TEST_F(PresentFrame, LowResolutionDisplayIsPillarboxed) {
  display_320();
  gpu_write_gp1(0x07000000 | (272u << 10) | 32u);  // 224 lines
  gp0_fill(0xFFFFFF, 0, 0, 320, 256);
  const Png p = shot();
  ASSERT_EQ(p.h, 480);
  for (int y : {0, 15, 464, 479}) EXPECT_EQ(p.at(320, y), 0u) << y;
  for (int y : {16, 17, 240, 462, 463}) EXPECT_EQ(p.at(320, y), 0xF8F8F8u) << y;
}

TEST_F(PresentFrame, DisabledDisplayIsShownOnce) {
  display_320();
  gpu_write_gp1(0x03000001);  // display off
  const uint64_t ring = present_ring_total();
  present_frame();
  EXPECT_EQ(s_disabled_frame_presented, 1);
  present_frame();
  EXPECT_EQ(present_ring_total(), ring + 2);
  PresentRecord r{};
  ASSERT_EQ(present_ring_get(ring + 1, &r), 1);
  EXPECT_EQ(r.kind, PRESENT_KIND_BLANK);
  EXPECT_EQ(r.presented_width, 0);
  // A request waits for a real present: blank frames do not take it.
  const unsigned seq = present_shot_seq();
  ASSERT_EQ(present_shot_request(dir_.file("later.png").c_str()), 1);
  present_frame();
  EXPECT_EQ(present_shot_seq(), seq);
  gpu_write_gp1(0x03000000);
  present_frame();
  EXPECT_EQ(present_shot_seq(), seq + 1);
  EXPECT_EQ(present_shot_ok(), 1u);
  EXPECT_EQ(s_disabled_frame_presented, 0);
}

TEST_F(PresentFrame, MailboxOnThePresentPath) {
  display_320();
  const unsigned seq = present_shot_seq();
  ASSERT_EQ(present_shot_request(dir_.file("first.png").c_str()), 1);
  ASSERT_EQ(present_shot_request(dir_.file("second.png").c_str()), 1);
  present_frame();
  EXPECT_EQ(present_shot_seq(), seq + 1);
  EXPECT_FALSE(psx_test::file_exists(dir_.file("first.png")));
  EXPECT_TRUE(psx_test::file_exists(dir_.file("second.png")));
  // An unwritable path: ok 0, the sequence advanced, no file.
  const std::string bad = dir_.file("missing/shot.png");
  ASSERT_EQ(present_shot_request(bad.c_str()), 1);
  present_frame();
  EXPECT_EQ(present_shot_seq(), seq + 2);
  EXPECT_EQ(present_shot_ok(), 0u);
  EXPECT_FALSE(psx_test::file_exists(bad));
  // Every software present stamps its swap in the latency ring.
  latency_ring_frame_begin();
  present_frame();
  char json[512];
  latency_ring_dump_json(json, sizeof json, 1);
  EXPECT_EQ(std::string(json).find("\"swap_begin\":-1.0"), std::string::npos) << json;
}

TEST_F(PresentFrame, PlainStagingMatchesTheDisplayPixels) {
  uint16_t* vram = gpu_get_vram();
  for (int i = 0; i < 1024 * 512; ++i) vram[i] = static_cast<uint16_t>(i * 40503u);
  struct Case {
    uint32_t mode, start;
  } cases[] = {{0x08000001, 0}, {0x08000001, 800 | 100u << 10}, {0x08000003, 1000 | 500u << 10},
               {0x08000011, 16}};  // the last one 24-bit
  for (const Case& c : cases) {
    gpu_write_gp1(c.mode);
    gpu_write_gp1(0x05000000 | c.start);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    std::vector<uint32_t> staged(static_cast<size_t>(info.width) * info.height);
    present_stage_plain(&info, staged.data(), info.width, info.height);
    for (int y = 0; y < info.height; ++y) {
      for (int x = 0; x < info.width; ++x) {
        ASSERT_EQ(staged[static_cast<size_t>(y) * info.width + x], gpu_display_pixel_argb(&info, x, y))
            << std::hex << c.mode << " " << c.start << std::dec << " at " << x << "," << y;
      }
    }
  }
}

// Native wide at 16:9: a 320-wide display goes out widened; a 640-wide one
// would be 854 wide, more than the staging buffer holds, so it goes out plain.
TEST_F(PresentFrame, WidenedFrameThatDoesNotFitGoesOutPlain) {
  gpu_ws_set_full_2d(1);
  g_video_aspect_num = 16;
  g_video_aspect_den = 9;
  g_ws_native_wide = 1;
  g_ws_projection_mode = -1;
  refresh_widescreen_projection();
  struct Case {
    uint32_t mode;
    int kind, fallback, presented;
  } cases[] = {{0x08000001, PRESENT_KIND_WIDENED, 0, 426}, {0x08000003, PRESENT_KIND_PLAIN, 1, 640}};
  for (const Case& c : cases) {
    gpu_write_gp1(c.mode);
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x03000000);
    gp0_fill(0x00FF00, 0, 0, 640, 240);
    const Png p = shot();
    ASSERT_EQ(p.h, 480) << std::hex << c.mode;
    PresentRecord r{};
    ASSERT_EQ(present_ring_get(present_ring_total() - 1, &r), 1);
    EXPECT_EQ(r.kind, c.kind) << std::hex << c.mode;
    EXPECT_EQ(r.fallback, c.fallback) << std::hex << c.mode;
    EXPECT_EQ(r.presented_width, c.presented) << std::hex << c.mode;
    EXPECT_EQ(p.at(320, 240) & 0xFFF8FFu, 0x00F800u) << std::hex << c.mode;  // green
  }
  gpu_ws_set_full_2d(0);
  gpu_ws_configure(4, 3, 0, 0, 0);
}

// ---- 60-frame smoothing -------------------------------------------------

std::vector<uint32_t> frame_of(uint32_t colour, int n = 64) { return std::vector<uint32_t>(static_cast<size_t>(n), colour); }

TEST(Smooth60, BlendsTheFirstNewFrameAfterARepeat) {
  g_smooth_60fps = 1;
  smooth_60_reset();
  const uint32_t a = 0xFF204060, b = 0xFF406080, c = 0xFF6080A0;
  struct Step {
    uint32_t in, out;
  } steps[] = {{a, a}, {a, a}, {b, 0xFF305070}, {b, b}, {c, 0xFF507090}, {c, c}};
  testing::internal::CaptureStdout();
  for (const Step& s : steps) {
    std::vector<uint32_t> f = frame_of(s.in);
    smooth_60_present(f.data(), 8, 8, 1);
    EXPECT_EQ(f[0], s.out) << std::hex << s.in;
    EXPECT_EQ(f[63], s.out);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "psxbrenmark: 60 FPS smoothing active (guest timing preserved)\n");
  // A new frame that does not follow a repeat goes out as it is.
  std::vector<uint32_t> f = frame_of(a);
  smooth_60_present(f.data(), 8, 8, 1);
  EXPECT_EQ(f[0], 0xFF406080u);  // after the repeated c: blended
  f = frame_of(b);
  smooth_60_present(f.data(), 8, 8, 1);
  EXPECT_EQ(f[0], b);
}

TEST(Smooth60, CutsSizesAndSwitches) {
  g_smooth_60fps = 1;
  smooth_60_reset();
  std::vector<uint32_t> f = frame_of(0xFF000000);
  smooth_60_present(f.data(), 8, 8, 1);
  smooth_60_present(f.data(), 8, 8, 1);  // repeat
  f = frame_of(0xFFFFFFFF);              // every sample moves by 765: a cut
  smooth_60_present(f.data(), 8, 8, 1);
  EXPECT_EQ(f[0], 0xFFFFFFFFu);
  // 70% of samples far apart: not a cut, blended.
  f = frame_of(0xFFFFFFFF);
  smooth_60_present(f.data(), 8, 8, 1);  // repeat
  std::vector<uint32_t> g(64, 0xFF000000);
  for (int i = 45; i < 64; ++i) g[static_cast<size_t>(i)] = 0xFFFFFFFF;
  smooth_60_present(g.data(), 8, 8, 1);
  EXPECT_EQ(g[0], 0xFF7F7F7Fu);
  // A new size starts over; disabled or off forgets the stored frame.
  f = frame_of(0xFF123456, 32);
  smooth_60_present(f.data(), 4, 8, 1);
  smooth_60_present(f.data(), 4, 8, 0);
  f = frame_of(0xFF654321, 32);
  smooth_60_present(f.data(), 4, 8, 1);
  smooth_60_present(f.data(), 4, 8, 1);
  g_smooth_60fps = 0;
  f = frame_of(0xFF000000, 32);
  smooth_60_present(f.data(), 4, 8, 1);
  EXPECT_EQ(f[0], 0xFF000000u);
}

}  // namespace
