/* State and internal operations shared by the OpenGL renderer's files:
 * the context and its objects (gl_context), the programs (gl_shaders), the
 * drawing state and conventions (gl_backend), coherency of the VRAM copies
 * (gl_coherency), batching (gl_batch), the native-wide targets (gl_wide),
 * presentation (gl_present, gl_frame_blend, gl_osd) and diagnostics
 * (gl_diag). A C++ header of the renderer's own files; emulation thread
 * only. */
#ifndef PSX_GL_INTERNAL_H
#define PSX_GL_INTERNAL_H

#include <SDL2/SDL.h>
#include <stdint.h>

#include "runtime/gpu/gl_api.h"
#include "runtime/gpu/gl_renderer.h"

/* ---- Context and objects (gl_context.cpp) ---- */

extern SDL_Window* s_win;
extern SDL_GLContext s_ctx;
extern uint8_t s_raster_ok;   /* the whole pipeline is built */
extern int s_req_scale;       /* 1..4, takes effect at the next context */
extern int s_scale;           /* S: fixed for the life of a context */
extern int s_swap_interval;
extern uint8_t* s_conv;       /* 2 MiB staging of the zeros a band clear uploads */

extern GLuint s_present_tex, s_interp_tex[3];
extern GLuint s_hr_tex, s_hr_rb, s_hr_fbo;
extern GLuint s_scratch_tex, s_scratch_fbo;
extern GLuint s_raw_tex, s_raw_fbo;
extern GLuint s_geo_vao, s_geo_vbo, s_tex_vao, s_tex_vbo, s_blit_vao, s_blit_vbo;
extern GLuint s_present_vao, s_empty_vao;

/* Where a target pixel is sampled, in native VRAM pixels right of and below
 * its integer position at every scale: the vertices move by 0.5 / S less
 * this, so that edges through integer positions keep the console's
 * top-left rule. */
#define GL_SAMPLE_OFFSET 0.015625f

/* Vertex formats (positions in native VRAM pixels). */
struct GlGeoVertex {
  float x, y;
  float r, g, b, a;
};
struct GlTexVertex {
  float x, y;
  float u, v;
  float r, g, b, a;
  float page_x, page_y;
  float clut_x, clut_y;
  float depth;
  float raw;
  float umin, vmin, umax, vmax;
  float semi;
  float q;
};
static_assert(sizeof(GlGeoVertex) == 24, "untextured vertex");
static_assert(sizeof(GlTexVertex) == 80, "textured vertex");

/* Integer letterbox box of a drawable (x, y from the bottom-left). */
struct GlBox {
  int x, y, w, h;
};

/* Every draw call goes through here, counted for the diagnostics. */
extern uint64_t g_draw_calls;
static inline void gl_draw_arrays(GLenum mode, GLint first, GLsizei count) {
  ++g_draw_calls;
  glDrawArrays(mode, first, count);
}

/* A 2D texture with clamp-to-edge wrapping and the given filter; storage
 * only when w and h are positive. */
GLuint gl_make_texture(GLint internal, int w, int h, GLenum format, GLenum type, GLint filter);
/* Uploads w x h BGRA pixels: a sub-image update when the size is the one
 * remembered in *tw x *th, else a new image whose size is remembered. */
void gl_upload_bgra(GLuint tex, const uint32_t* pixels, int w, int h, int* tw, int* th);

/* A framebuffer over a colour texture and an optional depth-stencil
 * renderbuffer; 0 (logged "GL FBO incomplete") when incomplete. */
GLuint gl_make_framebuffer(GLuint colour, GLuint depth_stencil);

/* Drawable size of the window (0 x 0 without one). */
void gl_drawable_size(int* w, int* h);

/* ---- Programs (gl_shaders.cpp) ---- */

extern GLuint s_present_prog, s_interp_prog, s_geo_prog, s_pack_prog, s_stencil_prog;
/* Specialisations built from the same sources with one feature compiled
 * out, because a SIMD software rasterizer pays for the texture fetches of
 * every branch, taken or not: the present program without sharpening (every
 * present but a sharpened CPU frame) and the textured programs without the
 * bilinear filter and without the palette fetch (a batch of 15-bit texels
 * only). Their uniforms are those of the full programs. */
