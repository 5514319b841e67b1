/*
 * Turns the display aspect into a projection mode and hands it to the GTE and the GPU's widescreen
 * code, skipping the hand-off when mode and aspect are unchanged. The adaptive step derives the
 * aspect from the window, updates the presenter and then runs the same refresh. While the wait
 * flag is set that refresh returns at once, so the projection catches up when the engage step
 * clears the flag.
 */
#include "frontend/host_widescreen.h"

#include <SDL.h>

#include <cstdint>
#include <numeric>

#include "frontend/host_config.h"
#include "frontend/host_video.h"
#include "runtime/core/fntrace.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/state/netplay.h"

int g_ws_engaged = 0;
int g_ws_projection_mode = -1;
int g_ws_projection_num = 4;
int g_ws_projection_den = 3;
int g_ws_adaptive_view = 0;
int g_ws_adaptive_max_num = 16;
int g_ws_adaptive_max_den = 9;

extern "C" {

void refresh_widescreen_projection(void) {
  if (g_ws_engaged) return;
  const int num = g_video_aspect_num;
  const int den = g_video_aspect_den;
  int mode = 0;
  // Cross-multiplied so that equal ratios match without division: 8:6 gives 24 and 24 and stays
  // plain, 16:9 gives 48 and 36.
  if (3 * num != 4 * den) {
    const bool native = g_netplay_local_viewport == 1
                            ? psx_netplay_active() && gpu_last_frame_vertical_split_screen()
                            : g_ws_native_wide != 0;
    mode = native ? 2 : 1;
  }
  if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den) return;
  g_ws_projection_mode = mode;
  g_ws_projection_num = num;
  g_ws_projection_den = den;
  if (mode == 1) {
    gte_set_display_aspect(num, den);
  } else {
    gte_set_display_aspect(4, 3);
  }
  gpu_ws_configure(num, den, g_ws_anchor_addr, g_ws_hud_sprt, mode);
}

void psx_ws_set_native_wide(int on) {
  g_ws_native_wide = on ? 1 : 0;
  // No real mode equals -1, so the refresh cannot take its unchanged exit.
  g_ws_projection_mode = -1;
  refresh_widescreen_projection();
}

int psx_ws_get_native_wide(void) { return g_ws_native_wide; }

void adaptive_display_aspect(int w, int h, int max_num, int max_den, int* num, int* den) {
  // The one-pixel slack absorbs rounding: 641 x 480 gives 1920 on both sides and still counts as
  // 4:3.
  if (3 * (w - 1) <= 4 * h) {
    *num = 4;
    *den = 3;
  } else if (static_cast<int64_t>(w) * max_den >= static_cast<int64_t>(h) * max_num) {
    *num = max_num;
    *den = max_den;
  } else {
    const int g = std::gcd(w, h);
    *num = w / g;
    *den = h / g;
  }
}

void host_widescreen_adapt_aspect(void) {
  if (!sdl_window || !g_ws_adaptive_view) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(sdl_window, &w, &h);
  if (w <= 0 || h <= 0) return;
  int num = 4, den = 3;
  adaptive_display_aspect(w, h, g_ws_adaptive_max_num, g_ws_adaptive_max_den, &num, &den);
  if (num == g_video_aspect_num && den == g_video_aspect_den) return;
  g_video_aspect_num = num;
  g_video_aspect_den = den;
  gl_renderer_set_display_aspect(num, den);
  if (sdl_renderer) {
    // Multiplying before dividing keeps precision: 16:9 at scale 1 gives 7680 / 9 = 853.
    g_logical_w = num * (480 * g_video_scale) / den;
    SDL_RenderSetLogicalSize(sdl_renderer, g_logical_w, 480 * g_video_scale);
  }
  refresh_widescreen_projection();
}

void host_widescreen_engage(void) {
  if (!g_ws_engaged) {
    refresh_widescreen_projection();
    return;
  }
  if (!fntrace_is_game_started()) return;
  g_ws_engaged = 0;
  g_ws_projection_mode = -1;
  refresh_widescreen_projection();
}

}  // extern "C"
