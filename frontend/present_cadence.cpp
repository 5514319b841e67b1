/*
 * Decides what times the presents: the display's vsync or the wall-clock pacer.
 * refresh_host_display_cadence probes the panel and stores its rate and the pacer period in the
 * globals below. psx_present_vsync_owns_cadence judges from those globals and the user's settings
 * whether vsync may be on, and apply_present_cadence pushes the answer to the presenters. The
 * probe therefore has to come first, since an unknown rate keeps vsync off. The rest sizes the
 * window and sets its OpenGL attributes.
 */
#include "frontend/present_cadence.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>

#include "frontend/host_config.h"
#include "frontend/host_video.h"
#include "frontend/latency_ring.h"
#include "platform/clock.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/state/netplay.h"

double g_guest_frame_period_ms = 1000.0 / 59.94;
double g_frame_period_ms = 1000.0 / 59.94;
double g_host_refresh_hz = 0.0;
// SDL reports a display as 0 or more and an error as -1, so -2 differs from both and the first
// probe is sure to apply its result.
int g_host_refresh_display_idx = -2;
uint64_t g_host_refresh_last_probe_ms = 0;
int g_present_vsync_disabled = 0;
unsigned g_present_slow_count = 0;
uint8_t g_netplay_vsync_forced_off = 0;
FramePacer s_frame_pacer = {0};

