/*
 * Provides a renderer table that logs calls as lines of text, and the fixture that gives each test
 * a fresh GPU. Most entries write their line and then call the software renderer with the same
 * arguments, so a test can check the order of calls and the pixels in VRAM. The draw offset and
 * the wide functions only leave their line. There is one shared log: installing the table empties
 * it, and so does the fixture's set-up, which also goes back to the default renderer.
 */
#include "gpu_test_util.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/gpu/sw_renderer.h"

namespace gpu_test {

// The log is created on first use and returned by reference, so a clear() by a test empties the
// same list that the recorders append to.
std::vector<std::string>& calls() {
  static std::vector<std::string> log;
  return log;
}

// The attribute lets the compiler check the arguments against the format string, which is
// parameter 1 with its values from parameter 2 on. GCC takes it in this position only on a
// declaration, hence the separate one.
static void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static void note(const char* fmt, ...) {
  // Longer text would be cut at 255 characters. The longest line, the shaded textured triangle,
  // stays below that: 29 for the name, 16 numbers of up to 12 with their space and 3 colours of up
  // to 9 make 248.
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  calls().emplace_back(buf);
}

namespace {

void r_init(uint16_t* v) {
  // The pointer is left out of the text, because an address differs from run to run and the lines
  // are compared as fixed strings.
  note("init");
  sw_renderer_init(v);
}
void r_set_scale(int s) {
  note("set_scale %d", s);
  sw_renderer_set_scale(s);
}
void r_set_texture_filter(int on) {
  note("set_texture_filter %d", on);
  sw_set_texture_filter(on);
}
void r_semi(int e, int m) {
  note("set_semi_transparency %d %d", e, m);
  sw_set_semi_transparency(e, m);
}
void r_mask(int s, int c) {
  note("set_mask_bits %d %d", s, c);
  sw_set_mask_bits(s, c);
}
void r_window(uint32_t w) {
  note("set_texture_window %05x", w);
  sw_set_texture_window(w);
}
void r_mod(int r, int g, int b, int raw) {
  note("set_color_modulation %d %d %d %d", r, g, b, raw);
  sw_set_color_modulation(r, g, b, raw);
}
void r_fill(int x, int y, int w, int h, uint16_t c) {
  // 16-bit colours are printed as at least four lower-case hex digits, so expected strings must be
  // written the same way.
  note("fill_rect %d %d %d %d %04x", x, y, w, h, c);
  sw_fill_rect(x, y, w, h, c);
}
void r_copy(int sx, int sy, int dx, int dy, int w, int h) {
  note("copy_rect %d %d %d %d %d %d", sx, sy, dx, dy, w, h);
  sw_copy_rect(sx, sy, dx, dy, w, h);
}
void r_precise(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Only the valid flag is logged. The coordinates still reach the software renderer, but a test
  // cannot see them in the log.
  note("set_precise_triangle %d", valid);
  sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}
void r_perspective(int valid, float q0, float q1, float q2) {
  note("set_perspective_triangle %d", valid);
  sw_set_perspective_triangle(valid, q0, q1, q2);
}
void r_flat_tri(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
  note("draw_flat_triangle %d %d %d %d %d %d %04x", x0, y0, x1, y1, x2, y2, c);
  sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
}
void r_gouraud_tri(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
  note("draw_gouraud_triangle %d %d %04x %d %d %04x %d %d %04x", x0, y0, c0, x1, y1, c1, x2, y2, c2);
  sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void r_tex_tri(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2, int cx,
               int cy, int tp) {
  note("draw_textured_triangle %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", x0, y0, u0, v0, x1, y1, u1, v1, x2, y2,
       u2, v2, cx, cy, tp);
  sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp);
}
void r_stex_tri(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1, int x2,
                int y2, int u2, int v2, uint32_t c2, int cx, int cy, int tp, int raw) {
  // Each vertex is logged as position, texture coordinates and colour. These colours are 32-bit
  // values shown with at least six digits, unlike the four of the flat and gouraud calls.
  note("draw_shaded_textured_triangle %d %d %d %d %06x %d %d %d %d %06x %d %d %d %d %06x %d %d %d %d", x0, y0, u0, v0,
       c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp, raw);
  sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp, raw);
}
void r_flat_rect(int x, int y, int w, int h, uint16_t c) {
  note("draw_flat_rect %d %d %d %d %04x", x, y, w, h, c);
  sw_draw_flat_rect(x, y, w, h, c);
}
void r_tex_rect(int x, int y, int w, int h, int u, int v, int cx, int cy, int tp) {
  note("draw_textured_rect %d %d %d %d %d %d %d %d %d", x, y, w, h, u, v, cx, cy, tp);
  sw_draw_textured_rect(x, y, w, h, u, v, cx, cy, tp);
}
void r_tex_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int cx, int cy, int tp) {
  note("draw_textured_rect_scaled %d %d %d %d %d %d %d %d %d %d %d", x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
  sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
}
void r_line(int x0, int y0, int x1, int y1, uint16_t c) {
  note("draw_line %d %d %d %d %04x", x0, y0, x1, y1, c);
  sw_draw_line(x0, y0, x1, y1, c);
}
void r_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  note("draw_shaded_line %d %d %04x %d %d %04x", x0, y0, c0, x1, y1, c1);
  sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
}
void r_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
  // The pixel data is not logged; what was uploaded has to be checked in VRAM.
  note("vram_transfer_in %d %d %d %d", x, y, w, h);
  sw_vram_transfer_in(x, y, w, h, src);
}
void r_area(int x1, int y1, int x2, int y2) {
  note("set_draw_area %d %d %d %d", x1, y1, x2, y2);
  sw_set_draw_area(x1, y1, x2, y2);
}
void r_offset(int x, int y) { note("set_draw_offset %d %d", x, y); }
void r_wide_configure(int w, int o) { note("wide_configure %d %d", w, o); }
// Nothing is forwarded and null is returned, so no wide surface becomes current through this
// table.
uint16_t* r_wide_set_target(int x) {
  note("wide_set_target %d", x);
  return nullptr;
}
void r_wide_disable() { note("wide_disable_target"); }
uint16_t* r_wide_clear(int x, int y, int h, uint16_t c) {
  note("wide_clear %d %d %d %04x", x, y, h, c);
  return nullptr;
}
uint16_t* r_wide_clear_margins(int x, int y, int h, uint16_t c, int sides) {
  note("wide_clear_margins %d %d %d %04x %d", x, y, h, c, sides);
  return nullptr;
}

