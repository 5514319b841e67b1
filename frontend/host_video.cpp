/*
 * Opens and closes the game window and the objects that present into it. An OpenGL context is
 * tried first if that renderer is chosen; without one, an SDL renderer and a streaming texture do
 * the work. Both paths share a CPU staging buffer whose size depends on the internal scale, so the
 * netplay and scale decisions in open_gl must be made before it is allocated. The handles are
 * globals shared with other presentation code, and teardown releases those that exist.
 */
#include "frontend/host_video.h"

#include <SDL.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/bezel_art.h"
#include "frontend/host_frame.h"
#include "frontend/host_config.h"
#include "frontend/host_osd.h"
#include "frontend/latency_ring.h"
#include "frontend/mod_settings.h"
#include "frontend/present_cadence.h"
#include "frontend/window_icon.h"
#include "platform/fileio.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/vk_renderer.h"

SDL_Window* sdl_window = nullptr;
SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;
uint8_t* sdl_pixel_buf = nullptr;
int g_logical_w = 0;
int g_gl_active = 0;
int g_vk_active = 0;
int s_netplay_gl_present = 0;
int s_netplay_sim_native_scale = 0;
int s_netplay_sw_gpu_locked = 0;

namespace {

// Four bytes per pixel, 1,474,560 bytes in total; the size grows with the square of the scale, so
// 2x needs 5,898,240.
constexpr size_t kStagingBytesAt1x = 640u * 576u * 4u;
constexpr size_t kBezelMaxBytes = 64u << 20;

// One set flag is enough to hold the picture at 1x, whatever g_video_scale asks for.
bool native_scale_locked() { return s_netplay_sim_native_scale || s_netplay_gl_present || s_netplay_sw_gpu_locked; }

// The artwork is optional: a file that is absent, too large or undecodable prints a message and
// the window opens without it.
void load_bezel() {
  if (g_bezel_path.empty()) return;
  std::vector<uint8_t> bytes;
  int w = 0, h = 0;
  stbi_uc* pixels = nullptr;
  if (platform::read_file(g_bezel_path, &bytes, kBezelMaxBytes) && !bytes.empty()) {
    pixels = PSXBrenmarkV4::bezel_decode(bytes.data(), bytes.size(), &w, &h);
  }
  if (!pixels) {
    std::printf("psxbrenmark: bezel artwork not loaded: %s\n", g_bezel_path.c_str());
    return;
  }
  gl_renderer_set_bezel(pixels, w, h);
  // The pixels are freed straight after the hand-over, so gl_renderer_set_bezel must not keep the
  // pointer.
  stbi_image_free(pixels);
  std::printf("psxbrenmark: bezel artwork %dx%d from %s\n", w, h, g_bezel_path.c_str());
}

// The OpenGL path: the context, its bezel and present mode; without a
// context the software renderer presents.
void open_gl(int netplay) {
  gl_renderer_set_swap_interval(present_effective_swap_interval());
  g_gl_active = gl_renderer_init_context(sdl_window) != 0;
  if (g_gl_active) {
    load_bezel();
    // Netplay over OpenGL sets the dual CPU mode and locks the simulation to 1x, which later fixes
    // the staging size too.
    if (netplay || s_netplay_gl_present) {
      gl_renderer_set_cpu_auth_dual(1);
      g_gl_fbo_present = 0;
      s_netplay_gl_present = 1;
      s_netplay_sim_native_scale = 1;
    }
  } else {
    // The context failed, so the OpenGL present state is undone and host_video_open goes on to
    // create an SDL renderer.
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gl_renderer_set_cpu_auth_dual(0);
    g_gl_fbo_present = 1;
    s_netplay_gl_present = 0;
    if (netplay) {
      gr_set_scale(1);
      s_netplay_sim_native_scale = 1;
    }
  }
  // Takes the scale the renderer actually has, so the buffers sized from g_video_scale later agree
  // with it.
  if (!native_scale_locked()) g_video_scale = gr_scale();
  // The guest rate is passed in frames per second: a period of 20 ms gives 50, and an unset period
  // falls back to 59.94.
  gl_renderer_set_interpolation(g_frame_interpolation, g_host_refresh_hz, g_frame_interpolation_fps,
                                g_frame_period_ms > 0 ? 1000.0 / g_frame_period_ms : 59.94,
                                g_frame_interpolation_blend);
}

}  // namespace

