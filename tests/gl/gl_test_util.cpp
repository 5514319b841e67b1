#include "gl_test_util.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

#include "frontend/frontend_hooks.h"
#include "frontend/present_cadence.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"

namespace gl_test {

void GlTest::SetUp() {
  // The renderer is chosen and the GPU initialised before the window and its
  // context exist, as at machine set-up; the presenter reaches the front
  // end's overlays, screenshots and marks through the host table it fills.
  frontend_hooks_install();
  gr_set_backend(GR_BACKEND_OPENGL);
  gpu_init();
  if (starts_pipeline()) start();
}

void GlTest::start(int scale, int win_w, int win_h) {
  // No session bus: D-Bus would try to launch one from the X display.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << "no display: " << SDL_GetError();
  configure_core_gl_context_attributes();
  window_ = SDL_CreateWindow("psxbrenmark test", 0, 0, win_w, win_h, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  ASSERT_NE(window_, nullptr) << SDL_GetError();
  gr_set_scale(scale);
  ASSERT_EQ(gl_renderer_init_context(window_), 1);
}

void GlTest::TearDown() {
  gl_renderer_shutdown();
  gl_renderer_set_cpu_auth_dual(0);
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  // SDL stays up to the end of the process: closing the display unloads
  // Mesa's driver, whose allocations LeakSanitizer could then not name.
  gr_set_scale(1);
  gr_set_texture_filter(0);
  gr_set_backend(GR_BACKEND_SOFTWARE);
}

namespace {

inline int ch(uint16_t p, int c) { return (p >> (5 * c)) & 31; }

bool within(uint16_t a, uint16_t b, int steps) {
  if ((a ^ b) & 0x8000) return false;
  for (int c = 0; c < 3; ++c)
    if (std::abs(ch(a, c) - ch(b, c)) > steps) return false;
  return true;
}

}  // namespace

ImageDiff compare_images(const uint16_t* got, const uint16_t* want, int stride, int w, int h, int steps,
                         int radius) {
  // Edges of the reference: a neighbour differs by more than one step, so
  // smooth gradients have none.
  const int edge_steps = 1;
  std::vector<uint8_t> edge((size_t)w * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint16_t p = want[(size_t)y * stride + x];
      if ((x + 1 < w && !within(p, want[(size_t)y * stride + x + 1], edge_steps)) ||
          (y + 1 < h && !within(p, want[(size_t)(y + 1) * stride + x], edge_steps))) {
        edge[(size_t)y * w + x] = 1;
        if (x + 1 < w) edge[(size_t)y * w + x + 1] = 1;
        if (y + 1 < h) edge[(size_t)(y + 1) * w + x] = 1;
      }
    }
  ImageDiff d;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint16_t g = got[(size_t)y * stride + x], r = want[(size_t)y * stride + x];
      if (g == r) continue;
      ++d.exact_mismatches;
      if (within(g, r, steps)) continue;
      bool near_edge = false;
      for (int dy = -radius; dy <= radius && !near_edge; ++dy)
        for (int dx = -radius; dx <= radius && !near_edge; ++dx) {
          const int xx = x + dx, yy = y + dy;
          near_edge = xx >= 0 && yy >= 0 && xx < w && yy < h && edge[(size_t)yy * w + xx];
        }
      if (near_edge) continue;
      if (d.over_tolerance++ == 0) {
        d.first_x = x;
        d.first_y = y;
        d.first_got = g;
        d.first_want = r;
      }
    }
  return d;
}

std::string describe(const ImageDiff& d) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%d inexact, %d over tolerance; first at (%d, %d): got %04x, want %04x",
                d.exact_mismatches, d.over_tolerance, d.first_x, d.first_y, d.first_got, d.first_want);
  return buf;
}

std::vector<uint16_t> gpu_vram_image() {
  std::vector<uint16_t> img(1024 * 512);
  EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, img.data()), 1);
  return img;
}

std::vector<uint16_t> hires_image(int x, int y, int w, int h) {
  std::vector<uint8_t> rgba((size_t)w * h * 4);
  EXPECT_EQ(gl_renderer_read_hires_for_tests(x, y, w, h, rgba.data()), 1);
  std::vector<uint16_t> img((size_t)w * h);
  for (size_t i = 0; i < img.size(); ++i) {
    const uint8_t* p = &rgba[i * 4];
    img[i] = (uint16_t)((p[0] >> 3) | (p[1] >> 3) << 5 | (p[2] >> 3) << 10 | (p[3] >= 128 ? 0x8000 : 0));
  }
  return img;
}

std::vector<uint8_t> window_rgb(bool front, int* w, int* h) {
  SDL_GL_GetDrawableSize(SDL_GL_GetCurrentWindow(), w, h);
  std::vector<uint8_t> bottom_up((size_t)*w * *h * 3), rgb(bottom_up.size());
  glReadBuffer(front ? GL_FRONT : GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, *w, *h, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
  const size_t row = (size_t)*w * 3;
  for (int y = 0; y < *h; ++y)
    std::copy_n(&bottom_up[row * (*h - 1 - y)], row, &rgb[row * y]);
  glReadBuffer(GL_BACK);
  return rgb;
}

}  // namespace gl_test
