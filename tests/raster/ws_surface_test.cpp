// The native-wide scene on the software renderer: the 426-column surface of
// the display buffer at named pixels.
#include <gtest/gtest.h>

#include "raster_test_util.h"
#include "runtime/gpu/widescreen.h"

using namespace raster_test;

namespace {

// The base fixture is set up before the widescreen state and torn down after it, so the scene's
// reset runs while the base is still up.
class WsSurface : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    ws_scene_setup();
  }
  void TearDown() override {
    ws_scene_reset();
    RasterTest::TearDown();
  }
};

TEST_F(WsSurface, SceneFillsTheWideColumns) {
  ws_scene_draw();
  int w = 0;
  const std::vector<uint16_t> s = ws_surface_image(&w);
  ASSERT_EQ(w, 426);
  // The image has 512 rows, not just the 240 displayed, so row 300 can be checked below the
  // picture.
  ASSERT_EQ(s.size(), 426u * 512u);
  auto at = [&](int x, int y) { return s[(size_t)y * w + x]; };
  const uint16_t fill = rgb15(0, 0, 8), green = rgb15(0, 12, 0), red = rgb15(15, 0, 0), white = rgb15(31, 31, 31);
  struct Pixel {
    const char* what;
    int x, y;
    uint16_t want;
  } pixels[] = {
      {"fill, faded, left margin", 2, 5, fill},
      {"fill, faded, right margin", 423, 5, fill},
      {"backdrop left edge, stretched from x 10 to -40", 15, 60, green},
      {"left of the backdrop", 10, 60, fill},
      {"backdrop centre", 213, 60, green},
      {"backdrop beyond its 4:3 right edge (col 353)", 380, 60, green},
      {"backdrop right edge, stretched from x 300 to 346", 397, 60, green},
      {"right of the backdrop", 400, 60, fill},
      {"band in the left margin", 20, 145, red},
      {"band in the right margin", 405, 145, red},
      {"left HUD box, 53 columns out", 10, 205, white},
      {"where the left box was", 61, 205, fill},
      {"right HUD box, 53 columns out", 410, 205, white},
      {"where the right box was", 357, 205, fill},
      {"below the picture", 100, 300, 0},
  };
  // A surface column is scene x + 53, half of 426 - 320. The backdrop stretched to -40..346 covers
  // columns 13 to 398, so 397 is green and 400 is fill.
  for (const Pixel& p : pixels) EXPECT_EQ(at(p.x, p.y), p.want) << p.what << " (" << p.x << ", " << p.y << ")";
  // VRAM holds the 4:3 picture: the boxes left it.
  EXPECT_EQ(gpu_test::vram(8, 205), fill);
  // Column 300 is just past the unstretched backdrop, whose right edge is excluded, so green here
  // means the stretch shows in VRAM too.
  EXPECT_EQ(gpu_test::vram(300, 60), green);
}

}  // namespace
