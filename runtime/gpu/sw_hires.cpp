// Internal scale and native-wide surfaces of the software renderer: the
// hi-res copy every draw also rasterizes into, the per-display-buffer wide
// surfaces, their clears, and the mapping of positions into a surface.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/gpu/sw_raster.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_nw_draw.h"

static void free_wide_surfaces() {
  for (int i = 0; i < SW_WIDE_SURFACES; ++i) {
    std::free(g_wide_surf[i]);
    g_wide_surf[i] = nullptr;
    g_wide_base[i] = -1;
  }
  g_wide_cur = nullptr;
}

// The copy starts black: the front end sets the scale before the game draws,
// and a whole-VRAM transfer rebuilds it.
extern "C" void sw_renderer_set_scale(int scale) {
  const int s = scale < 2 ? 1 : std::min(scale, 4);
  std::free(g_hr);
  g_hr = nullptr;
  free_wide_surfaces();
  g_scale = s;
  g_hr_w = 1024;
  g_hr_h = 512;
  if (s < 2) return;
  g_hr = static_cast<uint16_t*>(std::calloc((size_t)1024 * s * 512 * s, sizeof(uint16_t)));
  if (!g_hr) {
    g_scale = 1;
    return;
  }
  g_hr_w = 1024 * s;
  g_hr_h = 512 * s;
}

extern "C" int sw_renderer_scale(void) { return g_scale; }

int sw_wide_scale(void) { return g_hr ? g_scale : 1; }

extern "C" int sw_wide_width(void) { return g_wide_w; }

// Surfaces are created on first use and never evicted: a fifth display buffer
// simply gets none.
static uint16_t* wide_surf_for(int target_x) {
  if (g_wide_w <= 0) return nullptr;
  for (int i = 0; i < SW_WIDE_SURFACES; ++i)
    if (g_wide_base[i] == target_x) return g_wide_surf[i];
  for (int i = 0; i < SW_WIDE_SURFACES; ++i) {
    if (g_wide_base[i] != -1) continue;
    const int s = sw_wide_scale();
    uint16_t* surf = static_cast<uint16_t*>(std::calloc((size_t)g_wide_w * s * 512 * s, sizeof(uint16_t)));
    if (!surf) return nullptr;
    g_wide_surf[i] = surf;
    g_wide_base[i] = target_x;
    return surf;
  }
  return nullptr;
}

extern "C" void sw_wide_configure(int wide_w, int side_offset) {
  if (wide_w <= 0) {
    free_wide_surfaces();
    g_wide_w = 0;
    g_wide_off = 0;
    return;
  }
  if (wide_w != g_wide_w) free_wide_surfaces();
  g_wide_w = wide_w;
  g_wide_off = side_offset;
}

extern "C" uint16_t* sw_wide_set_target(int target_x) {
  g_wide_cur = wide_surf_for(target_x);
  g_wide_cur_base = target_x;
  return g_wide_cur;
}

extern "C" void sw_wide_disable_target(void) { g_wide_cur = nullptr; }

// Fills columns [c0, c1) of the surface rows that VRAM rows y .. y + h - 1 cover.
static void fill_surface_rows(uint16_t* surf, int y, int h, int c0, int c1, uint16_t colour) {
  const int s = sw_wide_scale();
  const int width = g_wide_w * s;
  const int r0 = std::max(0, s * y);
  const int r1 = std::min(s * (y + h), 512 * s);
  for (int r = r0; r < r1; ++r) std::fill(surf + (intptr_t)r * width + c0, surf + (intptr_t)r * width + c1, colour);
}

extern "C" uint16_t* sw_wide_clear(int target_x, int y, int h, uint16_t colour) {
  uint16_t* surf = wide_surf_for(target_x);
  if (!surf) return nullptr;
  fill_surface_rows(surf, y, h, 0, g_wide_w * sw_wide_scale(), colour);
  return surf;
}

extern "C" uint16_t* sw_wide_clear_margins(int target_x, int y, int h, uint16_t colour, int sides) {
  uint16_t* surf = wide_surf_for(target_x);
  if (!surf) return nullptr;
  const int s = sw_wide_scale();
  const int W = g_wide_w * s, M = g_wide_off * s;
  if (M > 0 && 2 * M < W) {
    if (sides & 1) fill_surface_rows(surf, y, h, 0, M, colour);
    if (sides & 2) fill_surface_rows(surf, y, h, W - M, W, colour);
  }
  return surf;
}

int sw_wide_stretch_applies(void) {
  return g_ws_bd_stretch_on && g_wide_w > 0 && psx_ws_prim_in_backdrop() != 0 && sw_wide_picture_w() > 0;
}

// Backdrops are spread about the picture's centre, by the configured factor
// or so far that the 4:3 picture fills the whole surface.
int sw_wide_stretch_x(int x) {
  const int R = sw_wide_picture_w();
  const float f = g_ws_bd_stretch_pct > 0 ? (float)g_ws_bd_stretch_pct / 100.0f : (float)g_wide_w / (float)R;
  const float S = (float)g_wide_cur_base + (float)R * 0.5f;
  return (int)std::round(((float)x - S) * f + S);
}
