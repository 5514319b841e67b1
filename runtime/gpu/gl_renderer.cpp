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
}
