// GL_BACKEND: the OpenGL instance of the renderer table. Every operation
// keeps the software twin informed or drawing: without a pipeline the twin
// does all the work (GL_BACKEND then behaves exactly like SW_BACKEND), in
// dual-raster mode it draws every primitive into the authoritative CPU copy
// before OpenGL draws the same for display. Also the conventions every
// OpenGL draw into a VRAM target follows (blending, mask-bit stencil,
// neutral state) and the operations that need no batching: fills, copies,
// CPU transfers and display conversion.
#include <algorithm>

#include "runtime/gpu/gl_internal.h"
#include "runtime/gpu/sw_renderer.h"

// Draw state as the OpenGL side sees it. The setters below store it here and hand the same call to
// the software twin, so both sides must be changed together.
int s_semi_en = 0, s_semi_mode = 0;
int s_mask_set = 0, s_mask_check = 0;
int s_tw_mask_x = 0, s_tw_mask_y = 0, s_tw_off_x = 0, s_tw_off_y = 0;
int s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw = 0;
int s_tex_filter = 0;
// Drawing area with inclusive corners; it starts as the whole of VRAM.
int s_area_x1 = 0, s_area_y1 = 0, s_area_x2 = 1023, s_area_y2 = 511;
// Sub-pixel corner positions for the next triangle, used while the flag is set; the perspective
// weights in s_pq work the same way. The triangle slots clear both flags.
int s_pc_valid = 0;
float s_pc_x[3], s_pc_y[3];
int s_pq_valid = 0;
float s_pq[3];
// While nonzero, the next switch from no mask check to mask check rebuilds the stencils from the
// pixels; that switch then sets it to 0.
int s_stencil_valid = 0;

// ---- Conventions of every draw into a VRAM target ----

void gl_apply_semi_mode(int mode) {
  // A negative mode means opaque. Otherwise the low two bits choose how the fragment F meets the
  // stored pixel B.
  if (mode < 0) {
    glDisable(GL_BLEND);
    return;
  }
  glEnable(GL_BLEND);
  // The written alpha is always the fragment's own: the mask bit.
  switch (mode & 3) {
    // B / 2 + F / 2: both factors read the alpha of the blend colour, 0.5.
    case 0:
      gl.BlendColor(0.5f, 0.5f, 0.5f, 0.5f);
      gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      gl.BlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
      break;
    // B + F, which the target's range limits to full brightness.
    case 1:
      gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
      break;
    // B - F, limited at 0. Only the colour equation is reversed; reversing alpha as well would
    // spoil the mask bit.
    case 2:
      gl.BlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
      gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
      break;
    // B + F / 4: the constant scales the fragment alone.
    default:
      gl.BlendColor(0.25f, 0.25f, 0.25f, 0.25f);
      gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      gl.BlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
      break;
  }
}

