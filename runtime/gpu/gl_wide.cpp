// Native-wide targets of the OpenGL renderer: up to four surfaces, one per
// display buffer (keyed by its VRAM x, the base), each the guest display
// plus `offset` columns on either side. Every batch flush and line is
// replayed into the current surface translated by offset - base (and, for
// backdrop layers, stretched); screen-covering flat rectangles paint the
// whole surface width; with the fast path the canonical columns are copied
// from the high-resolution target just before a surface is read.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "runtime/gpu/gl_internal.h"
#include "runtime/gpu/ws_nw_draw.h"
#include "runtime/gpu/ws_tags.h"

namespace {

constexpr int kSlots = 4;

int s_w = 0;    // surface width in native columns; 0 = native-wide off
int s_off = 0;  // extra columns on each side
int s_cur = -1;  // slot of the current target; -1 = none
int s_cur_base = 0;
GLuint s_wide_fbo[kSlots], s_wide_tex[kSlots], s_wide_rb[kSlots];
int s_wide_base[kSlots] = {-1, -1, -1, -1};

int s_wide_fast = 1;
int s_wide_suppress = 0;
int s_ws_ablate = 0;

inline bool pipeline() { return s_ctx && s_raster_ok; }
inline int span() { return s_w - 2 * s_off; }

void free_all() {
  for (int i = 0; i < kSlots; ++i) {
    if (s_wide_base[i] != -1 && pipeline()) {
      gl.DeleteFramebuffers(1, &s_wide_fbo[i]);
      glDeleteTextures(1, &s_wide_tex[i]);
      gl.DeleteRenderbuffers(1, &s_wide_rb[i]);
    }
    s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
    s_wide_base[i] = -1;
  }
  s_cur = -1;
}

int find_slot(int base) {
  if (s_w <= 0) return -1;
  for (int i = 0; i < kSlots; ++i)
    if (s_wide_base[i] == base) return i;
  return -1;
}

// The slot of a base, created in the first free one; -1 when the width is
// 0, all four hold other bases, or the framebuffer is incomplete. Slots are
// never evicted: a fifth display buffer draws into VRAM only.
int slot_for(int base) {
  const int found = find_slot(base);
  if (found >= 0 || s_w <= 0) return found;
  for (int i = 0; i < kSlots; ++i) {
    if (s_wide_base[i] != -1) continue;
    const int W = s_w * s_scale, H = 512 * s_scale;
    GLuint tex = gl_make_texture(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint rb = 0;
    gl.GenRenderbuffers(1, &rb);
    gl.BindRenderbuffer(GL_RENDERBUFFER, rb);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    const GLuint fbo = gl_make_framebuffer(tex, rb);
    if (!fbo) {
      glDeleteTextures(1, &tex);
      gl.DeleteRenderbuffers(1, &rb);
      return -1;
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, W, H);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    s_wide_fbo[i] = fbo;
    s_wide_tex[i] = tex;
    s_wide_rb[i] = rb;
    s_wide_base[i] = base;
    return i;
  }
  return -1;
}

// Rows [y, y + h) of columns [c0, c1) (target pixels) of a slot cleared to a
// 15-bit colour, the stencil to its mask bit.
void clear_rect(int slot, int y, int h, int c0, int c1, uint16_t colour) {
  const int S = s_scale;
  const int r0 = std::max(0, y * S), r1 = std::min((y + h) * S, 512 * S);
  if (r1 <= r0 || c1 <= c0) return;
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_wide_fbo[slot]);
  glViewport(0, 0, s_w * S, 512 * S);
  glEnable(GL_SCISSOR_TEST);
  glScissor(c0, r0, c1 - c0, r1 - r0);
  glClearColor((float)(colour & 31) / 31.0f, (float)((colour >> 5) & 31) / 31.0f, (float)((colour >> 10) & 31) / 31.0f,
               (colour & 0x8000) ? 1.0f : 0.0f);
  glClearStencil((colour & 0x8000) ? 1 : 0);
  glStencilMask(0xFF);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glClearColor(0, 0, 0, 0);
  glClearStencil(0);
  gl_neutral_state();
}

// The transform uniforms of the program a replay draws with.
struct XformUniforms {
  GLint xoff, xhalf, xscale, xcenter;
};

XformUniforms uniforms_of(int kind) {
  if (kind != GL_REPLAY_TEX) return {u_geo.xoff, u_geo.xhalf, u_geo.xscale, u_geo.xcenter};
  GLint prog = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
  const GlTexUniforms& u = *gl_tex_program_uniforms((GLuint)prog);
  return {u.xoff, u.xhalf, u.xscale, u.xcenter};
}

// 1 when the x range lies within threshold columns of the canonical ones.
inline bool within_threshold(float x_min, float x_max) {
  const float t = (float)g_ws_bd_phase_thresh;
  return x_min >= (float)s_cur_base - t && x_max <= (float)(s_cur_base + span()) + t;
}

// Gate of a primitive that is not the untextured batch: backdrop by the
// classification, or by the threshold test while phase mode is off.
int classify(float x_min, float x_max) {
  if (g_ws_bd_phase_mode) return psx_ws_prim_in_backdrop();
  if (span() <= 0 || psx_ws_prim_is_tagged()) return 0;
  return within_threshold(x_min, x_max) ? 1 : 0;
}

// Pixels of a slot's rows [r0, r1) (target pixels) read as BGRA into dst,
// rows pitch_bytes apart, alpha forced to 0xFF.
void read_rows(int slot, int r0, int r1, uint32_t* dst, int pitch_bytes) {
  const int W = s_w * s_scale;
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[slot]);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  if (pitch_bytes == W * 4) {
    glReadPixels(0, r0, W, r1 - r0, GL_BGRA, GL_UNSIGNED_BYTE, dst);
  } else {
    for (int r = r0; r < r1; ++r) {
      uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + (size_t)(r - r0) * pitch_bytes);
      glReadPixels(0, r, W, 1, GL_BGRA, GL_UNSIGNED_BYTE, row);
    }
  }
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  for (int r = 0; r < r1 - r0; ++r) {
    uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + (size_t)r * pitch_bytes);
    for (int x = 0; x < W; ++x) row[x] |= 0xFF000000u;
  }
}

