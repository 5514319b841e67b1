// Drawing half of GP0 primitive execution: polygons, lines and rectangles.
// Every primitive goes through the vertex pipeline (size limit, HUD shift,
// drawing offset, trivial reject against the drawing area) before it reaches
// the renderer; rejected primitives make no renderer call at all. Quads are
// two triangles, except for the shortcuts that draw them as one rectangle.
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_precise.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_nw_draw.h"
#include "runtime/gpu/ws_tags.h"

// gp0_exec_draw selects a handler by opcode range once the whole packet is in g_gpu.gp0_cmd_buf.
// Handlers decode it into a Polygon, a Rect or plain arrays, apply widescreen adjustments to
// undisplaced coordinates, then add the drawing offset, reject and draw. Blending and modulation
// are renderer state that must be set before the draw call that uses them. The draw mode in g_gpu
// links packets together: textured polygons overwrite it, and later rectangles and untextured
// primitives read it.
static int s_texture_correction_enabled = 0;

// The return value comes from gpu_pgxp_rederive_enable, which runs even when switching off; it is
// not the new flag.
extern "C" int gpu_texture_correction_set(int on) {
  s_texture_correction_enabled = on != 0;
  return gpu_pgxp_rederive_enable();
}

extern "C" int gpu_texture_correction_enabled(void) { return s_texture_correction_enabled; }