RendererBackend make_recording_table() {
  // Starting from a copy of the software table keeps its functions in the slots that are not
  // replaced below, for example render_wide_display.
  RendererBackend t = SW_BACKEND;
  t.name = "recording";
  t.init = r_init;
  t.set_scale = r_set_scale;
  t.set_texture_filter = r_set_texture_filter;
  t.set_semi_transparency = r_semi;
  t.set_mask_bits = r_mask;
  t.set_texture_window = r_window;
  t.set_color_modulation = r_mod;
  t.set_precise_triangle = r_precise;
  t.set_perspective_triangle = r_perspective;
  t.fill_rect = r_fill;
  t.copy_rect = r_copy;
  t.draw_flat_triangle = r_flat_tri;
  t.draw_gouraud_triangle = r_gouraud_tri;
  t.draw_textured_triangle = r_tex_tri;
  t.draw_shaded_textured_triangle = r_stex_tri;
  t.draw_flat_rect = r_flat_rect;
  t.draw_textured_rect = r_tex_rect;
  t.draw_textured_rect_scaled = r_tex_rect_scaled;
  t.draw_line = r_line;
  t.draw_shaded_line = r_shaded_line;
  t.vram_transfer_in = r_transfer_in;
  t.set_draw_area = r_area;
  t.set_draw_offset = r_offset;
  t.wide_configure = r_wide_configure;
  t.wide_set_target = r_wide_set_target;
  t.wide_disable_target = r_wide_disable;
  t.wide_clear = r_wide_clear;
  t.wide_clear_margins = r_wide_clear_margins;
  return t;
}

}  // namespace

void use_recording_renderer() {
  // Static, so the address passed on stays valid after this function returns.
  static const RendererBackend table = make_recording_table();
  gr_set_backend_table_for_tests(&table);
  // Emptied after the switch, so a test sees only calls that follow it.
  calls().clear();
}

// Returns copies, which survive a later clear of the log. "draw_textured_rect" also matches the
// lines of the scaled variant; a space at the end of the prefix keeps them apart.
std::vector<std::string> calls_of(const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& c : calls())
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

// The default table comes first, so that gpu_init does not run against one left by an earlier
// test. The texture filter is set by hand because a GPU reset keeps it. The log is emptied last,
// once the reset is done.
void GpuTest::SetUp() {
  gr_set_backend_table_for_tests(nullptr);
  sw_set_texture_filter(0);
  gpu_init();
  calls().clear();
}

// Takes out a table the test may have installed, so tests without this fixture do not inherit it.
void GpuTest::TearDown() { gr_set_backend_table_for_tests(nullptr); }

}  // namespace gpu_test