// Everything a read of slot needs: pending draws and uploads done, the
// canonical columns mirrored, the pipeline finished.
void prepare_read(int base) {
  gl_flush_batches();
  flush_cpu_upload();
  gl_wide_mirror(base);
  glFinish();
}

}  // namespace

// ---- Internal operations (gl_internal.h) ----

void gl_wide_reset(void) {
  // The context is being built or has died: the objects are gone with it.
  for (int i = 0; i < kSlots; ++i) {
    s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
    s_wide_base[i] = -1;
  }
  s_cur = -1;
  s_wide_suppress = 0;
}

void gl_wide_replay(int kind, int gate, float x_min, float x_max, void (*draw)(void)) {
  if (s_cur < 0 || s_ws_ablate == 1) return;
  if (kind != GL_REPLAY_TEX && s_wide_suppress) return;
  const int sp = span();
  // Fast path: a draw inside the canonical columns reaches the surface by
  // the mirror.
  const bool may_skip = kind == GL_REPLAY_TEX ? gate == 0 : !g_ws_bd_stretch_on;
  if (s_wide_fast && may_skip && sp > 0 && std::floor(x_min) >= (float)s_cur_base &&
      std::ceil(x_max) < (float)(s_cur_base + sp))
    return;
  if (kind == GL_REPLAY_FLAT) gate = 0;
  if (kind == GL_REPLAY_LINE)
    gate = g_ws_bd_stretch_on && s_w >= 1 ? (gpu_ws_nw_flat_backdrop_enabled() ? 1 : classify(x_min, x_max)) : 0;

  const int S = s_scale;
  if (s_ws_ablate != 3) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, s_wide_fbo[s_cur]);
    glViewport(0, 0, s_w * S, 512 * S);
    glEnable(GL_SCISSOR_TEST);
    const int first = std::max(s_area_y1, 0), rows = std::min(s_area_y2 + 1, 512) - first;
    glScissor(0, first * S, s_w * S, std::max(rows, 0) * S);
  }
  const XformUniforms u = uniforms_of(kind);
  gl_uniform1f(u.xoff, (float)(s_off - s_cur_base));
  gl_uniform1f(u.xhalf, (float)s_w * 0.5f);
  float factor = 1.0f, centre = 0.0f;
  if (gate != 0 && g_ws_bd_stretch_on && s_w >= 1 && sp > 0) {
    factor = g_ws_bd_stretch_pct >= 1 ? (float)g_ws_bd_stretch_pct / 100.0f : (float)s_w / (float)sp;
    // Textured edges keep the canonical columns and stretch only beyond them.
    if (gate == 2) factor = -(g_ws_tex_edge_pct >= 1 ? (float)g_ws_tex_edge_pct / 100.0f : factor);
    centre = (float)sp * 0.5f + (float)s_cur_base;
    if (factor != 1.0f) ++s_bdg_applied;
  }
  gl_uniform1f(u.xscale, factor);
  gl_uniform1f(u.xcenter, centre);
  if (s_ws_ablate != 2) draw();
  gl_uniform1f(u.xscale, 1.0f);
  gl_uniform1f(u.xcenter, 0.0f);
  gl_uniform1f(u.xoff, 0.0f);
  gl_uniform1f(u.xhalf, 512.0f);
  if (s_ws_ablate != 3) gl_bind_vram_target();
}

