// Helpers of the OpenGL renderer tests: a fixture that opens its own SDL
// window with an OpenGL context on GL_BACKEND, comparison of VRAM images
// with the tolerance of a second rasterizer, and reads of the window.
#ifndef PSX_TESTS_GL_TEST_UTIL_H
#define PSX_TESTS_GL_TEST_UTIL_H

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gl_test {

// GL_BACKEND on a fresh GPU, and (unless the test asks for none) a window of
// the given size with the pipeline at the given internal scale. Fails, not
// skips, without a display.
class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens the window and creates the context (SetUp does it with defaults).
  void start(int scale = 1, int win_w = 640, int win_h = 480);
  // Tests that need no pipeline, or build their own, return false.
  virtual bool starts_pipeline() const { return true; }
  SDL_Window* window_ = nullptr;
};

// Differences between two 15-bit images of w x h pixels (row stride in
// words): a pixel may differ by up to `steps` 5-bit steps per channel, or by
// anything within `radius` pixels (one VRAM pixel: the scale) of an edge of
// the reference (a pixel whose neighbour differs from it by more than one
// step or in bit 15).
struct ImageDiff {
  int exact_mismatches = 0;  // pixels not equal
  int over_tolerance = 0;    // pixels outside the tolerance and off every edge
  int first_x = -1, first_y = -1;
  uint16_t first_got = 0, first_want = 0;
};
ImageDiff compare_images(const uint16_t* got, const uint16_t* want, int stride, int w, int h, int steps,
                         int radius = 1);
std::string describe(const ImageDiff& d);

// The GPU's 16-bit image of all VRAM.
std::vector<uint16_t> gpu_vram_image();
// The high-resolution target's pixels of a rectangle (target pixels) as
// 15-bit words (top 5 bits of each channel, bit 15 from alpha).
std::vector<uint16_t> hires_image(int x, int y, int w, int h);
// The window's front or back buffer as top-down RGB rows. Under Xvfb's
// software OpenGL the back buffer still holds the picture just swapped.
std::vector<uint8_t> window_rgb(bool front, int* w, int* h);

}  // namespace gl_test

#endif
