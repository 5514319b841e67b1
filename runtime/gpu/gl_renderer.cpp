#include "runtime/gpu/gl_renderer.h"

// The OpenGL renderer is not built yet: asking for it falls back to software.
extern "C" const RendererBackend* gl_backend_get(void) { return nullptr; }
