/* Renderer backend table and the gr_* forwarders.
 *
 * Everything that draws into VRAM, moves pixels in or out of it, or turns VRAM
 * into host pixels goes through the active table. Coordinates are VRAM pixels
 * with the drawing offset already applied; uint16_t colours are 15-bit VRAM
 * colours, uint32_t colours 0xBBGGRR; host pixels are 0xAARRGGBB.
 * Emulation thread only. */
#ifndef PSX_RENDERER_H
#define PSX_RENDERER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The values are what gr_set_backend takes and gr_backend returns. A number outside the list is
   treated as software, so a new kind needs its own branch in gr_set_backend as well as an entry
   here. */
typedef enum GrBackendKind { GR_BACKEND_SOFTWARE = 0, GR_BACKEND_OPENGL = 1, GR_BACKEND_VULKAN = 2 } GrBackendKind;

/* A display name and 38 operations in a fixed slot order. Slots 10, 11 and
 * 32-38 may be empty. */
typedef struct RendererBackend {
  /* Fills slot 0, which is why operation n lies at n pointer sizes from the start. gr_set_backend
     prints it with %s, so a Vulkan or OpenGL table needs a real string here. */
  const char* name;
  /*  1 */ void (*init)(uint16_t* vram);
  /*  2 */ void (*set_scale)(int scale);
  /*  3 */ int (*scale)(void);
  /*  4 */ void (*set_texture_filter)(int on);
  /*  5 */ int (*texture_filter)(void);
  /*  6 */ void (*set_semi_transparency)(int enabled, int mode);
  /*  7 */ void (*set_mask_bits)(int set_mask, int check_mask);
  /*  8 */ void (*set_texture_window)(uint32_t window);
  /*  9 */ void (*set_color_modulation)(int r, int g, int b, int raw);
  /* 10 */ void (*set_precise_triangle)(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                        int32_t y2);
  /* 11 */ void (*set_perspective_triangle)(int valid, float q0, float q1, float q2);
  /* 12 */ void (*fill_rect)(int x, int y, int w, int h, uint16_t colour);
  /* 13 */ void (*copy_rect)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
  /* 14 */ void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
  /* 15 */ void (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                         uint16_t c2);
  /* 16 */ void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                          int y2, int u2, int v2, int clut_x, int clut_y, int tpage);
  /* 17 */ void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                                 int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                                 int clut_x, int clut_y, int tpage, int raw);
  /* 18 */ void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t colour);
  /* 19 */ void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int tpage);
  /* 20 */ void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                             int clut_y, int tpage);
  /* 21 */ void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t colour);
  /* 22 */ void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
  /* 23 */ int (*render_display)(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h);
  /* 24 */ int (*render_display_hires)(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h);
  /* 25 */ void (*vram_write)(int x, int y, uint16_t value);
  /* 26 */ uint16_t (*vram_read)(int x, int y);
  /* 27 */ void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t* src);
  /* 28 */ void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t* dst);
  /* 29 */ void (*set_draw_area)(int x1, int y1, int x2, int y2);
  /* 30 */ void (*get_draw_area)(int* x1, int* y1, int* x2, int* y2);
  /* 31 */ void (*set_draw_offset)(int x, int y);
  /* 32 */ void (*wide_configure)(int wide_w, int side_offset);
  /* 33 */ uint16_t* (*wide_set_target)(int target_x);
  /* 34 */ void (*wide_disable_target)(void);
  /* 35 */ uint16_t* (*wide_clear)(int target_x, int y, int h, uint16_t colour);
  /* 36 */ uint16_t* (*wide_clear_margins)(int target_x, int y, int h, uint16_t colour, int sides);
  /* 37 */ int (*render_wide_display)(uint32_t* dst, int pitch_bytes, int target_x, int y, int h);
  /* 38 */ int (*wide_dump_full)(uint32_t* dst, int capacity, int* out_w, int* out_h, int target_x);
} RendererBackend;

/* The table in use at startup, the fallback when another backend is unavailable, and the
   replacement for null in the test setter. Its required slots must therefore be filled at all
   times. */