// Stencil bit 0 mirrors the mask bit: with checking, only pixels whose bit
// is 0 pass, and they take a new bit of 1 by inversion.
void gl_apply_mask_stencil(int new_mask_bit) {
  glEnable(GL_STENCIL_TEST);
  glStencilMask(1);
  if (s_mask_check) {
    // The reference has to be 0 for the test, so GL_REPLACE could only write 0. Inverting turns
    // the bit, known to be 0 where the test passed, into 1.
    glStencilFunc(GL_EQUAL, 0, 1);
    glStencilOp(GL_KEEP, GL_KEEP, new_mask_bit ? GL_INVERT : GL_KEEP);
  } else {
    // Without checking the stencil is still written, so it goes on following the mask bits of what
    // is drawn.
    glStencilFunc(GL_ALWAYS, new_mask_bit ? 1 : 0, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  }
}

// Prepares a draw into the scaled VRAM copy, limited to the drawing area by the scissor. Corners
// are inclusive, hence the + 1: columns 0 to 319 at scale 2 give 640 pixels. An inverted area
// becomes an empty box, since glScissor rejects negative sizes.
void gl_bind_vram_target(void) {
  const int S = s_scale;
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  glViewport(0, 0, 1024 * S, 512 * S);
  glEnable(GL_SCISSOR_TEST);
  const int w = std::max(0, s_area_x2 - s_area_x1 + 1), h = std::max(0, s_area_y2 - s_area_y1 + 1);
  glScissor(s_area_x1 * S, s_area_y1 * S, w * S, h * S);
}

// Ends the drawing operations of this file. The scissor matters most, as it would also crop a
// later glClear or framebuffer blit. The blend factors, clear values and stencil write mask are
// not reset, so code that depends on them has to set them itself.
void gl_neutral_state(void) {
  glDisable(GL_BLEND);
  gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.UseProgram(0);
  gl.BindVertexArray(0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void gl_rebuild_stencil(GLuint fbo, GLuint tex, int w, int h) {
  (void)tex;
  // The pixels are copied to the scratch texture first, because a texture cannot be reliably
  // sampled while it is also the target being drawn to.
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
  gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, w, h);
  glDisable(GL_SCISSOR_TEST);
  // glClear obeys the stencil write mask, which an earlier draw may have left at 1.
  glStencilMask(0xFF);
  glClearStencil(0);
  glClear(GL_STENCIL_BUFFER_BIT);
  // With colour writes off the pass changes the stencil alone. Fragments that s_stencil_prog lets
  // through set bit 0; the rest keep the cleared 0.
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glEnable(GL_STENCIL_TEST);
  glStencilMask(1);
  glStencilFunc(GL_ALWAYS, 1, 1);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  gl.UseProgram(s_stencil_prog);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
  gl_uniform1i(u_stencil.src, 0);
  gl.BindVertexArray(s_empty_vao);
  gl_draw_arrays(GL_TRIANGLES, 0, 3);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_neutral_state();
}

namespace {

// The twin draws first in dual-raster mode and alone without a pipeline;
// true when OpenGL draws too.
inline bool twin_first() { return s_cpu_auth_dual || !s_raster_ok; }

// Precise positions and perspective weights belong to one triangle. The four triangle slots end
// with this even when OpenGL drew nothing, so stale values cannot reach the next triangle.
inline void clear_latches() {
  s_pc_valid = 0;
  s_pq_valid = 0;
}

// Red is the low byte: 0x0000FF gives (1, 0, 0).
inline void rgb_of_24(uint32_t c, float out[3]) {
  out[0] = (float)(c & 0xFF) / 255.0f;
  out[1] = (float)((c >> 8) & 0xFF) / 255.0f;
  out[2] = (float)((c >> 16) & 0xFF) / 255.0f;
}

// ---- Slots 1-11: state ----

void glb_init(uint16_t* vram) {
  // Both sides keep the same pointer, so what the twin draws or stores is directly in the memory
  // the OpenGL side knows as s_vram.
  s_vram = vram;
  sw_renderer_init(vram);
}

void glb_set_scale(int s) {
  // This just records the wish, limited to 1-4. glb_scale reports s_scale, the scale in use, so
  // the two can differ after this call. The twin stays at native size whatever is asked.
  s_req_scale = std::clamp(s, 1, 4);
  sw_renderer_set_scale(1);
}

int glb_scale(void) { return s_scale; }

void glb_set_texture_filter(int on) {
  s_tex_filter = on != 0;
  sw_set_texture_filter(on);
}

int glb_texture_filter(void) { return s_tex_filter; }

void glb_set_semi_transparency(int enabled, int mode) {
  s_semi_en = enabled != 0;
  s_semi_mode = mode & 3;
  sw_set_semi_transparency(enabled, mode);
}

void glb_set_mask_bits(int set, int check) {
  // Reduced to 0 or 1 first, so that a change from 1 to another nonzero value does not look like a
  // new check flag.
  set = set != 0;
  check = check != 0;
  if (check != s_mask_check) {
    // Queued draws were made under the old check flag, which their flush
    // would otherwise apply.
    gl_flush_batches();
  }
  // The stencil matters once checking starts, so it is brought up to date here. Pending CPU
  // uploads go first, because the rebuild reads the pixels they change.
  if (check && !s_mask_check) {
    flush_cpu_upload();
    if (s_stencil_valid && s_raster_ok) {
      gl_rebuild_stencil(s_hr_fbo, s_hr_tex, 1024 * s_scale, 512 * s_scale);
      gl_wide_rebuild_stencils();
    }
    s_stencil_valid = 0;
  }
  s_mask_set = set;
  s_mask_check = check;
  sw_set_mask_bits(set, check);
}

// Four fields of five bits, stored unscaled: 0x20C41 gives masks 1 and 2 and offsets 3 and 4.
void glb_set_texture_window(uint32_t word) {
  s_tw_mask_x = (int)(word & 31);
  s_tw_mask_y = (int)((word >> 5) & 31);
  s_tw_off_x = (int)((word >> 10) & 31);
  s_tw_off_y = (int)((word >> 15) & 31);
  sw_set_texture_window(word);
}

// One colour for a whole primitive: glb_draw_textured_triangle gives it to all three corners,
// while the shaded variant brings its own colours and raw flag.
void glb_set_color_modulation(int r, int g, int b, int raw) {
  s_mod_r = r;
  s_mod_g = g;
  s_mod_b = b;
  s_mod_raw = raw;
  sw_set_color_modulation(r, g, b, raw);
}

// Coordinates are 16.16 fixed point: 0x18000 becomes 1.5. When valid is 0 the old positions stay
// in place but are switched off.
void glb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  s_pc_valid = valid != 0;
  if (s_pc_valid) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    for (int i = 0; i < 3; ++i) {
      s_pc_x[i] = (float)xs[i] / 65536.0f;
      s_pc_y[i] = (float)ys[i] / 65536.0f;
    }
  }
  sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

void glb_set_perspective_triangle(int valid, float q0, float q1, float q2) {
  // All three weights must be above zero; a single zero, negative or NaN weight turns perspective
  // off for OpenGL. The twin still receives the flag as given.
  s_pq_valid = valid && q0 > 0 && q1 > 0 && q2 > 0;
  s_pq[0] = q0;
  s_pq[1] = q1;
  s_pq[2] = q2;
  sw_set_perspective_triangle(valid, q0, q1, q2);
}

// ---- Slots 12-13: fills and copies ----

void fill_segment(int x, int y, int w, int h) {
  const int S = s_scale;
  // glClear fills exactly the scissor box, so the box is the rectangle. Callers pass native
  // coordinates that already lie inside VRAM.
  glScissor(x * S, y * S, w * S, h * S);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  gl_report_drawn(x, y, x + w - 1, y + h - 1);
}

void glb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
  // The same choice opens the drawing slots: in dual-raster mode both sides draw, with a pipeline
  // alone only OpenGL does, and without one only the twin.
  if (twin_first()) sw_fill_rect(x, y, w, h, colour);
  if (!s_raster_ok || w <= 0 || h <= 0) return;
  // Queued primitives and CPU uploads came before this fill, so they must reach the target first
  // or they would later cover it.
  gl_flush_batches();
  flush_cpu_upload();
  x &= 1023;
  y &= 511;
  // One full turn covers every column or row, so longer fills are cut to it.
  w = std::min(w, 1024);
  h = std::min(h, 512);
  // Area, mask flags and semi-transparency do not apply: colour and stencil
  // are cleared, so the mask bit becomes 0.
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  glViewport(0, 0, 1024 * s_scale, 512 * s_scale);
  glEnable(GL_SCISSOR_TEST);
  glClearColor((float)(colour & 31) / 31.0f, (float)((colour >> 5) & 31) / 31.0f,
               (float)((colour >> 10) & 31) / 31.0f, 0.0f);
  glClearStencil(0);
  glStencilMask(0xFF);
  // A fill past the right or bottom edge goes on at the other side, in up to four pieces. With x =
  // 1000 and w = 100 the first piece takes 24 columns and the second 76 from column 0.
  const int w0 = std::min(w, 1024 - x), h0 = std::min(h, 512 - y);
  fill_segment(x, y, w0, h0);
  if (w > w0) fill_segment(0, y, w - w0, h0);
  if (h > h0) fill_segment(x, 0, w0, h - h0);
  if (w > w0 && h > h0) fill_segment(0, 0, w - w0, h - h0);
  gl_neutral_state();
  // The record gets the corners before wrapping, so the right edge in that example is 1,099.
  gl_coh_record(GL_COH_FILL, x, y, x + w - 1, y + h - 1);
}

void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
  if (twin_first()) sw_copy_rect(sx, sy, dx, dy, w, h);
  if (!s_raster_ok || w <= 0 || h <= 0) return;
  gl_flush_batches();
  flush_cpu_upload();
  // Unlike a fill, a copy does not wrap on the OpenGL side: the size is cut until both rectangles
  // fit. With sx = 1000, dx = 0 and w = 100, 24 columns remain. The twin was given the original
  // values.
  sx = std::max(sx, 0);
  sy = std::max(sy, 0);
  dx = std::max(dx, 0);
  dy = std::max(dy, 0);
  w = std::min({w, 1024 - sx, 1024 - dx});
  h = std::min({h, 512 - sy, 512 - dy});
  if (w <= 0 || h <= 0) return;
  const int S = s_scale;

  // The source goes through the scratch texture because the rectangles may overlap and lie in the
  // same image. It keeps its position there, which src_off relies on.
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
  gl.BlitFramebuffer(sx * S, sy * S, (sx + w) * S, (sy + h) * S, sx * S, sy * S, (sx + w) * S, (sy + h) * S,
                     GL_COLOR_BUFFER_BIT, GL_NEAREST);

  gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  glViewport(0, 0, 1024 * S, 512 * S);
  glEnable(GL_SCISSOR_TEST);
  glScissor(dx * S, dy * S, w * S, h * S);
  glDisable(GL_BLEND);
  // The exported stencil value would also replace the reference of the
  // mask check's test.
  const int one_pass = !s_mask_check && gl_blit_one_pass();
  const GlBlitUniforms* u = gl_use_blit_program(one_pass, 0);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
  gl_uniform1i(u->src, 0);
  gl_uniform1i(u->src_div, 1);
  // Leads from a target pixel back to its source, in scaled pixels: sx = 0, dx = 320 at scale 2
  // gives -640.
  gl_uniform2i(u->src_off, S * (sx - dx), S * (sy - dy));
  gl_uniform1i(u->maskset, s_mask_set);
  const float x0 = (float)dx, y0 = (float)dy, x1 = (float)(dx + w), y1 = (float)(dy + h);
  // Two triangles that share a diagonal, in native coordinates; x1 and y1 lie one past the last
  // pixel.
  const float verts[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
  gl.BindVertexArray(s_blit_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, sizeof verts, verts, GL_STREAM_DRAW);
  // Source pixels without bit 15 take the set-mask flag, those with it keep
  // it.
  gl_apply_mask_stencil(s_mask_set);
  if (one_pass) {
    gl_draw_arrays(GL_TRIANGLES, 0, 6);
  } else {
    // The stencil reference is fixed for a draw call, so pixels that end with different mask bits
    // need two draws: the first stores the set-mask flag, the second stores 1 for those that carry
    // bit 15.
    gl_uniform1i(u->stp_pass, 1);
    gl_draw_arrays(GL_TRIANGLES, 0, 6);
    gl_apply_mask_stencil(1);
    gl_uniform1i(u->stp_pass, 2);
    gl_draw_arrays(GL_TRIANGLES, 0, 6);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_neutral_state();

  gl_report_drawn(dx, dy, dx + w - 1, dy + h - 1);
  gl_coh_record(GL_COH_COPY_SRC, sx, sy, sx + w - 1, sy + h - 1);
  gl_coh_record(GL_COH_COPY_DST, dx, dy, dx + w - 1, dy + h - 1);
}

// ---- Slots 14-22: primitives ----

void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
  if (twin_first()) sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
  if (s_raster_ok) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    // A flat triangle is a shaded one with three equal colours, so both share gpu_geometry().
    const uint16_t cs[3] = {colour, colour, colour};
    gpu_geometry(GL_GEO_TRIANGLE, xs, ys, cs, gl_draw_mode());
  }
  clear_latches();
}

