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

/* Coherency: brings the CPU copy of VRAM up to date; draws pending batches
 * and uploads pending CPU writes; restages the GPU images after a load. */
void gl_renderer_sync_cpu(void);
void gl_renderer_flush_cpu_uploads(void);
void gl_renderer_restage_vram_after_savestate(void);
/* 1 when a tile under the rectangle changed since it was last presented. */
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);

/* Presentation. CPU-frame path: 0xAARRGGBB pixels, w per row, h rows. */
void gl_renderer_set_fmv_filter(int filter);
void gl_renderer_present(const uint32_t* pixels, int w, int h, int smooth, int force_4_3, int active_w);
/* VRAM path: the native rectangle of the high-resolution target. */
void gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int force_4_3);
/* Wide path: 1 when presented or skipped, 0 when there is no surface. */
int gl_renderer_present_wide_fbo(int base, int y, int h, int smooth);
void gl_renderer_present_blank(void);
/* Forgets what was presented. */
void gl_renderer_invalidate_present(void);
/* Shows the last presented picture again; 1 when one was shown. */
int gl_renderer_present_hold_last(void);
/* Frame blending suspended (movies, native 4:3); 1 while blending paces
 * the presents. */
void gl_renderer_set_interpolation_suspended(int suspended);
int gl_renderer_interpolation_owns_cadence(void);

/* Diagnostics: upload flushes, rectangles, pixels, and ticks converting,
 * uploading, blitting; the present probe of the post-load diagnostics. */
void gl_renderer_runtime_diag(uint64_t out[6]);
void gl_renderer_present_probe_reset(void);
void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* marks, int* forced);

/* Copies the w x h rectangle at (x, y) of the renderer's 1x VRAM image
 * (16-bit pixels, rows of w) into out; 1 when done, 0 when the renderer
 * cannot (not active, or no image yet). */
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out);

#ifdef __cplusplus
}
#endif

#endif
