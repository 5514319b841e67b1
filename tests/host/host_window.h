// The game window of the host frame tests: SDL video on the software render
// driver (exact pixels, no GL driver needed), a hidden 640 x 480 window with
// the software present objects, torn down as the run end would.
#ifndef PSX_TESTS_HOST_WINDOW_H
#define PSX_TESTS_HOST_WINDOW_H

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "frontend/host_osd.h"
#include "frontend/host_video.h"
#include "frontend/present_frame.h"

namespace host_test {

// Video stays up to the end of the process once started: quitting it
// unloads X11 libraries that still hold memory of the window surface,
// which would then read as leaks. The window surface is a plain X11 one,
// not a texture of a GL renderer.
inline void start_video(Uint32 more_subsystems = 0) {
  SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | more_subsystems), 0) << SDL_GetError();
}

class TestWindow {
 public:
  TestWindow() {
    sdl_window = SDL_CreateWindow("host frame", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    EXPECT_NE(sdl_window, nullptr) << SDL_GetError();
    EXPECT_EQ(ensure_sw_sdl_present(), 0);
  }
  ~TestWindow() {
    host_osd_release_sdl();
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
    if (sdl_window) SDL_DestroyWindow(sdl_window);
    std::free(sdl_pixel_buf);
    sdl_texture = nullptr;
    sdl_renderer = nullptr;
    sdl_window = nullptr;
    sdl_pixel_buf = nullptr;
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
};

}  // namespace host_test

#endif