void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
  if (twin_first()) sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
  if (s_raster_ok) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c0, c1, c2};
    gpu_geometry(GL_GEO_TRIANGLE, xs, ys, cs, gl_draw_mode());
  }
  clear_latches();
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, int clut_x, int clut_y, int tpage) {
  if (twin_first()) sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, tpage);
  if (s_raster_ok) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    // Scaled by 255, so the neutral 128 arrives as about 0.502 and not as 1.
    const float m[3] = {(float)s_mod_r / 255.0f, (float)s_mod_g / 255.0f, (float)s_mod_b / 255.0f};
    const float rgb[3][3] = {{m[0], m[1], m[2]}, {m[0], m[1], m[2]}, {m[0], m[1], m[2]}};
    gpu_textured_triangle(xs, ys, us, vs, rgb, tpage, clut_x, clut_y, s_mod_raw, gl_draw_mode(), nullptr);
  }
  clear_latches();
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x,
                                       int clut_y, int tpage, int raw) {
  if (twin_first())
    sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                     tpage, raw);
  if (s_raster_ok) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    float rgb[3][3];
    // These corner colours are 24-bit, unlike the 16-bit ones of the untextured triangles, and the
    // stored modulation is not used.
    rgb_of_24(c0, rgb[0]);
    rgb_of_24(c1, rgb[1]);
    rgb_of_24(c2, rgb[2]);
    gpu_textured_triangle(xs, ys, us, vs, rgb, tpage, clut_x, clut_y, raw, gl_draw_mode(), nullptr);
  }
  clear_latches();
}

