/*
 * Routes each gr_* call through one pointer to the active backend table, so callers never name a
 * renderer. gr_set_backend moves that pointer to a Vulkan, OpenGL or software table and falls back
 * to software when the wanted one can't be had. Required slots are called directly, while the
 * optional ones are tested first and give a no-op, null or 0 when empty. Apart from the pointer
 * and the kind reported by gr_backend no state is kept here: scale, blending, mask and draw area
 * live behind the table, so a switch does not carry them over.
 */
#include "runtime/gpu/renderer.h"

#include <cstddef>
#include <cstdio>

#include "platform/psx_log.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/vk_renderer.h"

// The slot order is an interface: the name, then operations 1 to 38.
static_assert(offsetof(RendererBackend, init) == 1 * sizeof(void*), "slot 1");
// Pins at several places catch an operation inserted or removed before them, which would shift the
// later slots. With 8-byte pointers this one must sit at byte 96.
static_assert(offsetof(RendererBackend, fill_rect) == 12 * sizeof(void*), "slot 12");
static_assert(offsetof(RendererBackend, render_display) == 23 * sizeof(void*), "slot 23");
static_assert(offsetof(RendererBackend, set_draw_area) == 29 * sizeof(void*), "slot 29");
static_assert(offsetof(RendererBackend, wide_dump_full) == 38 * sizeof(void*), "slot 38");
// The name plus 38 operations makes 39 pointers; this catches an operation added after the last
// pinned slot, which the offsets alone would miss.
static_assert(sizeof(RendererBackend) == 39 * sizeof(void*), "38 operations");

// The software table is active before any choice, so every forwarder works
// from the first GPU reset on.
static const RendererBackend* g_b = &SW_BACKEND;
// Kept beside g_b because a table carries no kind of its own; gr_set_backend must update both
// together.
static int g_effective = GR_BACKEND_SOFTWARE;

// Only swaps the pointer and the kind. It calls no operation of the new table, so gr_init and the
// drawing state have to be sent again by whoever switches. Values other than the Vulkan and OpenGL
// kinds select software without a log line.
extern "C" void gr_set_backend(int kind) {
  // Stays null when the chosen getter has no table to offer, which leads to the fallback below.
  const RendererBackend* table = nullptr;
  const char* label = nullptr;
  if (kind == GR_BACKEND_VULKAN) {
    table = vk_backend_get();
    label = "vulkan";
  } else if (kind == GR_BACKEND_OPENGL) {
    table = gl_backend_get();
    label = "opengl";
  } else {
    g_b = &SW_BACKEND;
    g_effective = GR_BACKEND_SOFTWARE;
    return;
  }
  // Both names are printed: the label is the kind that was asked for, and table->name is what the
  // backend calls itself.
  if (table) {
    g_b = table;
    g_effective = kind;
    std::printf(PSX_LOG_PREFIX "renderer = %s (%s)\n", label, table->name);
  } else {
    g_b = &SW_BACKEND;
    // Records software rather than the request, so after a failed Vulkan request gr_backend
    // returns 0, not 2.
    g_effective = GR_BACKEND_SOFTWARE;
    std::printf(PSX_LOG_PREFIX "renderer = %s requested but unavailable \u2014 falling back to software\n", label);
  }
}

extern "C" int gr_backend(void) { return g_effective; }

// Leaves g_effective alone, so gr_backend goes on reporting the kind from the last gr_set_backend,
// whatever table is installed here.
extern "C" void gr_set_backend_table_for_tests(const RendererBackend* table) {
  g_b = table ? table : &SW_BACKEND;
}

// Looks at slot 37 alone. The other wide operations are tested one by one in their forwarders, so
// 1 here does not promise that they are filled.
extern "C" int gr_wide_supported(void) { return g_b->render_wide_display != nullptr; }

// This and the other forwarders without a test call their slot unchecked; a table that leaves such
// a slot null crashes on the first call.
extern "C" void gr_init(uint16_t* vram) { g_b->init(vram); }
extern "C" void gr_set_scale(int scale) { g_b->set_scale(scale); }
extern "C" int gr_scale(void) { return g_b->scale(); }
extern "C" void gr_set_texture_filter(int on) { g_b->set_texture_filter(on); }
extern "C" int gr_texture_filter(void) { return g_b->texture_filter(); }
extern "C" void gr_set_semi_transparency(int enabled, int mode) { g_b->set_semi_transparency(enabled, mode); }
extern "C" void gr_set_mask_bits(int set_mask, int check_mask) { g_b->set_mask_bits(set_mask, check_mask); }
extern "C" void gr_set_texture_window(uint32_t window) { g_b->set_texture_window(window); }
extern "C" void gr_set_color_modulation(int r, int g, int b, int raw) { g_b->set_color_modulation(r, g, b, raw); }