extern "C" {

void host_video_reset_frame_state(void) { host_frame_reset(); }

int host_video_open(const char* title, const char* argv0, int netplay) {
  Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
  if (g_video_renderer == 1) {
    // SDL reads the GL attributes when it creates the window, so they must be set before
    // SDL_CreateWindow.
    configure_core_gl_context_attributes();
    flags |= SDL_WINDOW_OPENGL;
  }
  // 1 keeps the desktop's resolution, 2 switches the display mode, and other values open a normal
  // window.
  if (g_fullscreen == 1) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  else if (g_fullscreen == 2) flags |= SDL_WINDOW_FULLSCREEN;
  int width = g_video_win_w;
  int height = 0;
  clamp_window_aspect(&width, &height, g_video_aspect_num, g_video_aspect_den);
  sdl_window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!sdl_window) {
    std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
    return 0;
  }
  psx_apply_window_icon(sdl_window, argv0);
  // Maximizes a plain window unless the user asked for a width, which would otherwise be lost.
  if (g_fullscreen == 0 && !g_video_win_w_explicit) SDL_MaximizeWindow(sdl_window);
  refresh_host_display_cadence(1, 1);

  if (g_video_renderer == 1) open_gl(netplay);
  latency_ring_set_backend(g_gl_active ? "opengl" : "software");
  latency_ring_set_present_mode(present_effective_swap_interval());

  // Tests the context that was really obtained, not the renderer asked for, so a failed OpenGL
  // start ends up here too.
  if (!g_gl_active) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    const Uint32 vsync = present_effective_swap_interval() ? SDL_RENDERER_PRESENTVSYNC : 0;
    sdl_renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_ACCELERATED | vsync);
    // Some drivers refuse a renderer with vsync, so a second attempt is made without it before
    // giving up.
    if (!sdl_renderer) sdl_renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_ACCELERATED);
    if (!sdl_renderer) {
      std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", SDL_GetError());
      return 0;
    }
    const int logical_h = native_scale_locked() ? 480 : 480 * g_video_scale;
    // At 4:3 and scale 2 the logical size is 1280 x 960; SDL then fits that area into the window
    // whatever its real size.
    g_logical_w = g_video_aspect_num * logical_h / g_video_aspect_den;
    SDL_RenderSetLogicalSize(sdl_renderer, g_logical_w, logical_h);
  }

  // The staging buffer and the texture must use the same factor, as both cover 640 x 576 pixels
  // times s in each direction.
  const int s = native_scale_locked() ? 1 : g_video_scale;
  sdl_pixel_buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(s) * static_cast<size_t>(s) * kStagingBytesAt1x));
  if (!sdl_pixel_buf) {
    std::fprintf(stderr, "failed to allocate %dx staging buffer\n", s);
    return 0;
  }
  if (!g_gl_active) {
    sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 640 * s,
                                    576 * s);
    if (!sdl_texture) {
      std::fprintf(stderr, "SDL_CreateTexture failed: %s\n", SDL_GetError());
      return 0;
    }
    SDL_SetTextureScaleMode(sdl_texture, g_video_aa ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  }
  log_present_cadence();
  return 1;
}

// Objects go before what they depend on: GPU renderers while the window still exists, overlay
// textures before their SDL renderer, the window after both, and SDL itself last.
void host_video_teardown(void) {
  if (g_gl_active) gl_renderer_shutdown();
  if (g_vk_active) vk_renderer_shutdown();
  host_osd_release_sdl();
  if (sdl_texture) SDL_DestroyTexture(sdl_texture);
  if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
  if (sdl_window) SDL_DestroyWindow(sdl_window);
  sdl_texture = nullptr;
  sdl_renderer = nullptr;
  sdl_window = nullptr;
  SDL_Quit();
}

}  // extern "C"
