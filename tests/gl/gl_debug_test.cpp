// Capture commands of the debug server on the OpenGL renderer: the
// high-resolution screenshot, the native-wide shot and the present shot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/control_test_util.h"
#include "frontend/present_shot.h"
#include "gl_test_util.h"
#include "gpu/gpu_test_util.h"
#include "raster/raster_test_util.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/widescreen.h"
#include "support/test_support.h"

using namespace gl_test;
using namespace gpu_test;
using namespace raster_test;

namespace {

using ctltest::decode_png;
using ctltest::reply_py;
using ctltest::run;

class GlDebug : public GlTest {
 protected:
  bool starts_pipeline() const override { return false; }
  void TearDown() override {
    ws_scene_reset();
    GlTest::TearDown();
  }
  // A 320 x 240 display at (0, 0) holding a red and a blue half.
  static void card() {
    open_drawing_area();
    send({0x020000F8u, xy(0, 0), wh(160, 240)});
    send({0x02F80000u, xy(160, 0), wh(160, 240)});
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x03000000u);
  }
  psx_test::TempDir dir_{true};
};

// The OpenGL backend's scaled read-out is its software twin's, which runs
// at 1x: the command falls back and says so.
TEST_F(GlDebug, HiresScreenshotAtScaleTwoIsTheTwinsPicture) {
  start(2);
  card();
  EXPECT_EQ(run("screenshot_hires", R"({"path":"h.png"})"),
            "{\"id\":1,\"ok\":true,\"path\":\"h.png\",\"width\":320,\"height\":240,\"scale\":1}\n");
  EXPECT_EQ(run("screenshot_file", R"({"path":"s.png"})"),
            "{\"id\":1,\"ok\":true,\"path\":\"s.png\",\"width\":320,\"height\":240}\n");
  // Both show the red and the blue half read back from the GPU; they widen
  // 5-bit channels apart, so the top 5 bits are compared.
  for (const char* file : {"h.png", "s.png"}) {
    const ctltest::Png png = decode_png(file);
    ASSERT_EQ(png.rgb.size(), 320u * 240u * 3u) << file << png.problem;
    EXPECT_EQ(png.rgb[(200 * 320 + 10) * 3] >> 3, 31) << file;
    EXPECT_EQ(png.rgb[(10 * 320 + 310) * 3 + 2] >> 3, 31) << file;
    EXPECT_EQ(png.rgb[(10 * 320 + 310) * 3], 0) << file;
  }
}

TEST_F(GlDebug, WideShotIsScaleTimesExtraAndWidth) {
  start(2);
  ws_scene_setup();
  ws_scene_draw();
  const int extra = ws_nw_extra();
  ASSERT_GT(extra, 0) << "native-wide engaged";
  const std::string want = "[" + std::to_string(2 * (extra + 320)) + ", 480]";
  EXPECT_EQ(reply_py(run("wide_shot", R"({"path":"w.png"})"), "[d['width'], d['height']]"), want);
  const ctltest::Png png = decode_png("w.png");
  EXPECT_EQ("[" + std::to_string(png.width) + ", " + std::to_string(png.height) + "]", want) << png.problem;
  EXPECT_EQ(reply_py(run("screenshot", R"({"path":"s.png"})"), "[d['width'], d['height']]"), want)
      << "the screenshot of a native-wide frame is the wide shot";
}

TEST_F(GlDebug, PresentShotIsWrittenByTheNextPresent) {
  start(1);
  card();
  const unsigned seq = present_shot_seq();
  EXPECT_EQ(run("present_shot", R"({"path":"p.png"})"),
            "{\"id\":1,\"ok\":true,\"path\":\"p.png\",\"staged\":true,\"seq\":" + std::to_string(seq) + "}\n");
  EXPECT_EQ(present_shot_seq(), seq) << "staged only";
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  EXPECT_EQ(run("present_shot_seq", "{}"),
            "{\"id\":1,\"ok\":true,\"seq\":" + std::to_string(seq + 1) + ",\"wrote\":1}\n");
  const ctltest::Png png = decode_png("p.png");
  EXPECT_EQ(png.problem, "");
  EXPECT_EQ(png.width, 640) << "the window's size";
}

}  // namespace
