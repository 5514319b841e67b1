/* OpenGL renderer entry points used by the renderer selector. */
#ifndef PSX_GL_RENDERER_H
#define PSX_GL_RENDERER_H

#include <stdint.h>

#include "runtime/gpu/renderer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The OpenGL table, or null while this build has no OpenGL renderer. */
const RendererBackend* gl_backend_get(void);

/* The fast native-wide path (default on). */
void gl_renderer_set_wide_fast(int on);
/* Front-end set-up of the OpenGL presenter. */
/* Creates the context and pipeline on the SDL window; 0 when it cannot. */
int gl_renderer_init_context(void* window);
/* Deletes the context and frees the renderer's buffers. */
void gl_renderer_shutdown(void);
/* Dual raster: the software raster at 1x stays authoritative. */
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
int gl_renderer_set_scanlines(int on, float strength);
void gl_renderer_set_display_aspect(int num, int den);
void gl_renderer_set_swap_interval(int interval);
/* Replaces the bezel texture with an RGBA8 image. */
void gl_renderer_set_bezel(const uint8_t* rgba, int width, int height);
void gl_renderer_set_interpolation(int mode, double host_hz, int target_fps, double guest_fps, int blend);

#ifdef __cplusplus
}
#endif

#endif