void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
  if (twin_first()) sw_draw_flat_rect(x, y, w, h, colour);
  if (!s_raster_ok || w < 1 || h < 1) return;
  // A nonzero result means the rectangle is already dealt with, and no triangles may follow.
  if (gl_wide_flat_rect(x, y, w, h, colour)) return;
  const uint16_t cs[3] = {colour, colour, colour};
  // Split along the diagonal from top right to bottom left. The far edges are exclusive: x = 8 and
  // w = 16 put them at 24.
  const int ax[3] = {x, x + w, x}, ay[3] = {y, y, y + h};
  const int bx[3] = {x + w, x, x + w}, by[3] = {y, y + h, y + h};
  gpu_geometry(GL_GEO_TRIANGLE, ax, ay, cs, gl_draw_mode());
  gpu_geometry(GL_GEO_TRIANGLE, bx, by, cs, gl_draw_mode());
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int tpage) {
  if (twin_first()) sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, tpage);
  // The texture end is the start plus the size, one texel per native pixel; the scaled variant
  // takes its own end.
  if (s_raster_ok) gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, tpage, gl_draw_mode());
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                   int tpage) {
  if (twin_first()) sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, tpage);
  if (s_raster_ok) gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, tpage, gl_draw_mode());
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
  if (twin_first()) sw_draw_line(x0, y0, x1, y1, colour);
  if (!s_raster_ok) return;
  const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
  const uint16_t cs[2] = {colour, colour};
  gpu_geometry(GL_GEO_LINE, xs, ys, cs, gl_draw_mode());
}