int gl_wide_tex_gate(const int* xs) {
  if (s_w < 1 || !g_ws_bd_stretch_on) return 0;
  const auto [lo, hi] = std::minmax({xs[0], xs[1], xs[2]});
  return classify((float)lo, (float)hi);
}

int gl_wide_flat_rect(int x, int y, int w, int h, uint16_t colour) {
  const int sp = span();
  if (s_cur < 0 || sp <= 0 || x > s_cur_base || x + w - s_cur_base < sp) return 0;
  // The VRAM part, kept out of the replay.
  flush_flat_batch();
  s_wide_suppress = 1;
  const uint16_t cs[3] = {colour, colour, colour};
  const int ax[3] = {x, x + w, x}, ay[3] = {y, y, y + h};
  const int bx[3] = {x + w, x, x + w}, by[3] = {y, y + h, y + h};
  gpu_geometry(GL_GEO_TRIANGLE, ax, ay, cs, gl_draw_mode());
  gpu_geometry(GL_GEO_TRIANGLE, bx, by, cs, gl_draw_mode());
  flush_flat_batch();
  s_wide_suppress = 0;
  if (s_ws_ablate == 1) return 1;

  // The whole surface width straight into the target.
  const int S = s_scale;
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_wide_fbo[s_cur]);
  glViewport(0, 0, s_w * S, 512 * S);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, s_w * S, 512 * S);
  gl_apply_semi_mode(gl_draw_mode());
  gl_apply_mask_stencil(s_mask_set);
  gl.UseProgram(s_geo_prog);
  gl_uniform1f(u_geo.xoff, 0.0f);
  gl_uniform1f(u_geo.xhalf, (float)s_w * 0.5f);
  const float r = (float)((colour & 31) * 8) / 255.0f, g = (float)(((colour >> 5) & 31) * 8) / 255.0f,
              b = (float)(((colour >> 10) & 31) * 8) / 255.0f, a = s_mask_set ? 1.0f : 0.0f;
  const float x0 = 0.0f, x1 = (float)s_w, y0 = (float)y, y1 = (float)(y + h);
  const GlGeoVertex v[6] = {{x0, y0, r, g, b, a}, {x1, y0, r, g, b, a}, {x0, y1, r, g, b, a},
                            {x1, y0, r, g, b, a}, {x0, y1, r, g, b, a}, {x1, y1, r, g, b, a}};
  gl.BindVertexArray(s_geo_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
  gl_draw_arrays(GL_TRIANGLES, 0, 6);
  gl_uniform1f(u_geo.xoff, 0.0f);
  gl_uniform1f(u_geo.xhalf, 512.0f);
  gl_neutral_state();
  return 1;
}

void gl_wide_rebuild_stencils(void) {
  // The rebuild goes through the scratch target, which is as wide as VRAM.
  const int W = std::min(s_w, 1024) * s_scale;
  for (int i = 0; i < kSlots; ++i)
    if (s_wide_base[i] != -1) gl_rebuild_stencil(s_wide_fbo[i], s_wide_tex[i], W, 512 * s_scale);
}