namespace {

inline int vx(uint32_t w) { return gpu_sext11(w); }
inline int vy(uint32_t w) { return gpu_sext11(w >> 16); }
inline int semi_bit(uint32_t w0) { return (int)((w0 >> 25) & 1); }
inline int raw_bit(uint32_t w0) { return (int)((w0 >> 24) & 1); }
inline int abs_int(int v) { return v < 0 ? -v : v; }

// The blend mode comes from the current draw mode, so a textured polygon must store its page
// attribute first.
inline void set_semi(uint32_t w0) { gr_set_semi_transparency(semi_bit(w0), g_gpu.semi_transparency); }

inline void set_modulation(uint32_t w0) {
  gr_set_color_modulation((int)(w0 & 0xFF), (int)((w0 >> 8) & 0xFF), (int)((w0 >> 16) & 0xFF), raw_bit(w0));
}

// Texture page attribute of a rectangle: the current draw mode.
inline int draw_mode_tpage() {
  // Packs the fields in the layout store_texture_page unpacks: x = 5, y = 1, semi-transparency 2
  // and colours 1 give 5 + 16 + 64 + 128 = 0xD5.
  const GpuState& s = g_gpu;
  return s.texpage_x | s.texpage_y << 4 | s.semi_transparency << 5 | s.texpage_colors << 7;
}

// Palette position in the high half of a texture-coordinate word.
inline int clut_x_of(uint32_t w) { return (int)((w >> 16) & 0x3F) * 16; }
// A high half of 0x7A03 means x = 3 * 16 = 48 and y = 0x7A03 >> 6 = 488.
inline int clut_y_of(uint32_t w) { return (int)((w >> 22) & 0x1FF); }

// All four edges are inclusive.
struct Area {
  int left, right, top, bottom;
};

// The horizontal edges come from draw_area_host_x_bounds, not directly from the registers, so they
// can differ from the guest's values; the vertical ones are the guest's.
Area draw_area() {
  Area a;
  draw_area_host_x_bounds(&a.left, &a.right);
  a.top = g_gpu.draw_area_top;
  a.bottom = g_gpu.draw_area_bottom;
  return a;
}

// Needs n of at least 1, since v[0] seeds both results.
void min_max(const int* v, int n, int* lo, int* hi) {
  *lo = *hi = v[0];
  for (int i = 1; i < n; ++i) {
    if (v[i] < *lo) *lo = v[i];
    if (v[i] > *hi) *hi = v[i];
  }
}

// The console drops primitives spanning more than 1023 columns or 511 rows.
bool within_size_limit(const int* xs, const int* ys, int n) {
  int x0, x1, y0, y1;
  min_max(xs, n, &x0, &x1);
  min_max(ys, n, &y0, &y1);
  return x1 - x0 <= 1023 && y1 - y0 <= 511;
}

// HUD shift, drawing offset and trivial reject on raw vertices; false when
// the primitive lies wholly outside the drawing area.
bool vertex_pipeline(int* xs, int* ys, int n) {
  // The shift is chosen from the primitive's left edge and width and applied to every vertex
  // alike, so its shape is kept. It runs before the offset because it expects guest coordinates,
  // and is skipped while an anchor address is set.
  if (ws_anchor_addr == 0) {
    int lo, hi;
    min_max(xs, n, &lo, &hi);
    const int s = ws_nw_hud_shift(lo, hi - lo);
    if (s != 0)
      for (int i = 0; i < n; ++i) xs[i] += s;
  }
  for (int i = 0; i < n; ++i) {
    xs[i] += g_gpu.draw_offset_x;
    ys[i] += g_gpu.draw_offset_y;
  }
  // Compares bounding boxes only, so a slanted primitive can pass without covering a pixel. A
  // vertex exactly on an edge counts as inside. The vertices stay modified even when the result is
  // false.
  const Area a = draw_area();
  int x0, x1, y0, y1;
  min_max(xs, n, &x0, &x1);
  min_max(ys, n, &y0, &y1);
  return !(x1 < a.left || x0 > a.right || y1 < a.top || y0 > a.bottom);
}

// Trivial reject of the rectangle [x, x + w) x [y, y + h).
bool rect_visible(int x, int y, int w, int h) {
  // The right and bottom ends are exclusive, hence <= on that side: with left = 0, a 16-wide
  // rectangle at x = -16 is rejected and one at -15 is kept.
  const Area a = draw_area();
  return !(x + w <= a.left || x > a.right || y + h <= a.top || y > a.bottom);
}

// ---- Polygons ----

struct Polygon {
  uint32_t op, w0;
  bool shaded, textured, quad;
  int n;       // vertices
  int idx[4];  // word index of each vertex's position
  int xs[4], ys[4];
  // The y values as decoded, untouched by later transforms and the offset; draw_quad_as_sprite
  // uses them for its row test.
  int raw_ys[4];
  uint32_t colour[4];  // 0xBBGGRR of each vertex (all the command's when flat)
  int us[4], vs[4];
  int clut_x, clut_y, tpage;
};

void decode_polygon(uint32_t op, Polygon* p) {
  const uint32_t* w = g_gpu.gp0_cmd_buf;
  p->op = op;
  p->w0 = w[0];
  p->shaded = (op & 0x10) != 0;
  p->textured = (op & 0x04) != 0;
  p->quad = (op & 0x08) != 0;
  p->n = p->quad ? 4 : 3;
  // Each vertex has a position, plus a colour if shaded and a texture word if textured. For op
  // 0x3C the stride is 3, with positions in words 1, 4, 7 and 10 and texture words one after each.
  const int stride = 1 + p->shaded + p->textured;
  for (int k = 0; k < p->n; ++k) {
    const int i = 1 + k * stride;
    p->idx[k] = i;
    p->xs[k] = vx(w[i]);
    p->ys[k] = p->raw_ys[k] = vy(w[i]);
    // A shaded vertex's colour precedes its position; for the first vertex that is the command
    // word itself, so the mask removes the opcode.
    p->colour[k] = (p->shaded ? w[i - 1] : w[0]) & 0xFFFFFF;
    p->us[k] = p->textured ? (int)(w[i + 1] & 0xFF) : 0;
    p->vs[k] = p->textured ? (int)((w[i + 1] >> 8) & 0xFF) : 0;
  }
  p->clut_x = p->clut_y = p->tpage = 0;
  if (p->textured) {
    // The first texture word carries the palette and the second the page, so the page is in w[4]
    // for op 0x2C and w[5] for 0x3C.
    const uint32_t uv0 = w[2], uv1 = w[2 + stride];
    p->clut_x = clut_x_of(uv0);
    p->clut_y = clut_y_of(uv0);
    p->tpage = (int)((uv1 >> 16) & 0x1FF);
  }
}

// A textured polygon's page attribute becomes the current draw mode.
void store_texture_page(int tpage) {
  GpuState& s = g_gpu;
  s.texpage_x = tpage & 15;
  s.texpage_y = (tpage >> 4) & 1;
  s.semi_transparency = (tpage >> 5) & 3;
  s.texpage_colors = (tpage >> 7) & 3;
}

bool triangle_within_limit(const Polygon& p, int a, int b, int c) {
  const int xs[3] = {p.xs[a], p.xs[b], p.xs[c]}, ys[3] = {p.ys[a], p.ys[b], p.ys[c]};
  return within_size_limit(xs, ys, 3);
}

// One triangle of a polygon, with its own precision preparation.
void draw_triangle(const Polygon& p, int a, int b, int c) {
  // The arguments a, b and c select vertices of p, whose coordinates must already include the
  // drawing offset.
  const int xs[3] = {p.xs[a], p.xs[b], p.xs[c]}, ys[3] = {p.ys[a], p.ys[b], p.ys[c]};
  // Run per triangle because the halves of a quad use different vertices; the word indices tie
  // each corner to its place in the packet.
  prepare_precise_triangle(p.idx[a], p.idx[b], p.idx[c], xs, ys);
  if (p.textured) prepare_texture_triangle(p.idx[a], p.idx[b], p.idx[c]);
  if (p.textured && p.shaded) {
    // Shaded textured triangles carry colours and the raw bit as arguments, while the plain
    // textured call below relies on the modulation set by exec_polygon.
    gr_draw_shaded_textured_triangle(xs[0], ys[0], p.us[a], p.vs[a], p.colour[a], xs[1], ys[1], p.us[b], p.vs[b],
                                     p.colour[b], xs[2], ys[2], p.us[c], p.vs[c], p.colour[c], p.clut_x, p.clut_y,
                                     p.tpage, raw_bit(p.w0));
  } else if (p.textured) {
    gr_draw_textured_triangle(xs[0], ys[0], p.us[a], p.vs[a], xs[1], ys[1], p.us[b], p.vs[b], xs[2], ys[2], p.us[c],
                              p.vs[c], p.clut_x, p.clut_y, p.tpage);
  } else if (p.shaded) {
    gr_draw_gouraud_triangle(xs[0], ys[0], gpu_rgb24_to_15(p.colour[a]), xs[1], ys[1], gpu_rgb24_to_15(p.colour[b]),
                             xs[2], ys[2], gpu_rgb24_to_15(p.colour[c]));
  } else {
    gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], gpu_rgb24_to_15(p.colour[0]));
  }
}