void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  if (twin_first()) sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
  if (!s_raster_ok) return;
  const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
  const uint16_t cs[2] = {c0, c1};
  gpu_geometry(GL_GEO_LINE, xs, ys, cs, gl_draw_mode());
}

// ---- Slots 23-31: display, CPU-side VRAM, drawing area ----

int glb_render_display(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h) {
  // The picture is made from the CPU copy, so ensure_cpu() has to come before the twin reads it.
  // The other slots that read VRAM keep the same order.
  ensure_cpu();
  return sw_render_display(dst, pitch_bytes, x, y, w, h);
}

int glb_render_display_hires(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h) {
  ensure_cpu();
  return sw_render_display_hires(dst, pitch_bytes, x, y, w, h);
}

void glb_vram_write(int x, int y, uint16_t value) {
  sw_vram_write(x, y, value);
  depth24_upload_policy();
  // The write went to the CPU copy; this marks the wrapped pixel, as an inclusive rectangle, for
  // upload to the OpenGL copy.
  up_add(x & 1023, y & 511, x & 1023, y & 511);
}

uint16_t glb_vram_read(int x, int y) {
  ensure_cpu();
  return sw_vram_read(x, y);
}

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
  sw_vram_transfer_in(x, y, w, h, src);
  depth24_upload_policy();
  // The data is already in the CPU copy. Whether it is queued for OpenGL depends on
  // depth24_transfer_queued(), but the transfer is recorded in both cases.
  if (depth24_transfer_queued(x, y, w, h)) up_add_transfer(x, y, w, h);
  gl_coh_record(GL_COH_TRANSFER, x, y, x + w - 1, y + h - 1);
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
  ensure_cpu();
  sw_vram_transfer_out(x, y, w, h, dst);
}

void glb_set_draw_area(int x1, int y1, int x2, int y2) {
  // The scissor of a draw comes from the stored area, so queued primitives must go out before it
  // changes or they would be cropped to the new one.
  gl_flush_batches();
  sw_set_draw_area(x1, y1, x2, y2);
  // Read back from the twin, so both sides clip to the same corners whatever it made of the
  // arguments.
  sw_get_draw_area(&s_area_x1, &s_area_y1, &s_area_x2, &s_area_y2);
}

void glb_set_draw_offset(int x, int y) {
  gl_flush_batches();
  sw_set_draw_offset(x, y);
}

}  // namespace

// The entries are matched to the table's fields by position. Neighbours of equal type, such as the
// flat and scaled getters or the two display slots, could be swapped without a compile error.
// sw_get_draw_area serves directly because glb_set_draw_area stores the area in the twin first.
extern "C" const RendererBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    sw_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
};

extern "C" const RendererBackend* gl_backend_get(void) { return &GL_BACKEND; }
