/* OpenGL renderer entry points used by the renderer selector. */
#ifndef PSX_GL_RENDERER_H
#define PSX_GL_RENDERER_H

#include "runtime/gpu/renderer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The OpenGL table, or null while this build has no OpenGL renderer. */
const RendererBackend* gl_backend_get(void);

/* The fast native-wide path (default on). */
void gl_renderer_set_wide_fast(int on);

#ifdef __cplusplus
}
#endif

#endif
