#include "runtime/gpu/gl_renderer.h"

// The OpenGL renderer is not built yet: asking for it falls back to software.
extern "C" const RendererBackend* gl_backend_get(void) { return nullptr; }

// No OpenGL renderer yet: the switch has nothing to act on.
extern "C" void gl_renderer_set_wide_fast(int) {}
// Without the renderer no context comes up: presentation stays in software.
extern "C" {
int gl_renderer_init_context(void*) { return 0; }
void gl_renderer_shutdown(void) {}
void gl_renderer_set_cpu_auth_dual(int) {}
int gl_renderer_cpu_auth_dual(void) { return 0; }
int gl_renderer_set_scanlines(int, float) { return 0; }
void gl_renderer_set_display_aspect(int, int) {}
void gl_renderer_set_swap_interval(int) {}
void gl_renderer_set_bezel(const uint8_t*, int, int) {}
void gl_renderer_set_interpolation(int, double, int, double, int) {}

// Nothing to keep coherent, present or measure without the renderer.
void gl_renderer_sync_cpu(void) {}
void gl_renderer_flush_cpu_uploads(void) {}
void gl_renderer_restage_vram_after_savestate(void) {}
int gl_renderer_present_rect_dirty(int, int, int, int) { return 0; }
void gl_renderer_set_fmv_filter(int) {}
void gl_renderer_present(const uint32_t*, int, int, int, int, int) {}
void gl_renderer_present_vram(int, int, int, int, int, int) {}
int gl_renderer_present_wide_fbo(int, int, int, int) { return 0; }
void gl_renderer_present_blank(void) {}
void gl_renderer_invalidate_present(void) {}
int gl_renderer_present_hold_last(void) { return 0; }
void gl_renderer_set_interpolation_suspended(int) {}
int gl_renderer_interpolation_owns_cadence(void) { return 0; }
void gl_renderer_runtime_diag(uint64_t out[6]) {
  for (int i = 0; i < 6; ++i) out[i] = 0;
}
void gl_renderer_present_probe_reset(void) {}
void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* marks, int* forced) {
  if (skips) *skips = 0;
  if (swaps) *swaps = 0;
  if (marks) *marks = 0;
  if (forced) *forced = 0;
}
}

// Without an OpenGL renderer there is no image to read back.
extern "C" int gl_renderer_fbo_peek(int, int, int, int, uint16_t*) { return 0; }
