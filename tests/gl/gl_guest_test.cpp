// A guest program on TESTBIOS drawing with the OpenGL renderer in normal
// mode (the GPU images authoritative for drawing): what it reads back with
// GP0(C0h) and what it then draws from the drawn area match the software
// renderer's run within the tolerance of a second rasterizer.
#include <gtest/gtest.h>

#include <vector>

#include "frontend/present_cadence.h"
#include "gl_test_util.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "support/psx_harness.h"

using namespace gl_test;

namespace {

constexpr uint32_t kResult = 0x801F0000u;

struct GuestRun {
  std::vector<uint32_t> words;
  std::vector<uint16_t> vram;
};

GuestRun run(bool opengl) {
  GuestRun r;
  psx_test::GuestMachine m(psx_test::guest_rom("gpu_readback"));
  SDL_Window* win = nullptr;
  if (opengl) {
    // The renderer is chosen and the GPU reset before the context exists.
    gr_set_backend(GR_BACKEND_OPENGL);
    gpu_init();
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    EXPECT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    configure_core_gl_context_attributes();
    win = SDL_CreateWindow("psxbrenmark test", 0, 0, 320, 240, SDL_WINDOW_OPENGL);
    EXPECT_NE(win, nullptr) << SDL_GetError();
    EXPECT_EQ(gl_renderer_init_context(win), 1);
  }
  m.run();
  for (uint32_t i = 0; i < 64; ++i) r.words.push_back(m.ram_word(kResult + 4 * i));
  if (opengl) {
    int readbacks = 0;
    for (uint64_t n = 0; n < gl_renderer_coh_total(); ++n) {
      GlCohRecord c;
      readbacks += gl_renderer_coh_get(n, &c) && c.kind == 7;
    }
    EXPECT_EQ(readbacks, 1) << "GP0(C0h) read the drawing back once";
    gl_renderer_sync_cpu();
    gl_renderer_shutdown();
    SDL_DestroyWindow(win);
    gr_set_backend(GR_BACKEND_SOFTWARE);
  }
  r.vram.assign(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
  return r;
}

TEST(GlGuest, ReadBackAndRedrawMatchTheSoftwareRun) {
  const GuestRun sw = run(false);
  const GuestRun gl = run(true);
  // The read-back pixels, as a 16 x 8 image.
  std::vector<uint16_t> got, want;
  for (int i = 0; i < 64; ++i) {
    got.push_back((uint16_t)gl.words[i]);
    got.push_back((uint16_t)(gl.words[i] >> 16));
    want.push_back((uint16_t)sw.words[i]);
    want.push_back((uint16_t)(sw.words[i] >> 16));
  }
  EXPECT_NE(want[10], want[0]) << "the Gouraud triangle is in the rectangle";
  // A thin Gouraud triangle: the software renderer's truncated 5-bit
  // interpolation is up to three steps off the exact one.
  ImageDiff d = compare_images(got.data(), want.data(), 16, 16, 8, 3);
  EXPECT_EQ(d.over_tolerance, 0) << "read back: " << describe(d);
  d = compare_images(gl.vram.data(), sw.vram.data(), 1024, 1024, 512, 3);
  EXPECT_EQ(d.over_tolerance, 0) << "VRAM: " << describe(d);
  EXPECT_EQ(gl.vram[(20 + 6) * 1024 + 20 + 40], sw.vram[(20 + 6) * 1024 + 20 + 40]) << "the flat square, redrawn";
}

}  // namespace
