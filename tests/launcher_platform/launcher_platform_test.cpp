// The window fit, the forced scale, the UI scale and image decoding of the
// launcher's platform layer.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "launcher/launcher_platform.h"
#include "support/test_support.h"

namespace {

struct FitCase {
  int usable_w, usable_h, req_w, req_h, want_w, want_h;
};

TEST(LauncherPlatform, FitsTheRequestToTheUsableArea) {
  const FitCase cases[] = {
      {1920, 1080, 1100, 880, 1100, 880}, {1440, 900, 1100, 880, 1045, 836}, {1366, 768, 1100, 880, 880, 704},
      {1280, 800, 1100, 880, 920, 736},   {1280, 720, 1100, 880, 820, 656}, {1024, 700, 1100, 880, 820, 636},
      {800, 600, 1100, 880, 670, 536},
      // Too small an area to mean anything: the request stays.
      {60, 60, 1100, 880, 1100, 880},     {64, 2000, 1100, 880, 1100, 880},
      // A request with a zero side is left to SDL.
      {800, 600, 0, 880, 0, 880},         {800, 600, 1100, 0, 1100, 0},
  };
  for (const FitCase& c : cases) {
    int w = -1, h = -1;
    launcher_platform_fit_size(c.req_w, c.req_h, c.usable_w, c.usable_h, &w, &h);
    EXPECT_EQ(w, c.want_w) << c.usable_w << "x" << c.usable_h;
    EXPECT_EQ(h, c.want_h) << c.usable_w << "x" << c.usable_h;
  }
}

TEST(LauncherPlatform, ForcedScaleTakesOnlyValuesAboveOneUpToFour) {
  const struct {
    const char* value;
    float want;
  } cases[] = {{"2", 2.0f}, {"4", 4.0f}, {"1.5", 1.5f}, {"1", 0.0f}, {"0.5", 0.0f},
               {"5", 0.0f}, {"big", 0.0f}, {"", 0.0f}};
  for (const auto& c : cases) {
    setenv("LNG_FORCE_SCALE", c.value, 1);
    EXPECT_FLOAT_EQ(launcher_platform_forced_scale(), c.want) << c.value;
  }
  unsetenv("LNG_FORCE_SCALE");
  EXPECT_FLOAT_EQ(launcher_platform_forced_scale(), 0.0f);
}

TEST(LauncherPlatform, ScaleFromTheFramebufferElseTheDisplayDpi) {
  const struct {
    int window_w, drawable_w;
    float dpi, want;
  } cases[] = {
      {1100, 2200, 96.0f, 2.0f},   // a high-DPI framebuffer: the DPI is not consulted
      {1100, 2200, 288.0f, 2.0f},  //
      {1100, 1100, 144.0f, 1.5f},  // 1:1 on a 144-DPI display
      {1100, 1100, 96.0f, 1.0f},   //
      {1100, 1100, 72.0f, 1.0f},   // never below the framebuffer ratio
      {1100, 1100, 0.0f, 1.0f},    // DPI unknown
      {0, 1100, 192.0f, 2.0f},     // no window size yet
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(launcher_platform_scale_for(c.window_w, c.drawable_w, c.dpi), c.want)
        << c.window_w << " " << c.drawable_w << " " << c.dpi;
  }
}

TEST(LauncherPlatform, ImagesDecodeToRgbaFromRegularFilesOnly) {
  psx_test::TempDir dir;
  const unsigned char gray_alpha[2 * 2 * 2] = {10, 255, 20, 128, 30, 0, 40, 64};
  const std::string png = dir.file("ga.png");
  ASSERT_TRUE(stbi_write_png(png.c_str(), 2, 2, 2, gray_alpha, 4));
  int w = 0, h = 0;
  unsigned char* px = launcher_image_load_rgba(png.c_str(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  // Whatever the file holds, four 8-bit channels come back.
  EXPECT_EQ(px[4], 20);
  EXPECT_EQ(px[5], 20);
  EXPECT_EQ(px[6], 20);
  EXPECT_EQ(px[7], 128);
  launcher_image_free(px);
  EXPECT_NE((px = launcher_image_load_rgba(png.c_str(), nullptr, nullptr)), nullptr);
  launcher_image_free(px);
  launcher_image_free(nullptr);

  ASSERT_TRUE(psx_test::write_file(dir.file("junk.png"), "not an image"));
  ASSERT_EQ(mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
  for (const std::string& bad : {std::string(), dir.file("junk.png"), dir.file("missing.png"), dir.path(),
                                 dir.file("fifo.png")}) {
    w = h = 7;
    EXPECT_EQ(launcher_image_load_rgba(bad.c_str(), &w, &h), nullptr) << bad;
    EXPECT_EQ(w, 7);
  }
  EXPECT_EQ(launcher_image_load_rgba(nullptr, &w, &h), nullptr);
}

}  // namespace
