// Batching of OpenGL primitives: untextured and textured triangles are
// collected into two batches that share their key state and go to the GPU
// in one draw call each; lines are drawn at once. Also the sampling limits
// that make texture fetches match the PS1, and the passes that reproduce
// semi-transparency and the mask bit.
#include <algorithm>
#include <cfloat>

#include "runtime/gpu/gl_internal.h"

namespace {

enum { kBatchVerts = 8190, kFlushAt = 8188 };

// Untextured batch.
GlGeoVertex s_fb[kBatchVerts];
int s_fb_n = 0;
int s_fb_semi = -1, s_fb_mask = 0;
float s_fb_xmin = FLT_MAX, s_fb_xmax = -FLT_MAX;

// Textured batch.
GlTexVertex s_tb[kBatchVerts];
int s_tb_n = 0;
int s_tb_semi = -1, s_tb_mask = 0, s_tb_filter = 0, s_tb_gate = 0;
int s_tb_paletted = 0;  // a primitive of the batch reads a palette
int s_tb_twin[4] = {0, 0, 0, 0};
float s_tb_xmin = FLT_MAX, s_tb_xmax = -FLT_MAX;

// The vertex count of the draw being made (and replayed), and the uniforms of
// the textured program it uses.
int s_draw_n = 0;
const GlTexUniforms* s_tu = &u_tex_variants[0];

enum {
  kReasonSemi = 0,
  kReasonSemiKey = 1,
  kReasonMask = 2,
  kReasonFilter = 3,
  kReasonGate = 4,
  kReasonWindow = 5,
  kReasonCapacity = 6
};

inline float c5(uint16_t c, int shift) { return (float)((c >> shift) & 31) * 8.0f / 255.0f; }

// Position of vertex i: the precise one when latched.
inline float pos_x(const int* xs, int i) { return s_pc_valid ? s_pc_x[i] : (float)xs[i]; }
inline float pos_y(const int* ys, int i) { return s_pc_valid ? s_pc_y[i] : (float)ys[i]; }

// Counts the primitive and reports its bounding box, clipped to the drawing
// area, as drawn.
void report_primitive(const int* xs, const int* ys, int n) {
  ++s_scene_prims;
  ++s_bdg_prims;
  int x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
  for (int i = 1; i < n; ++i) {
    x0 = std::min(x0, xs[i]);
    x1 = std::max(x1, xs[i]);
    y0 = std::min(y0, ys[i]);
    y1 = std::max(y1, ys[i]);
  }
  if (s_pc_valid) {
    ++x1;
    ++y1;
  }
  x0 = std::max(x0, s_area_x1);
  y0 = std::max(y0, s_area_y1);
  x1 = std::min(x1, s_area_x2);
  y1 = std::min(y1, s_area_y2);
  gl_report_drawn(x0, y0, x1, y1);
  gl_coh_record(GL_COH_PRIM, x0, y0, x1, y1);
}

void draw_flat(void) { gl_draw_arrays(GL_TRIANGLES, 0, s_draw_n); }
void draw_line(void) { gl_draw_arrays(GL_LINES, 0, 2); }

// The passes of a textured batch with key k.
void draw_tex_passes(void) {
  const int k = s_tb_semi;
  gl_uniform1i(s_tu->semimode, k >= 1 ? k : 0);
  if (k == -1) {
    glDisable(GL_BLEND);
    gl_apply_mask_stencil(s_tb_mask);
    gl_uniform1i(s_tu->semipass, 0);
    gl_draw_arrays(GL_TRIANGLES, 0, s_draw_n);
    if (s_mask_check) {
      // Texels with STP set the mask bit the first pass could not.
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      glStencilFunc(GL_EQUAL, 0, 1);
      glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
      gl_uniform1i(s_tu->semipass, 2);
      gl_draw_arrays(GL_TRIANGLES, 0, s_draw_n);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else if (!s_tb_mask) {
      s_stencil_valid = 1;  // texels with STP got stencil 0 under alpha 1
    }
  } else if (k == 4) {
    // Modes 0, 1 and 3 in one pass: the fragment stage supplies the
    // destination factor as the second source's alpha.
    glEnable(GL_BLEND);
    gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    gl.BlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
    if (s_tb_mask) {
      glEnable(GL_STENCIL_TEST);
      glStencilMask(1);
      glStencilFunc(GL_ALWAYS, 1, 1);
      glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    } else {
      glDisable(GL_STENCIL_TEST);
      s_stencil_valid = 1;
    }
    gl_uniform1i(s_tu->semipass, 0);
    gl_draw_arrays(GL_TRIANGLES, 0, s_draw_n);
  } else {
    glDisable(GL_BLEND);
    gl_apply_mask_stencil(s_tb_mask);
    gl_uniform1i(s_tu->semipass, 1);
    gl_draw_arrays(GL_TRIANGLES, 0, s_draw_n);
    gl_apply_semi_mode(k);
    gl_apply_mask_stencil(1);
    gl_uniform1i(s_tu->semipass, 2);
    gl_draw_arrays(GL_TRIANGLES, 0, s_draw_n);
  }
}

void flush_tex_for(int reason) {
  if (s_tb_n == 0) return;
  ++s_batch_reason[reason];
  flush_tex_batch();
}

// Sampling limits of one axis of a triangle: the texels its coordinates
// span. A coordinate that grows right or down never reaches its largest
// value (those edges are not drawn), so that texel is left out; one that
// shrinks reaches its largest on the drawn edge and its smallest texel just
// before the far edge. h: the direction (sign), 0 when unknown.
void axis_limits(const int* t, int h, int* lo, int* hi) {
  int mn = std::min({t[0], t[1], t[2]}), mx = std::max({t[0], t[1], t[2]});
  if (mn < mx && h > 0) --mx;
  if ((mn ^ mx) > 255) {
    *lo = 0;
    *hi = 255;
  } else {
    *lo = mn & 255;
    *hi = mx & 255;
  }
}

// Direction of texture coordinate t across the screen: the gradient's
// component along x (or y when x has none), 0 when it runs diagonally.
int64_t direction(const int* xs, const int* ys, const int* t, int64_t d) {
  const int64_t gx = (int64_t)t[0] * (ys[1] - ys[2]) + (int64_t)t[1] * (ys[2] - ys[0]) + (int64_t)t[2] * (ys[0] - ys[1]);
  const int64_t gy = (int64_t)t[0] * (xs[2] - xs[1]) + (int64_t)t[1] * (xs[0] - xs[2]) + (int64_t)t[2] * (xs[1] - xs[0]);
  const int64_t g = gx == 0 ? gy : (gy != 0 ? 0 : gx);
  return d < 0 ? -g : g;
}

inline int sign(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// A triangle's texel at a pixel is its coordinates' plane at the pixel's
// integer position, floored. The fragment samples GL_SAMPLE_OFFSET right of
// and below it, so the coordinates move back by the plane's change over that
// offset; a mirrored mapping would otherwise lose its whole texels to the
// step. The margin keeps a plane that lands on a whole texel from flooring
// below it on interpolation error. t: the coordinate at each vertex.
float sample_correction(const float* px, const float* py, const int* t) {
  const double d = (double)(px[1] - px[0]) * (py[2] - py[0]) - (double)(px[2] - px[0]) * (py[1] - py[0]);
  if (d == 0.0) return 0.0f;
  const double gx = t[0] * (double)(py[1] - py[2]) + t[1] * (double)(py[2] - py[0]) + t[2] * (double)(py[0] - py[1]);
  const double gy = t[0] * (double)(px[2] - px[1]) + t[1] * (double)(px[0] - px[2]) + t[2] * (double)(px[1] - px[0]);
  constexpr double kMargin = 1.0 / 256.0;
  return (float)(kMargin - (gx + gy) / d * GL_SAMPLE_OFFSET);
}

// Rectangle limits of one axis from its two corner texels; the corners move
// one texel further when the mapping is mirrored.
void rect_axis(int* c0, int* c1, int* lo, int* hi) {
  int mn = std::min(*c0, *c1), mx = std::max(*c0, *c1);
  if (*c1 > *c0) --mx;
  if (*c1 < *c0 && mn < mx) ++mn;
  if ((mn ^ mx) > 255) {
    *lo = 0;
    *hi = 255;
  } else {
    *lo = mn & 255;
    *hi = mx & 255;
  }
  if (*c1 < *c0) {
    ++*c0;
    ++*c1;
  }
}

}  // namespace

void flush_flat_batch(void) {
  if (s_fb_n == 0) return;
  s_draw_n = s_fb_n;
  s_fb_n = 0;
  gl_bind_vram_target();
  gl_apply_semi_mode(s_fb_semi);
  gl_apply_mask_stencil(s_fb_mask);
  gl.UseProgram(s_geo_prog);
  gl.BindVertexArray(s_geo_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(s_draw_n * sizeof(GlGeoVertex)), s_fb, GL_STREAM_DRAW);
  draw_flat();
  gl_wide_replay(GL_REPLAY_FLAT, 0, s_fb_xmin, s_fb_xmax, draw_flat);
  s_fb_xmin = FLT_MAX;
  s_fb_xmax = -FLT_MAX;
  gl_neutral_state();
}

void flush_tex_batch(void) {
  if (s_tb_n == 0) return;
  ++s_batch_total;
  s_draw_n = s_tb_n;
  s_tb_n = 0;
  gl_bind_vram_target();
  s_tu = gl_use_tex_program(s_tb_filter, !s_tb_paletted);
  s_tb_paletted = 0;
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_raw_tex);
  gl_uniform1i(s_tu->vram, 0);
  gl_uniform4i(s_tu->twin, s_tb_twin[0], s_tb_twin[1], s_tb_twin[2], s_tb_twin[3]);
  gl_uniform1i(s_tu->maskset, s_tb_mask);
  gl_uniform1i(s_tu->filter, s_tb_filter);
  gl.BindVertexArray(s_tex_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(s_draw_n * sizeof(GlTexVertex)), s_tb, GL_STREAM_DRAW);
  draw_tex_passes();
  gl_wide_replay(GL_REPLAY_TEX, s_tb_gate, s_tb_xmin, s_tb_xmax, draw_tex_passes);
  s_tb_xmin = FLT_MAX;
  s_tb_xmax = -FLT_MAX;
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_neutral_state();
}

void gpu_geometry(int kind, const int* xs, const int* ys, const uint16_t* colours, int semi) {
  const int n = kind == GL_GEO_LINE ? 2 : 3;
  flush_tex_batch();
  flush_cpu_upload();
  report_primitive(xs, ys, n);
  const float alpha = s_mask_set ? 1.0f : 0.0f;

  if (kind == GL_GEO_LINE) {
    flush_flat_batch();
    GlGeoVertex v[2];
    float xmin = FLT_MAX, xmax = -FLT_MAX;
    for (int i = 0; i < 2; ++i) {
      v[i] = {(float)xs[i], (float)ys[i], c5(colours[i], 0), c5(colours[i], 5), c5(colours[i], 10), alpha};
      xmin = std::min(xmin, v[i].x);
      xmax = std::max(xmax, v[i].x);
    }
    gl_bind_vram_target();
    gl_apply_semi_mode(semi);
    gl_apply_mask_stencil(s_mask_set);
    glLineWidth((float)s_scale);
    gl.UseProgram(s_geo_prog);
    gl.BindVertexArray(s_geo_vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    gl.BufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    draw_line();
    gl_wide_replay(GL_REPLAY_LINE, 0, xmin, xmax, draw_line);
    gl_neutral_state();
    return;
  }

  if (s_fb_n > 0 && (semi != s_fb_semi || s_mask_set != s_fb_mask)) flush_flat_batch();
  if (s_fb_n >= kFlushAt) flush_flat_batch();
  s_fb_semi = semi;
  s_fb_mask = s_mask_set;
  for (int i = 0; i < 3; ++i) {
    const float x = pos_x(xs, i);
    s_fb[s_fb_n++] = {x, pos_y(ys, i), c5(colours[i], 0), c5(colours[i], 5), c5(colours[i], 10), alpha};
    s_fb_xmin = std::min(s_fb_xmin, x);
    s_fb_xmax = std::max(s_fb_xmax, x);
  }
}

void gpu_textured_triangle(const int* xs, const int* ys, const int* us, const int* vs, const float (*rgb)[3],
                           int tpage, int clut_x, int clut_y, int raw, int semi, const int* limits) {
  int lim[4];
  if (limits) {
    std::copy(limits, limits + 4, lim);
  } else {
    const int64_t d = (int64_t)(xs[1] - xs[0]) * (ys[2] - ys[0]) - (int64_t)(xs[2] - xs[0]) * (ys[1] - ys[0]);
    const int hu = d != 0 ? sign(direction(xs, ys, us, d)) : 0;
    const int hv = d != 0 ? sign(direction(xs, ys, vs, d)) : 0;
    axis_limits(us, hu, &lim[0], &lim[2]);
    axis_limits(vs, hv, &lim[1], &lim[3]);
  }

  ++s_scene_prims_tex;
  flush_cpu_upload();

  const int page_x = (tpage & 15) * 64, page_y = (tpage & 16) * 16;
  int depth = (tpage >> 7) & 3;
  if (depth == 3) depth = 2;
  if (s_pack_dirty.valid) {
    const GlRect& p = s_pack_dirty;
    const int page_x1 = page_x + (depth == 0 ? 63 : depth == 1 ? 127 : 255);
    bool overlap = page_x <= p.x1 && page_x1 >= p.x0 && page_y <= p.y1 && page_y + 255 >= p.y0;
    if (!overlap && depth < 2) {
      const int clut_x1 = clut_x + (depth == 0 ? 15 : 255);
      overlap = clut_x <= p.x1 && clut_x1 >= p.x0 && clut_y <= p.y1 && clut_y >= p.y0;
    }
    if (overlap) {
      // The fetch must see everything drawn so far.
      gl_flush_batches();
      pack_flush();
    }
  }

  report_primitive(xs, ys, 3);
  flush_flat_batch();
  const int gate = gl_wide_tex_gate(xs);

  const int key = semi < 0 ? -1 : ((s_mask_check || semi == 2) ? semi : 4);
  const int twin[4] = {s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y};
  if (s_tb_n > 0) {
    if (semi >= 0)
      flush_tex_for(kReasonSemi);
    else if (key != s_tb_semi)
      flush_tex_for(kReasonSemiKey);
    else if (s_mask_set != s_tb_mask)
      flush_tex_for(kReasonMask);
    else if (s_tex_filter != s_tb_filter)
      flush_tex_for(kReasonFilter);
    else if (gate != s_tb_gate)
      flush_tex_for(kReasonGate);
    else if (!std::equal(twin, twin + 4, s_tb_twin))
      flush_tex_for(kReasonWindow);
  }
  if (s_tb_n >= kFlushAt) flush_tex_for(kReasonCapacity);
  if (s_tb_n == 0) {
    s_tb_semi = key;
    s_tb_mask = s_mask_set;
    s_tb_filter = s_tex_filter;
    s_tb_gate = gate;
    std::copy(twin, twin + 4, s_tb_twin);
  }

  s_tb_paletted |= depth < 2;
  const float px[3] = {pos_x(xs, 0), pos_x(xs, 1), pos_x(xs, 2)}, py[3] = {pos_y(ys, 0), pos_y(ys, 1), pos_y(ys, 2)};
  float du = 0.0f, dv = 0.0f;
  if (!limits) {
    du = sample_correction(px, py, us);
    dv = sample_correction(px, py, vs);
  }
  for (int i = 0; i < 3; ++i) {
    GlTexVertex& v = s_tb[s_tb_n++];
    v.x = px[i];
    v.y = py[i];
    v.u = (float)us[i] + du;
    v.v = (float)vs[i] + dv;
    v.r = rgb[i][0];
    v.g = rgb[i][1];
    v.b = rgb[i][2];
    v.a = 1.0f;
    v.page_x = (float)page_x;
    v.page_y = (float)page_y;
    v.clut_x = (float)clut_x;
    v.clut_y = (float)clut_y;
    v.depth = (float)depth;
    v.raw = raw ? 1.0f : 0.0f;
    v.umin = (float)lim[0];
    v.vmin = (float)lim[1];
    v.umax = (float)lim[2];
    v.vmax = (float)lim[3];
    v.semi = semi < 0 ? 0.0f : (float)(semi + 1);
    v.q = s_pq_valid ? s_pq[i] : 0.0f;
    s_tb_xmin = std::min(s_tb_xmin, v.x);
    s_tb_xmax = std::max(s_tb_xmax, v.x);
  }
  // Semi-transparent triangles are drawn one by one, in order.
  if (semi >= 0) flush_tex_batch();
}

void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y, int tpage,
                       int semi) {
  if (w <= 0 || h <= 0) return;
  int lim[4];
  rect_axis(&u0, &u1, &lim[0], &lim[2]);
  rect_axis(&v0, &v1, &lim[1], &lim[3]);
  const float m[3] = {(float)s_mod_r / 255.0f, (float)s_mod_g / 255.0f, (float)s_mod_b / 255.0f};
  const float rgb[3][3] = {{m[0], m[1], m[2]}, {m[0], m[1], m[2]}, {m[0], m[1], m[2]}};
  const int ax[3] = {x, x + w, x}, ay[3] = {y, y, y + h};
  const int au[3] = {u0, u1, u0}, av[3] = {v0, v0, v1};
  gpu_textured_triangle(ax, ay, au, av, rgb, tpage, clut_x, clut_y, s_mod_raw, semi, lim);
  const int bx[3] = {x + w, x, x + w}, by[3] = {y, y + h, y + h};
  const int bu[3] = {u1, u0, u1}, bv[3] = {v0, v1, v1};
  gpu_textured_triangle(bx, by, bu, bv, rgb, tpage, clut_x, clut_y, s_mod_raw, semi, lim);
}
