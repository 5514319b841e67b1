/* Software renderer: the SW_BACKEND instance of the renderer table.
 *
 * It draws into the GPU core's VRAM array at native resolution (the
 * authoritative copy) and mirrors every change into two optional extra
 * targets: the hi-res copy (scale 2-4) and the current native-wide surface.
 * This header holds the drawing state, the target descriptor every raster
 * routine receives, the common rule for writing one pixel, and every software
 * operation of the table. Emulation thread only. */
#ifndef PSX_SW_RENDERER_H
#define PSX_SW_RENDERER_H

#include <stdint.h>

#include "runtime/gpu/renderer.h"
#include "runtime/gpu/vram_dirty.h"

/* ---- Drawing state (reset by sw_renderer_init) ---- */
extern uint16_t* g_vram;
extern int32_t g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2; /* inclusive drawing area */
extern int32_t g_semi_trans_enabled, g_semi_trans_mode;
extern int32_t g_mask_set_bit, g_mask_check_bit;
extern uint8_t g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y; /* 8-texel units */
extern uint8_t g_mod_r, g_mod_g, g_mod_b;                         /* colour >> 3; 16 = neutral */
extern int32_t g_raw_texture;
/* The user's filter choice: kept across GPU resets, changed only by
 * sw_set_texture_filter. */
extern int32_t g_texture_filter;

/* ---- Hi-res copy (scale s = 2..4; none at scale 1) ---- */
extern int32_t g_scale;
extern uint16_t* g_hr; /* g_hr_w x g_hr_h words, or null */
extern int32_t g_hr_w, g_hr_h;

/* ---- Native-wide surfaces ---- */
enum { SW_WIDE_SURFACES = 4 };
extern int32_t g_wide_w;   /* surface width in VRAM pixels; 0 = no surfaces */
extern int32_t g_wide_off; /* extra columns on each side */
extern uint16_t* g_wide_surf[SW_WIDE_SURFACES]; /* (g_wide_w s) x (512 s) words each */
extern int32_t g_wide_base[SW_WIDE_SURFACES];   /* display-buffer x of each surface; -1 = free */
extern uint16_t* g_wide_cur;                    /* surface draws also write; null = none */
extern int32_t g_wide_cur_base;

/* One raster target, built on the stack for each draw call. */
typedef struct RasterTarget {
  uint16_t* pixels;
  int32_t width;  /* words per row (also the stride) */
  int32_t height; /* rows */
  int32_t scale;  /* target pixels per VRAM pixel */
  int32_t clip_x1, clip_y1, clip_x2, clip_y2; /* inclusive, target pixels */
} RasterTarget;

/* The three targets of a draw, in drawing order. The hi-res and wide builders
 * return 0 (target untouched) when that target does not exist. */
void sw_target_vram(RasterTarget* t);
int sw_target_hires(RasterTarget* t);
int sw_target_wide(RasterTarget* t);

/* Semi-transparent blend of 15-bit colours (bit 15 of the result clear). */
static inline uint16_t sw_blend(uint16_t back, uint16_t front, int mode) {
  int br = back & 31, bg = (back >> 5) & 31, bb = (back >> 10) & 31;
  int fr = front & 31, fg = (front >> 5) & 31, fb = (front >> 10) & 31;
  int r, g, b;
  switch (mode & 3) {
    case 0:
      r = (br + fr) >> 1;
      g = (bg + fg) >> 1;
      b = (bb + fb) >> 1;
      break;
    case 1:
      r = br + fr;
      g = bg + fg;
      b = bb + fb;
      r = r > 31 ? 31 : r;
      g = g > 31 ? 31 : g;
      b = b > 31 ? 31 : b;
      break;
    case 2:
      r = br - fr;
      g = bg - fg;
      b = bb - fb;
      r = r < 0 ? 0 : r;
      g = g < 0 ? 0 : g;
      b = b < 0 ? 0 : b;
      break;
    default:
      r = br + (fr >> 2);
      g = bg + (fg >> 2);
      b = bb + (fb >> 2);
      r = r > 31 ? 31 : r;
      g = g > 31 ? 31 : g;
      b = b > 31 ? 31 : b;
      break;
  }
  return (uint16_t)(r | (g << 5) | (b << 10));
}

/* The common rule for writing one pixel of a flat colour (triangles,
 * rectangles, lines): bounds and clip, mask check, semi-transparency, mask
 * set, dirty row when the target is VRAM. */
static inline void sw_put_pixel(const RasterTarget* t, int px, int py, uint16_t colour) {
  if ((unsigned)px >= (unsigned)t->width || (unsigned)py >= (unsigned)t->height) return;
  if (px < t->clip_x1 || px > t->clip_x2 || py < t->clip_y1 || py > t->clip_y2) return;
  uint16_t* p = t->pixels + (intptr_t)py * t->width + px;
  if (g_mask_check_bit && (*p & 0x8000)) return;
  uint16_t word = g_semi_trans_enabled ? sw_blend(*p, colour, g_semi_trans_mode) : colour;
  if (g_mask_set_bit) word |= 0x8000;
  *p = word;
  if (t->pixels == g_vram) gpu_vram_dirty_mark_row(py);
}

#ifdef __cplusplus
extern "C" {
#endif

/* State setters (sw_state.cpp). */
void sw_renderer_init(uint16_t* vram);
void sw_set_texture_filter(int on);
int sw_texture_filter(void);
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set_mask, int check_mask);
void sw_set_texture_window(uint32_t window);
void sw_set_color_modulation(int r, int g, int b, int raw);
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void sw_set_draw_offset(int x, int y);

/* Transfers (sw_transfer.cpp). */
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour);
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void sw_vram_write(int x, int y, uint16_t value);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);

/* Display conversion (display.cpp). */
int sw_render_display(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h);
int sw_render_wide_display(uint32_t* dst, int pitch_bytes, int target_x, int y, int h);
int sw_wide_dump_full(uint32_t* dst, int capacity, int* out_w, int* out_h, int target_x);

/* Scale and native-wide surfaces (sw_hires*). */
void sw_renderer_set_scale(int scale);
int sw_renderer_scale(void);
void sw_wide_configure(int wide_w, int side_offset);
uint16_t* sw_wide_set_target(int target_x);
void sw_wide_disable_target(void);
uint16_t* sw_wide_clear(int target_x, int y, int h, uint16_t colour);
uint16_t* sw_wide_clear_margins(int target_x, int y, int h, uint16_t colour, int sides);

/* Triangles (sw_tri*). */
void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void sw_set_perspective_triangle(int valid, float q0, float q1, float q2);
int sw_perspective_triangle_count(void);
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, int clut_x, int clut_y, int tpage);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                      int tpage, int raw);

/* Rectangles (sw_rect*) and lines (sw_line*). */
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int tpage);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                  int tpage);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);

#ifdef __cplusplus
}
#endif

#endif