// A flat quad covering the whole display from its top-left corner is one
// rectangle, without HUD shift or reject.
bool draw_fullscreen_quad(const Polygon& p) {
  const int* x = p.xs;
  const int* y = p.ys;
  // Vertices must run top-left, top-right, bottom-left, bottom-right; a mirrored or rotated quad
  // falls back to the normal path.
  if (!(y[0] == y[1] && x[2] == x[0] && x[3] == x[1] && y[3] == y[2] && x[1] > x[0] && y[2] > y[0])) return false;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  // A reported height of 0 is treated as 240 lines.
  const int display_h = info.height != 0 ? info.height : 240;
  if (!(x[0] <= 0 && y[0] <= 0 && x[1] >= ws_disp_w() && y[2] >= display_h)) return false;
  int rx = x[0], w = x[1] - x[0];
  const int h = y[2] - y[0];
  ws_expand_fullscreen_rect(&rx, y[0], &w, h);
  set_semi(p.w0);
  // The offset is added here because this path returns before vertex_pipeline. The coverage test
  // above used coordinates without it.
  gr_draw_flat_rect(rx + g_gpu.draw_offset_x, y[0] + g_gpu.draw_offset_y, w, h, gpu_rgb24_to_15(p.w0));
  return true;
}

// A semi-transparent axis-aligned flat quad is one rectangle.
bool draw_semi_quad_as_rect(const Polygon& p) {
  // Runs after vertex_pipeline, so the coordinates are final and the offset must not be added
  // again.
  if (!semi_bit(p.w0) || !ws_axis_aligned_quad(p.xs, p.ys)) return false;
  int x0, x1, y0, y1;
  min_max(p.xs, 4, &x0, &x1);
  min_max(p.ys, 4, &y0, &y1);
  if (x1 - x0 <= 0 || y1 - y0 <= 0) return false;
  gr_draw_flat_rect(x0, y0, x1 - x0, y1 - y0, gpu_rgb24_to_15(p.w0));
  return true;
}