extern GLuint g_present_plain_prog;
enum { GL_TEX_FILTER = 1, GL_TEX_DIRECT = 2, GL_TEX_VARIANTS = 4 };
extern GLuint g_tex_progs[GL_TEX_VARIANTS]; /* indexed by GL_TEX_FILTER | GL_TEX_DIRECT */
/* The present program without sharpening and without scanlines: a plain
 * texture copy, the common present. */
extern GLuint g_present_copy_prog;
/* The blit programs, indexed by GL_BLIT_ONE_PASS | GL_BLIT_FROM_RAW. One
 * pass: the new mask bit is written as the stencil reference
 * (ARB_shader_stencil_export), so that texels with and without bit 15 go in
 * one pass under GL_ALWAYS/GL_REPLACE; 0 without the extension. From raw:
 * the source is the 16-bit integer image, expanded to the RGBA8 values an
 * 8-bit copy of it would hold, rather than an RGBA8 texture. */
enum { GL_BLIT_ONE_PASS = 1, GL_BLIT_FROM_RAW = 2, GL_BLIT_VARIANTS = 4 };
extern GLuint g_blit_progs[GL_BLIT_VARIANTS];

struct GlPresentUniforms {
  GLint tex, uv_rect, tex_size, sharp_scale, sharp, scanline, scanline_strength, scanline_lines, scanline_scale;
};
struct GlBlendUniforms {
  GLint scanline, scanline_strength, scanline_lines, scanline_scale, prev, curr, alpha, uv_rect, blend_mode;
};
struct GlGeoUniforms {
  GLint xoff, xhalf, xscale, xcenter, shift;
};
struct GlTexUniforms {
  GLint vram, semipass, semimode, twin, maskset, filter, xoff, xhalf, xscale, xcenter, shift;
  GLint tpage, clut, depth, raw, limits; /* looked up; the values travel per vertex */
};
struct GlBlitUniforms {
  GLint src, stp_pass, maskset, src_div, src_off, shift;
};
struct GlPackUniforms {
  GLint hr, scale;
};
struct GlStencilUniforms {
  GLint src;
};
extern GlPresentUniforms u_present, u_present_plain, u_present_copy;
extern GlBlendUniforms u_blend;
extern GlGeoUniforms u_geo;
extern GlTexUniforms u_tex_variants[GL_TEX_VARIANTS];
extern GlBlitUniforms u_blit_variants[GL_BLIT_VARIANTS];
extern GlPackUniforms u_pack;
extern GlStencilUniforms u_stencil;

/* Compiles and links; 0 on failure (with the logged reason). */
GLuint build_program_ex(const char* vs, const char* fs, int dual_source);
/* Binds the present program for a sharpening mode (0 none, 1 sharp
 * bilinear, 2 bicubic; u_sharp set) with or without scanlines and returns
 * its uniforms (a program without scanlines has no scanline uniforms). */
const GlPresentUniforms* gl_use_present_program(int sharp, int scanlines);
/* Binds the textured program for the filter flag, without the palette
 * fetch when direct, and returns its uniforms. */
const GlTexUniforms* gl_use_tex_program(int filter, int direct);
/* The uniforms of a textured program. */
const GlTexUniforms* gl_tex_program_uniforms(GLuint prog);
/* Binds the blit program for the source kind, the one-pass variant when
 * asked and built, and returns its uniforms. */
const GlBlitUniforms* gl_use_blit_program(int one_pass, int from_raw);
/* 1 when the one-pass blits exist. */
int gl_blit_one_pass(void);
/* The present and blend programs with their uniforms; 1 when both built. */
int gl_shaders_build_present(void);
/* The geometry, textured, blit, pack and stencil programs; 1 when all built. */
int gl_shaders_build_raster(void);
/* Uniform setters that skip a missing (negative) location. */
void gl_uniform1i(GLint loc, int v);
void gl_uniform1f(GLint loc, float v);
void gl_uniform2f(GLint loc, float a, float b);
void gl_uniform4f(GLint loc, float a, float b, float c, float d);
void gl_uniform2i(GLint loc, int a, int b);
void gl_uniform4i(GLint loc, int a, int b, int c, int d);

/* ---- Drawing state and conventions (gl_backend.cpp) ---- */