extern const RendererBackend SW_BACKEND;

/* Chooses the active table; see renderer.cpp for the log lines. */
void gr_set_backend(int kind);
/* Effective GrBackendKind. */
int gr_backend(void);
/* 1 when the active table can present native-wide surfaces. */
int gr_wide_supported(void);
/* Test tooling: makes any table active (null: the software table). */
void gr_set_backend_table_for_tests(const RendererBackend* table);

/* Reaches only the table active at the time of the call, so choose the backend first; a later
   gr_set_backend does not repeat it. */
void gr_init(uint16_t* vram);
/* The forwarder neither clamps nor checks the scale; what range is accepted is up to the backend. */
void gr_set_scale(int scale);
/* Asks the active table instead of a stored copy, so the answer can change after a backend switch. */
int gr_scale(void);
void gr_set_texture_filter(int on);
int gr_texture_filter(void);
/* In the software colour rows mode 0 averages, 1 adds up to 31, 2 subtracts down to 0, and 3 adds
   a quarter of the new colour. With 20 in VRAM and 10 drawn, a channel becomes 15, 30, 10 or 22. */
void gr_set_semi_transparency(int enabled, int mode);
/* Bit 15 of a VRAM word is the mask: set_mask turns it on in drawn pixels, check_mask keeps pixels
   that already have it. The software rows test the old word, so a pixel drawn with set_mask
   shields itself from later checked drawing. */
void gr_set_mask_bits(int set_mask, int check_mask);
void gr_set_texture_window(uint32_t window);
void gr_set_color_modulation(int r, int g, int b, int raw);
/* The forwarder tests only whether the slot is filled, not valid, so a call with valid 0 still
   reaches the backend. The same holds for the perspective form. */
void gr_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void gr_set_perspective_triangle(int valid, float q0, float q1, float q2);
/* The colour must already be 15-bit. gpu_rgb24_to_15 drops the low three bits of each channel:
   0xFF8040 gives red 8, green 16 and blue 31, packed as 0x7E08. */
void gr_fill_rect(int x, int y, int w, int h, uint16_t colour);
void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
/* Vertex colours here are 15-bit, unlike those of the shaded textured triangle. A 24-bit value
   passed by mistake still compiles and silently loses its upper bits. */
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, int clut_x, int clut_y, int tpage);
/* Takes full 0xBBGGRR vertex colours, so don't convert them with gpu_rgb24_to_15 first: the result
   would be read as a 24-bit colour with the channels in the wrong places. */
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                      int tpage, int raw);
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int tpage);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                  int tpage);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
/* The pitch is in bytes although dst points to 32-bit pixels: rows of 320 pixels without padding
   need 1280, not 320. */
int gr_render_display(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h);
/* Costs one indirect call per pixel; for a rectangle the transfer functions below do the work in a
   single call. */
void gr_vram_write(int x, int y, uint16_t value);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
void gr_set_draw_area(int x1, int y1, int x2, int y2);
/* All four pointers go to the backend without a null test here, so pass real variables even when
   only one edge is wanted. */
void gr_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void gr_set_draw_offset(int x, int y);
/* This and the wide functions below map to slots 32 to 38, each tested on its own, so a backend
   may fill some and leave others empty. */
void gr_wide_configure(int wide_w, int side_offset);
uint16_t* gr_wide_set_target(int target_x);
void gr_wide_disable_target(void);
uint16_t* gr_wide_clear(int target_x, int y, int h, uint16_t colour);
uint16_t* gr_wide_clear_margins(int target_x, int y, int h, uint16_t colour, int sides);
/* Returns 0 when the active table has no such operation, the same case in which gr_wide_supported
   returns 0. */
int gr_render_wide_display(uint32_t* dst, int pitch_bytes, int target_x, int y, int h);
/* Give out_w and out_h a value before the call: on a table without this operation it returns 0 and
   leaves them as they were. */
int gr_wide_dump_full(uint32_t* dst, int capacity, int* out_w, int* out_h, int target_x);

#ifdef __cplusplus
}
#endif

#endif