// A textured quad laid out as an upright rectangle is a sprite: one texel per
// pixel when its texel rectangle has its size, else stretched (or mirrored).
bool draw_quad_as_sprite(const Polygon& p) {
  const int* x = p.xs;
  const int* u = p.us;
  const int* v = p.vs;
  // Rows are compared using the decoded y values but columns using the transformed x values. The
  // texel corners must line up the same way, or the quad is drawn as triangles.
  if (!(p.raw_ys[0] == p.raw_ys[1] && p.raw_ys[2] == p.raw_ys[3] && x[0] == x[2] && x[1] == x[3])) return false;
  if (!(v[0] == v[1] && v[2] == v[3] && u[0] == u[2] && u[1] == u[3])) return false;
  const int w = abs_int(x[1] - x[0]), h = abs_int(p.ys[2] - p.ys[0]);
  if (w == 0 || h == 0) return false;
  // Sorts the corners so the rectangle starts at its top-left and the texels follow. With x from
  // 132 to 100 and u from 32 to 0 both flips cancel: rx = 100, u 0 to 32, unscaled. If only u is
  // reversed, u_r - u_l is -32 against a width of 32, and the scaled call mirrors it.
  const bool left0 = x[0] < x[1], top0 = p.ys[0] < p.ys[2];
  const int rx = left0 ? x[0] : x[1], ry = top0 ? p.ys[0] : p.ys[2];
  const int u_l = left0 ? u[0] : u[1], u_r = left0 ? u[1] : u[0];
  const int v_t = top0 ? v[0] : v[2], v_b = top0 ? v[2] : v[0];
  if (u_r - u_l == w && v_b - v_t == h)
    gr_draw_textured_rect(rx, ry, w, h, u_l, v_t, p.clut_x, p.clut_y, p.tpage);
  else
    gr_draw_textured_rect_scaled(rx, ry, w, h, u_l, v_t, u_r, v_b, p.clut_x, p.clut_y, p.tpage);
  return true;
}

void exec_polygon(uint32_t op) {
  Polygon p;
  decode_polygon(op, &p);
  // Done before the size check, so even a polygon that is dropped changes the draw mode for later
  // primitives.
  if (p.textured) store_texture_page(p.tpage);

  // Each half of a quad is judged separately on its decoded vertices, before any widescreen
  // transform, so one half can be drawn while the other is dropped.
  const bool a_ok = triangle_within_limit(p, 0, 1, 2);
  const bool b_ok = p.quad && triangle_within_limit(p, 2, 1, 3);
  if (!a_ok && !b_ok) return;

  // Clears the semi-transparency and raw bits, so 0x2C stands for 2Ch-2Fh. The adjustments below
  // differ by kind and apply to quads only.
  const uint32_t kind = op & 0xFC;
  if (kind == 0x28) {
    if (draw_fullscreen_quad(p)) return;
    ws_nw_backdrop_stretch_quad(p.xs, p.ys);
  } else if (kind == 0x2C) {
    int anchor = 0;
    // Squashing towards the tagged anchor comes before the general transforms, which therefore see
    // the squashed x values.
    if (ws_tagged_anchor(&anchor))
      for (int k = 0; k < 4; ++k) p.xs[k] = ws_squash_x(p.xs[k], anchor);
    ws_auto_ui_transform_quad(p.xs, p.ys);
    ws_nw_backdrop_stretch_quad(p.xs, p.ys);
  } else if (kind == 0x38) {
    ws_nw_backdrop_stretch_quad(p.xs, p.ys);
  } else if (kind == 0x3C) {
    ws_auto_ui_transform_quad(p.xs, p.ys);
  }

  if (!vertex_pipeline(p.xs, p.ys, p.n)) return;

  // Captured after the pipeline, so the recorded positions include the shifts and the drawing
  // offset.
  if (kind == 0x38) {
    const int32_t xs[4] = {p.xs[0], p.xs[1], p.xs[2], p.xs[3]}, ys[4] = {p.ys[0], p.ys[1], p.ys[2], p.ys[3]};
    gpu_diag_capture_shaded_quad(xs, ys, p.colour);
  }
  if (p.textured && !p.shaded) set_modulation(p.w0);
  set_semi(p.w0);

  // Both halves must be within the limit, because a single rectangle would also cover a half that
  // should be dropped.
  if (kind == 0x28 && a_ok && b_ok && draw_semi_quad_as_rect(p)) return;
  if (kind == 0x2C && a_ok && b_ok && draw_quad_as_sprite(p)) return;
  if (a_ok) draw_triangle(p, 0, 1, 2);
  if (b_ok) draw_triangle(p, 2, 1, 3);
}