extern int s_semi_en, s_semi_mode;
extern int s_mask_set, s_mask_check;
extern int s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
extern int s_mod_r, s_mod_g, s_mod_b, s_mod_raw;
extern int s_tex_filter;
extern int s_area_x1, s_area_y1, s_area_x2, s_area_y2;
extern int s_pc_valid;
extern float s_pc_x[3], s_pc_y[3];
extern int s_pq_valid;
extern float s_pq[3];
extern int s_stencil_valid;

/* The blending of PS1 mode m (-1: off). */
void gl_apply_semi_mode(int mode);
/* The mask-bit stencil for a new pixel mask bit under the current check
 * flag. */
void gl_apply_mask_stencil(int new_mask_bit);
/* Binds the high-resolution target with its viewport and the drawing-area
 * scissor. */
void gl_bind_vram_target(void);
/* Blending off with add equations, stencil and scissor off, no program, no
 * vertex array, default framebuffer. */
void gl_neutral_state(void);
/* A textured or untextured draw mode: semi-transparency mode in effect. */
static inline int gl_draw_mode(void) { return s_semi_en ? s_semi_mode : -1; }

/* ---- Coherency (gl_coherency.cpp) ---- */

struct GlRect {
  int32_t x0, y0, x1, y1, valid;
};
/* Unites an inclusive area into r. */
void gl_rect_unite(GlRect* r, int x0, int y0, int x1, int y1);

enum { GL_UP_RECTS = 16 };
extern uint16_t* s_vram;
extern int s_cpu_auth_dual;
extern uint8_t s_gpu_dirty;
extern GlRect s_cpu_dirty, s_pack_dirty;
extern GlRect s_up_rects[GL_UP_RECTS];
extern int s_up_nrects;
extern uint64_t s_present_dirty[32];
extern GlRect s_d24_skip_fb;
extern int s_depth24_skip_up;

void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload(void);
void pack_flush(void);
void ensure_cpu(void);
/* Sets the tile bits of a clipped inclusive rectangle (counts one marking). */
void present_mark_tiles(int x0, int y0, int x1, int y1);
void present_mark_all(void);
void present_clear_tiles(int x0, int y0, int x1, int y1);
/* OpenGL drew the inclusive area (clipped to VRAM here; may be empty). */
void gl_report_drawn(int x0, int y0, int x1, int y1);
void depth24_upload_policy(void);
void depth24_mark_scanout_band(void);
/* Start-up state of a new pipeline: the whole of VRAM queued, every tile
 * dirty. */
void gl_coherency_reset(void);
/* The 24-bit transfer rule: 1 when a transfer is queued. */
int depth24_transfer_queued(int x, int y, int w, int h);

/* ---- Batching (gl_batch.cpp) ---- */

void flush_flat_batch(void);
void flush_tex_batch(void);
/* kind 0 triangles (3 vertices), 1 lines (2); integer positions (the
 * precise latch replaces a triangle's); colours 15-bit; semi -1..3. */
enum { GL_GEO_TRIANGLE = 0, GL_GEO_LINE = 1 };
void gpu_geometry(int kind, const int* xs, const int* ys, const uint16_t* colours, int semi);
/* rgb: modulation per vertex, 0..1; limits: null, or umin, vmin, umax, vmax
 * already computed (rectangles). */
void gpu_textured_triangle(const int* xs, const int* ys, const int* us, const int* vs, const float (*rgb)[3],
                           int tpage, int clut_x, int clut_y, int raw, int semi, const int* limits);
void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y, int tpage,
                       int semi);
/* Both batches, untextured first. */
static inline void gl_flush_batches(void) {
  flush_flat_batch();
  flush_tex_batch();
}

/* ---- Native-wide targets (gl_wide.cpp) ---- */

/* The draw kinds a replay repeats. */
enum { GL_REPLAY_FLAT = 0, GL_REPLAY_TEX = 1, GL_REPLAY_LINE = 2 };
/* Forgets every slot and the wide state (start-up and shutdown). */
void gl_wide_reset(void);
/* Repeats a draw into the current wide target: draw() issues the same draw
 * calls again with the target bound and the transform uniforms set. */
