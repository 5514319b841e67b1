/* OpenGL renderer: GL_BACKEND, the OpenGL instance of the renderer table,
 * and the presentation and diagnostics entry points of the front end.
 *
 * Primitives are drawn at internal scale 1x-4x into a high-resolution GPU
 * copy of VRAM, kept coherent with the GPU core's 1x CPU copy (uploads of
 * CPU writes, readback only when the CPU side reads). The software renderer
 * is its twin: without a pipeline GL_BACKEND behaves exactly like
 * SW_BACKEND, and in dual-raster mode the twin draws every primitive into
 * the CPU copy, which stays authoritative. Frames are letterboxed into the
 * window with filters, scanlines, frame blending, bezel and OSD.
 *
 * Every call happens on the emulation thread that created the context. */
#ifndef PSX_GL_RENDERER_H
#define PSX_GL_RENDERER_H

#include <stdint.h>

#include "runtime/gpu/renderer.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;

extern const RendererBackend GL_BACKEND;

/* Always GL_BACKEND ("opengl"). */
const RendererBackend* gl_backend_get(void);

/* ---- Context ---- */

/* Creates the context on the window (made with the core-profile attributes)
 * and the whole pipeline; 1 when ready, else 0 with no context left. */
int gl_renderer_init_context(struct SDL_Window* window);
/* Reads the GPU copy back into the CPU copy, then destroys the context. */
void gl_renderer_shutdown(void);
/* Stores the interval (negative: adaptive) and applies it with a context; a
 * refused adaptive interval becomes 1. */
void gl_renderer_set_swap_interval(int interval);
int gl_renderer_get_swap_interval(void);
/* 1 while a context exists / while the whole pipeline is ready. */
int gl_renderer_has_context(void);
int gl_renderer_pipeline_ready(void);

/* ---- Native-wide targets ---- */

/* The fast native-wide path (default on). */
void gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);
/* Diagnostic ablation of the wide paths, 0-3 (else 0); returns the mode. */
int gl_renderer_set_ws_ablate(int mode);
int gl_renderer_get_ws_ablate(void);

/* ---- Coherency ---- */

/* Dual-raster mode: the software twin at 1x draws every primitive into the
 * CPU copy, which is authoritative; nothing is read back. */
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
/* Brings the CPU copy of VRAM up to date. */
void gl_renderer_sync_cpu(void);
/* Draws pending batches, then uploads pending CPU writes. */
void gl_renderer_flush_cpu_uploads(void);
/* After a savestate or rollback load: the GPU images from the CPU copy. */
void gl_renderer_restage_vram_after_savestate(void);
/* 1 when a tile under the rectangle changed since it was last presented. */
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);

/* ---- Presentation ---- */

void gl_renderer_set_display_aspect(int num, int den);
/* CPU-frame filter: 0 nearest, 1 bilinear, 2 sharp bilinear, 3 bicubic. */
void gl_renderer_set_fmv_filter(int filter);
int gl_renderer_set_scanlines(int on, float strength);
int gl_renderer_get_scanlines(float* strength);
/* CPU-frame path: 0xAARRGGBB pixels, w per row, h rows; 0 < active_w < w
 * shows only the first active_w columns. */
void gl_renderer_present(const uint32_t* pixels, int w, int h, int smooth, int force_4_3, int active_w);
/* VRAM path: the native rectangle of the high-resolution target. */
void gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int force_4_3);
/* Wide path: 1 when presented or skipped, 0 when there is no surface. */
int gl_renderer_present_wide_fbo(int base, int y, int h, int smooth);
void gl_renderer_present_blank(void);
/* Forgets what was presented: the next 8 presents swap. */
void gl_renderer_invalidate_present(void);

/* Frame blending: presents per second = max(target fps or host rate,
 * source fps), on when that is at most 1000 and 1 <= source <= 1000. */