// ---- Lines ----

void exec_line(uint32_t op) {
  const uint32_t* w = g_gpu.gp0_cmd_buf;
  const bool shaded = (op & 0x10) != 0;
  // In a shaded line w[2] is the second colour, which moves the second vertex to w[3].
  const uint32_t p1 = shaded ? w[3] : w[2];
  int xs[2] = {vx(w[1]), vx(p1)}, ys[2] = {vy(w[1]), vy(p1)};
  if (abs_int(xs[1] - xs[0]) > 1023 || abs_int(ys[1] - ys[0]) > 511) return;
  if (!vertex_pipeline(xs, ys, 2)) return;
  set_semi(w[0]);
  if (shaded)
    gr_draw_shaded_line(xs[0], ys[0], gpu_rgb24_to_15(w[0]), xs[1], ys[1], gpu_rgb24_to_15(w[2]));
  else
    gr_draw_line(xs[0], ys[0], xs[1], ys[1], gpu_rgb24_to_15(w[0]));
}

// ---- Rectangles ----

struct Rect {
  // x and y hold guest coordinates until to_vram adds the drawing offset in place, so call it
  // once, after the widescreen steps and before rect_visible.
  uint32_t w0;
  int x, y;
  uint16_t c15;
  int u, v, clut_x, clut_y, tpage;
};

inline void to_vram(Rect* r) {
  r->x += g_gpu.draw_offset_x;
  r->y += g_gpu.draw_offset_y;
}

void draw_sprite(const Rect& r, int w, int h) {
  gr_draw_textured_rect(r.x, r.y, w, h, r.u, r.v, r.clut_x, r.clut_y, r.tpage);
}

void exec_variable_rect(Rect& r, bool textured) {
  const uint32_t* w = g_gpu.gp0_cmd_buf;
  if (!textured) {
    const uint32_t size = w[2];
    // Flat sizes are clamped while textured ones are masked: a width of 1024 becomes 1023 here,
    // but 0 in the textured branch, where nothing is drawn.
    int width = (int)(size & 0xFFFF);
    const int h = (int)(size >> 16) > 511 ? 511 : (int)(size >> 16);
    if (width > 1023) width = 1023;
    ws_expand_fullscreen_rect(&r.x, r.y, &width, h);
    if (ws_xnum != ws_xden && width > 0 && !gpu_ws_present_native_43()) {
      // The transform works on a copy of the width, which is adopted only when it reports a
      // change.
      int w2 = width;
      if (ws_auto_ui_transform_rect(&r.x, r.y, &w2, h)) width = w2;
    }
    r.x += ws_nw_hud_shift(r.x, width);
    if (h == 0 || width <= 0) return;
    to_vram(&r);
    if (!rect_visible(r.x, r.y, width, h)) return;
    set_semi(r.w0);
    gr_draw_flat_rect(r.x, r.y, width, h, r.c15);
    return;
  }
  const uint32_t size = w[3];
  const int width = (int)(size & 0x3FF), h = (int)((size >> 16) & 0x1FF);
  // 0 means no squash was applied. The first matching rule wins: tagged anchor, then the automatic
  // transform, then HUD sprites.
  int squashed = 0;
  if (ws_xnum != ws_xden && !gpu_ws_present_native_43() && width != 0) {
    int anchor = 0, sw = width;
    if (ws_tagged_anchor(&anchor)) {
      r.x = ws_squash_x(r.x, anchor);
      squashed = ws_squash_w(width);
    } else if (ws_auto_ui_transform_rect(&r.x, r.y, &sw, h)) {
      squashed = sw;
    } else if (ws_hud_sprt) {
      r.x = ws_squash_x(r.x, ws_hud_pivot(r.x, width));
      squashed = ws_squash_w(width);
    }
  }
  // Uses the original width even after a squash; the visibility test below uses the drawn width.
  r.x += ws_nw_hud_shift(r.x, width);
  const int drawn = squashed != 0 ? squashed : width;
  if (h == 0 || drawn < 1) return;
  to_vram(&r);
  if (!rect_visible(r.x, r.y, drawn, h)) return;
  set_modulation(r.w0);
  set_semi(r.w0);
  // A squashed sprite keeps its full texel range: 64 pixels narrowed to 48 still sample from u to
  // u + 64.
  if (squashed != 0 && squashed != width)
    gr_draw_textured_rect_scaled(r.x, r.y, squashed, h, r.u, r.v, r.u + width, r.v + h, r.clut_x, r.clut_y, r.tpage);
  else
    draw_sprite(r, width, h);
}