void gl_wide_replay(int kind, int gate, float x_min, float x_max, void (*draw)(void));
/* Backdrop gate of a textured triangle (part of the batch key). */
int gl_wide_tex_gate(const int* xs);
/* The full-width case of a flat rectangle; 1 when it was handled there. */
int gl_wide_flat_rect(int x, int y, int w, int h, uint16_t colour);
/* Rebuilds the stencil of every existing wide target. */
void gl_wide_rebuild_stencils(void);
/* The surface of a base for presentation, without creating one: 1 with its
 * framebuffer, colour texture and width. */
int gl_wide_surface(int base, GLuint* fbo, GLuint* tex, int* width);
/* Copies the canonical columns into the surface of base (fast path). */
void gl_wide_mirror(int base);
/* The wide state for the diagnostics: current target, its base, width and
 * offset. */
void gl_wide_state(int* cur, int* base, int* width, int* off);
/* Slots 32-38 of the table. */
void glb_wide_configure(int wide_w, int side_offset);
uint16_t* glb_wide_set_target(int base);
void glb_wide_disable_target(void);
uint16_t* glb_wide_clear(int base, int y, int h, uint16_t colour);
uint16_t* glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides);
int glb_render_wide_display(uint32_t* dst, int pitch_bytes, int base, int y, int h);
int glb_wide_dump_full(uint32_t* dst, int capacity, int* out_w, int* out_h, int base);

/* ---- Stencil rebuild (gl_backend.cpp) ---- */

/* Stencil bit 0 of a w x h target becomes 1 exactly where alpha >= 0.5. */
void gl_rebuild_stencil(GLuint fbo, GLuint tex, int w, int h);

/* ---- Presentation (gl_present.cpp, gl_frame_blend.cpp, gl_osd.cpp) ---- */

extern int s_aspect_num, s_aspect_den;
extern int s_scanline_on;
extern float s_scanline_strength;
extern int s_last_present_path;
extern int s_force_present_remaining;
extern int s_present_w, s_present_h;

/* Letterbox box for a W x H drawable. */
GlBox gl_letterbox(int W, int H, int force_4_3);
void present_target_quad(GLuint texture, int tex_w, int tex_h, int sx, int sy, int sw, int sh, int smooth, int dx,
                         int dy, int dw, int dh, int vram_oriented);
/* Scanline uniforms of a program: off, or on with lines and scale. */
void gl_set_scanlines(GLint on, GLint strength, GLint lines_loc, GLint scale_loc, float lines, float scale);

/* Resets frame blending (no captures, schedule reset). */
void gl_interp_reset(void);
/* Context, blending enabled and not suspended. */
int gl_interp_active(void);
int interp_capture(GLuint framebuffer, int x, int y, int w, int h, int smooth, int force_4_3, int path);
void interp_present_source_interval(void);
void hold_capture_drawable(void);
void hold_capture_native_fbo(GLuint framebuffer, int x, int y, int w, int h, int force_4_3, int smooth);
/* Drops the held frame; with objects, also forgets its texture and
 * framebuffer (the context died). */
void gl_hold_forget(int objects);

void present_bezel(int W, int H, int box_x, int box_y, int box_w, int box_h);
void gl_swap_with_osd(void);
/* Shutdown forgets the OSD texture and its size. */
void gl_osd_forget(void);

/* ---- Diagnostics (gl_diag.cpp) ---- */

enum {
  GL_COH_UPLOAD = 1,
  GL_COH_FILL = 2,
  GL_COH_COPY_SRC = 3,
  GL_COH_COPY_DST = 4,
  GL_COH_PRIM = 5,
  GL_COH_PACK = 6,
  GL_COH_READBACK = 7,
  GL_COH_PRESENT = 8,
  GL_COH_TRANSFER = 9,
  GL_COH_PEEK = 10,
  GL_COH_DIFF = 11
};
void gl_coh_record(int kind, int x0, int y0, int x1, int y1);
/* One present record; the probes read the back buffer and the target. */
void pres_record(int kind, int sx, int sy, int sw, int sh, int tx, int ty, int tw, int th);
/* The per-present backdrop snapshot. */
void gl_perf_present_enter(void);

extern uint64_t s_batch_total, s_batch_reason[7];
extern uint64_t s_probe_skip, s_probe_swap, s_probe_dirty_marks;
extern uint64_t s_scene_prims, s_scene_prims_tex;
extern uint64_t s_bdg_applied, s_bdg_prims;
extern uint64_t s_rt_up_diag[6];

#endif