int gl_wide_surface(int base, GLuint* fbo, GLuint* tex, int* width) {
  const int i = find_slot(base);
  if (i < 0) return 0;
  *fbo = s_wide_fbo[i];
  *tex = s_wide_tex[i];
  *width = s_w;
  return 1;
}

void gl_wide_mirror(int base) {
  const int i = find_slot(base);
  if (i < 0 || !s_wide_fast || s_w <= 0 || 2 * s_off >= s_w) return;
  const int S = s_scale;
  // The canonical columns of VRAM, as far as VRAM reaches.
  const int cols = std::min(span(), 1024 - base);
  if (cols <= 0) return;
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_wide_fbo[i]);
  gl.BlitFramebuffer(base * S, 0, (base + cols) * S, 512 * S, s_off * S, 0, (s_off + cols) * S, 512 * S,
                     GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void gl_wide_state(int* cur, int* base, int* width, int* off) {
  *cur = s_cur >= 0 ? (int)s_wide_fbo[s_cur] : 0;
  *base = s_cur_base;
  *width = s_w;
  *off = s_off;
}

// ---- Slots 32-38 ----

void glb_wide_configure(int wide_w, int side_offset) {
  if (pipeline()) gl_flush_batches();
  if (wide_w <= 0) {
    free_all();
    s_w = s_off = 0;
    return;
  }
  if (wide_w != s_w) free_all();
  s_w = wide_w;
  s_off = side_offset;
}

uint16_t* glb_wide_set_target(int base) {
  s_cur_base = base;
  if (!pipeline()) {
    s_cur = -1;
    return nullptr;
  }
  gl_flush_batches();
  s_cur = slot_for(base);
  return nullptr;
}

void glb_wide_disable_target(void) {
  if (pipeline()) gl_flush_batches();
  s_cur = -1;
}

uint16_t* glb_wide_clear(int base, int y, int h, uint16_t colour) {
  if (!pipeline() || s_ws_ablate == 1) return nullptr;
  gl_flush_batches();
  const int i = slot_for(base);
  if (i >= 0) clear_rect(i, y, h, 0, s_w * s_scale, colour);
  return nullptr;
}

uint16_t* glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides) {
  if (!pipeline() || s_ws_ablate == 1) return nullptr;
  const int S = s_scale, W = s_w * S, M = s_off * S;
  if (s_off < 1 || 2 * M >= W) return nullptr;
  gl_flush_batches();
  const int i = slot_for(base);
  if (i < 0) return nullptr;
  if (sides & 1) clear_rect(i, y, h, 0, M, colour);
  if (sides & 2) clear_rect(i, y, h, W - M, W, colour);
  return nullptr;
}

int glb_render_wide_display(uint32_t* dst, int pitch_bytes, int base, int y, int h) {
  if (!pipeline() || !dst || s_w <= 0) return 0;
  const int i = find_slot(base);
  if (i < 0) return 0;
  const int S = s_scale;
  const int r0 = std::max(0, y * S), r1 = std::min(y * S + h * S, 512 * S);
  if (r1 <= r0) return 0;
  prepare_read(base);
  read_rows(i, r0, r1, dst, pitch_bytes);
  return s_w * S * (r1 - r0);
}

int glb_wide_dump_full(uint32_t* dst, int capacity, int* out_w, int* out_h, int base) {
  if (!pipeline() || !dst || capacity <= 0 || s_w <= 0) return 0;
  const int i = find_slot(base);
  if (i < 0) return 0;
  const int S = s_scale, W = s_w * S, H = 512 * S;
  const int rows = capacity < W * H ? capacity / W : H;
  if (rows < 1) return 0;
  prepare_read(base);
  read_rows(i, 0, rows, dst, W * 4);
  if (out_w) *out_w = W;
  if (out_h) *out_h = rows;
  return W * rows;
}

// ---- Switches ----

extern "C" void gl_renderer_set_wide_fast(int on) { s_wide_fast = on != 0; }
extern "C" int gl_renderer_get_wide_fast(void) { return s_wide_fast; }

extern "C" int gl_renderer_set_ws_ablate(int mode) {
  s_ws_ablate = (mode >= 0 && mode < 4) ? mode : 0;
  return s_ws_ablate;
}

extern "C" int gl_renderer_get_ws_ablate(void) { return s_ws_ablate; }
