#include "runtime/gpu/gl_renderer.h"

// The OpenGL renderer is not built yet: asking for it falls back to software.
extern "C" const RendererBackend* gl_backend_get(void) { return nullptr; }

// No OpenGL renderer yet: the switch has nothing to act on.
extern "C" void gl_renderer_set_wide_fast(int) {}
