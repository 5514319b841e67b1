/*
 * Holds the drawing state of the software rasterizer in globals and turns it into the targets that
 * rows are drawn on. The setters reduce their arguments to the range the rasterizer works with,
 * and the sw_target functions copy the current clip into a RasterTarget, scaled to the chosen
 * surface. A filled target is a snapshot, so it must be filled again after the draw area, the
 * scale or a surface changes. The high-resolution and wide targets return 0 and leave the target
 * untouched when their surface is not in use.
 */
#include "runtime/gpu/sw_renderer.h"

uint16_t* g_vram = nullptr;
int32_t g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = 1023, g_clip_y2 = 511;
int32_t g_semi_trans_enabled = 0, g_semi_trans_mode = 0;
int32_t g_mask_set_bit = 0, g_mask_check_bit = 0;
uint8_t g_tw_mask_x = 0, g_tw_mask_y = 0, g_tw_off_x = 0, g_tw_off_y = 0;
uint8_t g_mod_r = 16, g_mod_g = 16, g_mod_b = 16;
int32_t g_raw_texture = 0;
int32_t g_texture_filter = 0;

int32_t g_scale = 1;
uint16_t* g_hr = nullptr;
int32_t g_hr_w = 1024, g_hr_h = 512;

int32_t g_wide_w = 0;
int32_t g_wide_off = 0;
uint16_t* g_wide_surf[SW_WIDE_SURFACES] = {};
int32_t g_wide_base[SW_WIDE_SURFACES] = {-1, -1, -1, -1};
uint16_t* g_wide_cur = nullptr;
int32_t g_wide_cur_base = 0;

// A GPU reset restores the drawing state; the texture filter is the user's
// setting, not drawing state, so a guest reset must not turn it off.
extern "C" void sw_renderer_init(uint16_t* vram) {
  g_vram = vram;
  g_clip_x1 = 0;
  g_clip_y1 = 0;
  g_clip_x2 = 1023;
  g_clip_y2 = 511;
  g_semi_trans_enabled = 0;
  g_semi_trans_mode = 0;
  g_mask_set_bit = 0;
  g_mask_check_bit = 0;
  g_tw_mask_x = g_tw_mask_y = g_tw_off_x = g_tw_off_y = 0;
  g_mod_r = g_mod_g = g_mod_b = 16;
  g_raw_texture = 0;
}

extern "C" void sw_set_texture_filter(int on) { g_texture_filter = on != 0; }
extern "C" int sw_texture_filter(void) { return g_texture_filter; }

extern "C" void sw_set_semi_transparency(int enabled, int mode) {
  g_semi_trans_enabled = enabled;
  g_semi_trans_mode = mode & 3;
}

extern "C" void sw_set_mask_bits(int set_mask, int check_mask) {
  g_mask_set_bit = set_mask;
  g_mask_check_bit = check_mask;
}

extern "C" void sw_set_texture_window(uint32_t window) {
  // Four fields of 5 bits each, in units of 8 texels: sw_texture_setup multiplies them by 8.
  g_tw_mask_x = (uint8_t)(window & 31);
  g_tw_mask_y = (uint8_t)((window >> 5) & 31);
  g_tw_off_x = (uint8_t)((window >> 10) & 31);
  g_tw_off_y = (uint8_t)((window >> 15) & 31);
}

extern "C" void sw_set_color_modulation(int r, int g, int b, int raw) {
  // Eight bits become five, so 128 gives 16, the factor that leaves a texel unchanged.
  g_mod_r = (uint8_t)((r & 0xFF) >> 3);
  g_mod_g = (uint8_t)((g & 0xFF) >> 3);
  g_mod_b = (uint8_t)((b & 0xFF) >> 3);
  g_raw_texture = raw;
}

static int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

extern "C" void sw_set_draw_area(int x1, int y1, int x2, int y2) {
  // Each corner is clamped on its own and both ends are inclusive; a reversed area is not
  // reordered.
  g_clip_x1 = clamp(x1, 0, 1023);
  g_clip_y1 = clamp(y1, 0, 511);
  g_clip_x2 = clamp(x2, 0, 1023);
  g_clip_y2 = clamp(y2, 0, 511);
}

extern "C" void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
  if (x1) *x1 = g_clip_x1;
  if (y1) *y1 = g_clip_y1;
  if (x2) *x2 = g_clip_x2;
  if (y2) *y2 = g_clip_y2;
}

// Callers pass coordinates with the offset already applied.
extern "C" void sw_set_draw_offset(int, int) {}

void sw_target_vram(RasterTarget* t) {
  t->pixels = g_vram;
  t->width = 1024;
  t->height = 512;
  t->scale = 1;
  t->clip_x1 = g_clip_x1;
  t->clip_y1 = g_clip_y1;
  t->clip_x2 = g_clip_x2;
  t->clip_y2 = g_clip_y2;
}

int sw_target_hires(RasterTarget* t) {
  if (!g_hr || g_scale < 2) return 0;
  const int s = g_scale;
  t->pixels = g_hr;
  t->width = g_hr_w;
  t->height = g_hr_h;
  t->scale = s;
  t->clip_x1 = s * g_clip_x1;
  t->clip_y1 = s * g_clip_y1;
  // The last clipped column covers s columns here: at scale 2, column 1023 ends at 2047.
  t->clip_x2 = s * g_clip_x2 + s - 1;
  t->clip_y2 = s * g_clip_y2 + s - 1;
  return 1;
}

int sw_target_wide(RasterTarget* t) {
  if (!g_wide_cur || g_wide_w <= 0) return 0;
  // Without a high-resolution surface the wide one is drawn at scale 1, whatever g_scale holds.
  const int s = g_hr ? g_scale : 1;
  t->pixels = g_wide_cur;
  t->width = g_wide_w * s;
  t->height = 512 * s;
  t->scale = s;
  // The horizontal clip is the whole surface; only the rows follow the draw area.
  t->clip_x1 = 0;
  t->clip_y1 = s * g_clip_y1;
  t->clip_x2 = g_wide_w * s - 1;
  t->clip_y2 = s * g_clip_y2 + s - 1;
  return 1;
}
