#include "frontend/present_cadence.h"

#include <SDL.h>

double g_guest_frame_period_ms = 1000.0 / 59.94;
double g_frame_period_ms = 1000.0 / 59.94;
double g_host_refresh_hz = 0.0;

extern "C" {

void configure_core_gl_context_attributes(void) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

void clamp_window_aspect(int* width, int* height, int num, int den) {
  if (num <= 0 || den <= 0) {
    num = 4;
    den = 3;
  }
  int w = *width;
  SDL_Rect bounds;
  if (SDL_GetDisplayUsableBounds(0, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
    if (w <= 0) w = bounds.w;
    if (w < 640) w = 640;
    if (w > bounds.w) w = bounds.w;
    if (w * den / num > bounds.h) w = bounds.h * num / den;
  } else {
    w = w <= 0 ? 1280 : (w < 640 ? 640 : w);
  }
  *width = w;
  *height = w * den / num;
}

// Panel probing, pacing and driver vsync belong to the presentation cadence
// of the host frame, not part of this build: no driver vsync, no line.
void refresh_host_display_cadence(int, int) {}
int present_effective_swap_interval(void) { return 0; }
void apply_present_cadence(void) {}
void log_present_cadence(void) {}

}  // extern "C"
