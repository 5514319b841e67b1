/*
 * Looks up the OpenGL entry points by name through a replaceable resolver and stores them in the
 * table gl.
 */
#include "runtime/gpu/gl_api.h"

#include <SDL2/SDL.h>

#include <cstring>

GlApi gl;

static GlProcResolver s_resolver = nullptr;

extern "C" void* gl_api_default_resolve(const char* name) { return SDL_GL_GetProcAddress(name); }

extern "C" void gl_api_set_resolver(GlProcResolver resolver) { s_resolver = resolver; }

extern "C" int gl_api_load(void) {
  const GlProcResolver resolve = s_resolver ? s_resolver : gl_api_default_resolve;
  std::memset(&gl, 0, sizeof gl);
  int ok = 1;
// A missing required entry makes the result 0 but does not stop the loading; a missing optional
// one just stays null, so callers must test it.
#define PSX_GL_LOAD_REQUIRED(name, type)                       \
  gl.name = reinterpret_cast<type>(resolve("gl" #name));      \
  if (!gl.name) ok = 0;
#define PSX_GL_LOAD_OPTIONAL(name, type) gl.name = reinterpret_cast<type>(resolve("gl" #name));
  PSX_GL_REQUIRED(PSX_GL_LOAD_REQUIRED)
  PSX_GL_OPTIONAL(PSX_GL_LOAD_OPTIONAL)
#undef PSX_GL_LOAD_REQUIRED
#undef PSX_GL_LOAD_OPTIONAL
  return ok;
}