namespace {

constexpr double kMatchWindow = 0.02;
constexpr double kRefreshHysteresisHz = 0.05;
constexpr uint64_t kProbeIntervalMs = 1000;
constexpr uint64_t kSlowPresentMs = 251;
constexpr unsigned kSlowPresentsToDisable = 3;

bool s_test_panel = false;
int s_test_display = -1;
double s_test_hz = 0;

double guest_rate() { return g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0; }

// At 59.94 Hz the window is about 1.2 Hz either way, 58.74 to 61.14: a 60 Hz panel matches, while
// 50 Hz and 144 Hz panels do not.
bool panel_matches_guest(double hz) {
  if (hz <= 0 || g_guest_frame_period_ms <= 0) return false;
  const double r = guest_rate();
  return std::fabs(hz - r) <= kMatchWindow * r;
}

int window_display_index() { return s_test_panel ? s_test_display : SDL_GetWindowDisplayIndex(sdl_window); }

double display_refresh_hz(int idx) {
  if (s_test_panel) return s_test_hz;
  SDL_DisplayMode mode;
  if (idx >= 0 && SDL_GetCurrentDisplayMode(idx, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
  return 0;
}

}  // namespace

extern "C" {

int psx_present_vsync_owns_cadence(void) {
  return g_video_vsync != 0 && g_present_vsync_disabled == 0 && g_frame_period_ms > 0 && g_frame_interpolation == 0 &&
         g_netplay_vsync_forced_off == 0 && !psx_netplay_active() && panel_matches_guest(g_host_refresh_hz);
}

int present_effective_swap_interval(void) { return psx_present_vsync_owns_cadence() ? g_video_vsync : 0; }

// The interval is worked out afresh from the globals, so code that changes one of them must call
// this again before the presenters see the change.
void apply_present_cadence(void) {
  const int interval = present_effective_swap_interval();
  if (g_gl_active) gl_renderer_set_swap_interval(interval);
  if (sdl_renderer) SDL_RenderSetVSync(sdl_renderer, interval != 0);
  latency_ring_set_present_mode(interval);
}

// Vsync ownership is not asked here: the pacer keeps running under vsync as a cap on the frame
// rate.
int present_should_wall_pace(void) {
  if (g_frame_interpolation && g_gl_active && gl_renderer_interpolation_owns_cadence()) return 0;
  return g_frame_period_ms > 0 ? 1 : 0;
}

void refresh_host_display_cadence(int force_apply, int force_probe) {
  if (!sdl_window) return;
  const uint64_t now = platform_tick_ms();
  const int idx = window_display_index();
  // The test that now is not before the last probe keeps the unsigned subtraction from wrapping to
  // a huge age.
  if (!force_probe && g_host_refresh_last_probe_ms != 0 && now >= g_host_refresh_last_probe_ms &&
      idx == g_host_refresh_display_idx && now - g_host_refresh_last_probe_ms < kProbeIntervalMs) {
    return;
  }
  // 0 means never probed, so a probe at tick 0 is stored as 1.
  g_host_refresh_last_probe_ms = now ? now : 1;
  const double hz = display_refresh_hz(idx);
  // A small difference is not stored, so slow drift adds up against the last applied rate until it
  // passes 0.05 Hz. A caller that changed only the guest period must pass force_apply, or this
  // return skips it.
  if (!force_apply && idx == g_host_refresh_display_idx && std::fabs(hz - g_host_refresh_hz) <= kRefreshHysteresisHz) {
    return;
  }
  g_host_refresh_display_idx = idx;
  g_host_refresh_hz = hz;
  // Start from the guest's period, so that leaving a matching panel for another one drops the old
  // panel's period.
  g_frame_period_ms = g_guest_frame_period_ms;
  const double r = guest_rate();
  if (!panel_matches_guest(hz)) {
    if (hz > 0) {
      std::printf("psxbrenmark: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", hz, r);
    } else {
      std::printf("psxbrenmark: host refresh unknown; keeping %.2f Hz pacing\n", r);
    }
  } else {
    g_frame_period_ms = 1000.0 / hz;
    std::printf("psxbrenmark: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", hz, 1000.0 / hz);
  }
  apply_present_cadence();
}

void log_present_cadence(void) {
  if (psx_present_vsync_owns_cadence()) {
    std::printf("psxbrenmark: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                g_host_refresh_hz, g_frame_period_ms);
  } else if (g_frame_period_ms <= 0) {
    std::printf("psxbrenmark: present cadence: uncapped (no pacer, no vsync)\n");
  } else if (g_video_vsync == 0 || g_frame_interpolation || g_netplay_vsync_forced_off) {
    std::printf("psxbrenmark: present cadence: wall-clock pacer (%.4f ms/frame)\n", g_frame_period_ms);
  } else if (g_host_refresh_hz > 0) {
    std::printf("psxbrenmark: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
                g_frame_period_ms, g_host_refresh_hz);
  } else {
    std::printf("psxbrenmark: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh "
                "unknown)\n",
                g_frame_period_ms);
  }
}

void present_note_slow_present(uint64_t elapsed_ms) {
  if (elapsed_ms < kSlowPresentMs || g_present_vsync_disabled) return;
  // Fast presents do not reset the count, so the three slow ones need not follow each other.
  if (++g_present_slow_count < kSlowPresentsToDisable) return;
  // A failed switch leaves the count at 3 or more: the next slow present tries again.
  if (sdl_renderer && SDL_RenderSetVSync(sdl_renderer, 0) == 0) g_present_vsync_disabled = 1;
}

// SDL reads these attributes when it creates the window and context, so this must run before both.
void configure_core_gl_context_attributes(void) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

void window_size_for_aspect(int request, int num, int den, int bounds_w, int bounds_h, int* width, int* height) {
  if (num <= 0 || den <= 0) {
    num = 4;
    den = 3;
  }
  int w = request;
  if (bounds_w > 0 && bounds_h > 0) {
    if (w <= 0) w = bounds_w;
    // The 640 floor comes before the bounds, so a display narrower than 640 still limits the
    // width.
    if (w < 640) w = 640;
    if (w > bounds_w) w = bounds_w;
    // With 16:9 in 1920 x 1040 and no request, 1920 would need 1080 rows, so the width becomes
    // 1040 * 16 / 9 = 1848 and the height 1039.
    if (w * den / num > bounds_h) w = bounds_h * num / den;
  } else {
    w = w <= 0 ? 1280 : (w < 640 ? 640 : w);
  }
  *width = w;
  *height = w * den / num;
}

void clamp_window_aspect(int* width, int* height, int num, int den) {
  SDL_Rect bounds{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) bounds.w = bounds.h = 0;
  window_size_for_aspect(*width, num, den, bounds.w, bounds.h, width, height);
}

void present_cadence_set_panel_for_tests(int display_idx, double hz) {
  s_test_panel = display_idx >= 0;
  s_test_display = display_idx;
  s_test_hz = hz;
}

}  // extern "C"