void gl_renderer_set_interpolation(int on, double host_hz, double target_fps, double source_fps, int blend_mode);
void gl_renderer_set_interpolation_suspended(int suspended);
/* 1 when blending paces the presents (on, not suspended, a context). */
int gl_renderer_interpolation_owns_cadence(void);
void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* valid, double* host_hz, double* target_hz,
                                    uint64_t* swaps);
/* Shows the last presented picture again; 1 when one was shown. */
int gl_renderer_present_hold_last(void);

/* Bezel artwork as w x h RGBA bytes (no pixels or an empty size removes
 * it); 0 without a pipeline. */
int gl_renderer_set_bezel(const uint8_t* rgba, int w, int h);
int gl_renderer_has_bezel(void);
/* Draws a w x h BGRA image into (dx, dy, dw, dh) from the top-left of a
 * W x H drawable. */
void gl_draw_osd_image(const uint32_t* pixels, int w, int h, int dw, int dh, int dx, int dy, int W, int H);

/* ---- Diagnostics ---- */

typedef struct GlCohRecord {
  uint32_t frame;
  uint8_t kind;
  int16_t x0, y0, x1, y1;
} GlCohRecord;

typedef struct GlPresRecord {
  uint32_t frame;
  uint32_t ms;
  uint8_t kind; /* 0 VRAM, 1 wide, 2 CPU frame, 3 blank, 4 blended */
  uint8_t r, g, b;
  uint16_t gl_error;
  int16_t sx, sy, sw, sh;
  int16_t tx, ty, tw, th;
  uint8_t hr_r, hr_g, hr_b;
  uint8_t hr_valid;
} GlPresRecord;

/* The debug server's frame-performance aggregate (none kept here). */
typedef struct GlPerfAggregate {
  uint64_t samples;
  double avg_ms, max_ms;
} GlPerfAggregate;

/* Backdrop work of the native-wide targets, copied at each present:
 * stretched replays, primitives, the clear column (always -999999), whether
 * a target is current, its base, width and offset. */
extern int32_t g_bdg_applied, g_bdg_prims, g_bdg_clearx, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;

uint64_t gl_renderer_coh_total(void);
uint64_t gl_renderer_pres_total(void);
int gl_renderer_coh_get(uint64_t n, GlCohRecord* out);
int gl_renderer_pres_get(uint64_t n, GlPresRecord* out);
/* Upload flushes, rectangles, pixels, ticks converting, uploading,
 * blitting (kept with PSX_RUNTIME_PERF_DIAG). */
void gl_renderer_runtime_diag(uint64_t out[6]);
/* Textured batch flushes, then flush reasons 0-6. */
void gl_renderer_batch_diag(uint64_t out[8]);
void gl_renderer_present_probe_reset(void);
void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* marks, int* forced);
uint64_t gl_renderer_perf_prim_split(double* textured_fraction);
int gl_renderer_perf_aggregate(int group, GlPerfAggregate* out);
/* GPU-dirty flag; {count, x0, y0, x1, y1} of the queued uploads;
 * {valid, x0, y0, x1, y1} of the pack-dirty area. Each optional. */
void gl_renderer_diag(int32_t* gpu_dirty, int32_t uploads[5], int32_t pack[5]);
/* The GPU's 16-bit image of a rectangle; 0 when not possible. */
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* dst);
/* Compares the GPU's 16-bit image with the CPU copy: count, bounding box,
 * up to 8 samples; returns 1 + samples, 0 when not possible. */
int gl_renderer_vram_diff(uint32_t* count, int32_t box[4], int32_t positions[8][2], uint16_t values[8][2]);
/* Draw calls issued since start. */
uint64_t gl_renderer_draw_calls(void);

/* Test seam: the high-resolution target's RGBA8 pixels of a rectangle in
 * target pixels, rows top-down (VRAM orientation). 1 when read. */
int gl_renderer_read_hires_for_tests(int x, int y, int w, int h, uint8_t* rgba);

#ifdef __cplusplus
}
#endif

#endif
