// Pictures of the presentation tests: a screenshot PNG decoded, fill
// rectangles drawn by GP0 words, and one present with a screenshot request.
#ifndef PSX_TESTS_HOST_FRAME_PICTURES_H
#define PSX_TESTS_HOST_FRAME_PICTURES_H

#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/present_frame.h"
#include "frontend/present_shot.h"
#include "runtime/gpu/gpu.h"

namespace host_test {

struct Png {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* px(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
  uint32_t at(int x, int y) const {
    const uint8_t* p = px(x, y);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

// Empty when the file is missing or not a PNG.
inline Png load_png(const std::string& path) {
  Png p;
  int n = 0;
  stbi_uc* px = stbi_load(path.c_str(), &p.w, &p.h, &n, 3);
  if (px) {
    p.rgb.assign(px, px + static_cast<size_t>(p.w) * p.h * 3);
    stbi_image_free(px);
  }
  return p;
}

// GP0(02h): a fill rectangle in 24-bit BGR.
inline void gp0_fill(uint32_t bgr, int x, int y, int w, int h) {
  gpu_write_gp0(0x02000000u | bgr);
  gpu_write_gp0(static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x));
  gpu_write_gp0(static_cast<uint32_t>(h) << 16 | static_cast<uint32_t>(w));
}

// Presents one frame with a screenshot request for path (replaced); the
// PNG written, empty when none was.
inline Png present_with_screenshot(const std::string& path) {
  std::remove(path.c_str());
  const unsigned seq = present_shot_seq();
  EXPECT_EQ(present_shot_request(path.c_str()), 1);
  present_frame();
  EXPECT_EQ(present_shot_seq(), seq + 1);
  return load_png(path);
}

}  // namespace host_test

#endif