// Without slot 10 the call is dropped and the caller gets no sign of it, so drawing must not
// depend on these coordinates being taken up.
extern "C" void gr_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                        int32_t y2) {
  if (g_b->set_precise_triangle) g_b->set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

// Slot 11 is tested separately from slot 10: a table may accept either kind of triangle data
// without the other.
extern "C" void gr_set_perspective_triangle(int valid, float q0, float q1, float q2) {
  if (g_b->set_perspective_triangle) g_b->set_perspective_triangle(valid, q0, q1, q2);
}

extern "C" void gr_fill_rect(int x, int y, int w, int h, uint16_t colour) { g_b->fill_rect(x, y, w, h, colour); }

extern "C" void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
  g_b->copy_rect(src_x, src_y, dst_x, dst_y, w, h);
}

extern "C" void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
  g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
}

extern "C" void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                         uint16_t c2) {
  g_b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}

extern "C" void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                          int y2, int u2, int v2, int clut_x, int clut_y, int tpage) {
  g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, tpage);
}

extern "C" void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                                 int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                                 int clut_x, int clut_y, int tpage, int raw) {
  g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                     tpage, raw);
}

extern "C" void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
  g_b->draw_flat_rect(x, y, w, h, colour);
}

extern "C" void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int tpage) {
  g_b->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, tpage);
}

extern "C" void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                             int clut_y, int tpage) {
  g_b->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, tpage);
}

extern "C" void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
  g_b->draw_line(x0, y0, x1, y1, colour);
}

extern "C" void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  g_b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
}

// The result is the backend's own and is passed on unchanged, as in the hires form below.
extern "C" int gr_render_display(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h) {
  return g_b->render_display(dst, pitch_bytes, x, y, w, h);
}

extern "C" int gr_render_display_hires(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h) {
  return g_b->render_display_hires(dst, pitch_bytes, x, y, w, h);
}

extern "C" void gr_vram_write(int x, int y, uint16_t value) { g_b->vram_write(x, y, value); }
extern "C" uint16_t gr_vram_read(int x, int y) { return g_b->vram_read(x, y); }

extern "C" void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
  g_b->vram_transfer_in(x, y, w, h, src);
}

extern "C" void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
  g_b->vram_transfer_out(x, y, w, h, dst);
}

extern "C" void gr_set_draw_area(int x1, int y1, int x2, int y2) { g_b->set_draw_area(x1, y1, x2, y2); }
extern "C" void gr_get_draw_area(int* x1, int* y1, int* x2, int* y2) { g_b->get_draw_area(x1, y1, x2, y2); }
extern "C" void gr_set_draw_offset(int x, int y) { g_b->set_draw_offset(x, y); }

// Dropped when slot 32 is empty, so wide code can run unconditionally on a table without wide
// surfaces.
extern "C" void gr_wide_configure(int wide_w, int side_offset) {
  if (g_b->wide_configure) g_b->wide_configure(wide_w, side_offset);
}

// Null is the answer when slot 33 is empty, so the result must be tested before it is used as a
// surface.
extern "C" uint16_t* gr_wide_set_target(int target_x) {
  return g_b->wide_set_target ? g_b->wide_set_target(target_x) : nullptr;
}

extern "C" void gr_wide_disable_target(void) {
  if (g_b->wide_disable_target) g_b->wide_disable_target();
}

extern "C" uint16_t* gr_wide_clear(int target_x, int y, int h, uint16_t colour) {
  return g_b->wide_clear ? g_b->wide_clear(target_x, y, h, colour) : nullptr;
}

extern "C" uint16_t* gr_wide_clear_margins(int target_x, int y, int h, uint16_t colour, int sides) {
  return g_b->wide_clear_margins ? g_b->wide_clear_margins(target_x, y, h, colour, sides) : nullptr;
}

// An empty slot gives 0 and leaves dst unwritten; the caller must not show the buffer in that
// case.
extern "C" int gr_render_wide_display(uint32_t* dst, int pitch_bytes, int target_x, int y, int h) {
  return g_b->render_wide_display ? g_b->render_wide_display(dst, pitch_bytes, target_x, y, h) : 0;
}

// With slot 38 empty, out_w and out_h are not written either, so they hold a size only if the
// backend was really called.
extern "C" int gr_wide_dump_full(uint32_t* dst, int capacity, int* out_w, int* out_h, int target_x) {
  return g_b->wide_dump_full ? g_b->wide_dump_full(dst, capacity, out_w, out_h, target_x) : 0;
}
