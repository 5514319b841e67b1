// The widescreen's front-end side: the projection each display aspect and
// native-wide choice gives, and the adaptive view's aspect for each window
// shape.
#include <gtest/gtest.h>

#include "frontend/host_config.h"
#include "frontend/host_widescreen.h"

namespace {

class HostWidescreen : public ::testing::Test {
 protected:
  void SetUp() override {
    host_config_reset_for_tests();
    g_ws_engaged = 0;
    g_ws_projection_mode = -1;
  }
};

TEST_F(HostWidescreen, Projection) {
  struct Case {
    int num, den, native, engaged, mode;
  } cases[] = {
      {4, 3, 1, 0, 0},   // 4:3: plain
      {16, 9, 1, 0, 2},  // native wide
      {16, 9, 0, 0, 1},  // GTE squash
      {16, 9, 1, 1, -1}, // pending until game entry: nothing
  };
  for (const Case& c : cases) {
    g_ws_projection_mode = -1;
    g_video_aspect_num = c.num;
    g_video_aspect_den = c.den;
    g_ws_native_wide = c.native;
    g_ws_engaged = c.engaged;
    refresh_widescreen_projection();
    EXPECT_EQ(g_ws_projection_mode, c.mode) << c.num << ":" << c.den << " native " << c.native;
    if (c.mode >= 0) {
      EXPECT_EQ(g_ws_projection_num, c.num);
      EXPECT_EQ(g_ws_projection_den, c.den);
    }
  }
  // Native wide off while 16:9 is active: squash from the next refresh.
  g_ws_engaged = 0;
  g_video_aspect_num = 16;
  g_video_aspect_den = 9;
  psx_ws_set_native_wide(1);
  EXPECT_EQ(g_ws_projection_mode, 2);
  psx_ws_set_native_wide(0);
  EXPECT_EQ(psx_ws_get_native_wide(), 0);
  EXPECT_EQ(g_ws_projection_mode, 1);
}

TEST(AdaptiveAspect, WindowShapes) {
  struct Case {
    int w, h, num, den;
  } cases[] = {{1280, 720, 16, 9}, {1000, 720, 25, 18}, {960, 720, 4, 3},  {961, 720, 4, 3},
               {962, 720, 481, 360}, {640, 480, 4, 3}, {3000, 720, 16, 9}, {1920, 1080, 16, 9}};
  for (const Case& c : cases) {
    int num = 0, den = 0;
    adaptive_display_aspect(c.w, c.h, 16, 9, &num, &den);
    EXPECT_EQ(num, c.num) << c.w << "x" << c.h;
    EXPECT_EQ(den, c.den) << c.w << "x" << c.h;
  }
  int num = 0, den = 0;
  adaptive_display_aspect(2100, 900, 21, 9, &num, &den);
  EXPECT_EQ(num * 9, den * 21);
}

}  // namespace