void exec_dot(Rect& r, bool textured) {
  // Only the change to x matters, since a dot's width stays 1. The textured case then skips both
  // the HUD shift and the reject.
  ws_sprt_fixed_transform(&r.x, r.y, 1);
  if (textured) {
    to_vram(&r);
    set_modulation(r.w0);
    set_semi(r.w0);
    draw_sprite(r, 1, 1);
    return;
  }
  r.x += ws_nw_hud_shift(r.x, 1);
  to_vram(&r);
  const Area a = draw_area();
  if (r.x < a.left || r.x > a.right || r.y < a.top || r.y > a.bottom) return;
  set_semi(r.w0);
  gr_draw_flat_rect(r.x, r.y, 1, 1, r.c15);
}

// 8 x 8 and 16 x 16 rectangles; a fixed-size transform may narrow them.
void exec_fixed_rect(Rect& r, bool textured, int size) {
  const int narrowed = ws_sprt_fixed_transform(&r.x, r.y, size);
  r.x += ws_nw_hud_shift(r.x, size);
  // A result of 0 or the original size means no narrowing, so the sprite is drawn unscaled.
  const bool keep = narrowed == 0 || narrowed == size;
  const int width = keep ? size : narrowed;
  // Flat 16 x 16 rectangles skip the width check and the reject.
  const bool checked = textured || size == 8;
  if (checked && width <= 0) return;
  to_vram(&r);
  if (checked && !rect_visible(r.x, r.y, width, size)) return;
  if (textured) set_modulation(r.w0);
  set_semi(r.w0);
  if (!textured)
    gr_draw_flat_rect(r.x, r.y, width, size, r.c15);
  else if (!keep)
    gr_draw_textured_rect_scaled(r.x, r.y, narrowed, size, r.u, r.v, r.u + size, r.v + size, r.clut_x, r.clut_y,
                                 r.tpage);
  else
    draw_sprite(r, size, size);
}

void exec_rect(uint32_t op) {
  const uint32_t* w = g_gpu.gp0_cmd_buf;
  const bool textured = (op & 0x04) != 0;
  Rect r;
  r.w0 = w[0];
  r.x = vx(w[1]);
  r.y = vy(w[1]);
  r.c15 = gpu_rgb24_to_15(w[0]);
  r.u = textured ? (int)(w[2] & 0xFF) : 0;
  r.v = textured ? (int)((w[2] >> 8) & 0xFF) : 0;
  r.clut_x = textured ? clut_x_of(w[2]) : 0;
  r.clut_y = textured ? clut_y_of(w[2]) : 0;
  // Rectangle packets carry no page of their own, so they use whatever the last draw-mode change
  // left.
  r.tpage = draw_mode_tpage();
  // Bits 3 and 4 give the size class: 0x64 yields 0 (size in the packet), 0x74 yields 2 (8 x 8)
  // and 0x7C yields 3 (16 x 16).
  switch ((op >> 3) & 3) {
    case 0:
      exec_variable_rect(r, textured);
      break;
    case 1:
      exec_dot(r, textured);
      break;
    case 2:
      exec_fixed_rect(r, textured, 8);
      break;
    default:
      exec_fixed_rect(r, textured, 16);
      break;
  }
}

}  // namespace

// All words of the packet must already be in gp0_cmd_buf, as the handlers index it by opcode
// without checking a count. Opcodes outside the three ranges draw nothing.
void gp0_exec_draw(uint32_t op) {
  if (op >= 0x20 && op <= 0x3F)
    exec_polygon(op);
  else if ((op >= 0x40 && op <= 0x47) || (op >= 0x50 && op <= 0x57))
    exec_line(op);
  else if (op >= 0x60 && op <= 0x7F)
    exec_rect(op);
  // Polylines (48h-4Fh, 58h-5Fh) are drawn word by word by the stream.
}
