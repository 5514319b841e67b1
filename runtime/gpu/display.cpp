// Display conversion of the software renderer: VRAM, the hi-res copy or a
// native-wide surface into 0xFFRRGGBB host pixels by plain bit expansion.
#include <cstdint>

#include "runtime/gpu/sw_renderer.h"

// Red sits in the low five bits of the source but in bits 16-23 of the result: 0x001F gives
// 0xFFFF0000. Bit 15 is ignored and alpha is always 255.
static inline uint32_t expand555(uint16_t p) {
  uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
  r = (r << 3) | (r >> 2);
  g = (g << 3) | (g >> 2);
  b = (b << 3) | (b >> 2);
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// The pitch counts bytes, not pixels, so the step is made on a byte pointer.
static inline uint32_t* host_row(uint32_t* dst, int pitch_bytes, int i) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + (intptr_t)pitch_bytes * i);
}

// Converts w words from column x of a row of `width` words, wrapping.
static void convert_row(uint32_t* out, const uint16_t* row, int width, int x, int w) {
  // A span inside the row needs no wrap test per pixel.
  if (x >= 0 && x + w <= width) {
    row += x;
    for (int j = 0; j < w; ++j) out[j] = expand555(row[j]);
    return;
  }
  for (int j = 0; j < w; ++j) {
    // The remainder takes the sign of the dividend, so column -1 of 1,024 gives -1 and is moved to
    // 1,023.
    int c = (x + j) % width;
    if (c < 0) c += width;
    out[j] = expand555(row[c]);
  }
}

extern "C" int sw_render_display(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0 || !dst || !g_vram) return 0;
  const int x0 = x & 1023;
  // Rows wrap at 512 through the mask, negative ones too; columns past 1,023 wrap in convert_row.
  for (int i = 0; i < h; ++i) convert_row(host_row(dst, pitch_bytes, i), g_vram + ((y + i) & 511) * 1024, 1024, x0, w);
  return w * h;
}

extern "C" int sw_render_display_hires(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h) {
  // Without a hi-res copy the picture comes out at native size, and the result is w * h instead of
  // the scaled count.
  if (!g_hr || g_scale < 2) return sw_render_display(dst, pitch_bytes, x, y, w, h);
  const int s = g_scale;
  const int ws = w * s, hs = h * s;
  if (ws <= 0 || hs <= 0 || !dst) return 0;
  // Adding the width before the second remainder brings negative origins into range.
  const int x0 = ((x * s) % g_hr_w + g_hr_w) % g_hr_w;
  const int y0 = ((y * s) % g_hr_h + g_hr_h) % g_hr_h;
  for (int i = 0; i < hs; ++i) {
    const int row = (y0 + i) % g_hr_h;
    convert_row(host_row(dst, pitch_bytes, i), g_hr + (intptr_t)row * g_hr_w, g_hr_w, x0, ws);
  }
  return ws * hs;
}

// The surface of a display buffer, without creating one.
static uint16_t* find_wide_surface(int target_x) {
  // A matching base is not enough: the slot must also hold a surface.
  for (int i = 0; i < SW_WIDE_SURFACES; ++i)
    if (g_wide_base[i] == target_x && g_wide_surf[i]) return g_wide_surf[i];
  return nullptr;
}

static inline int wide_scale() { return (g_hr && g_scale >= 2) ? g_scale : 1; }

extern "C" int sw_render_wide_display(uint32_t* dst, int pitch_bytes, int target_x, int y, int h) {
  if (g_wide_w <= 0 || !dst) return 0;
  uint16_t* surf = find_wide_surface(target_x);
  if (!surf) return 0;
  const int s = wide_scale();
  const int W = g_wide_w * s, H = 512 * s;
  const int rows = h * s;
  if (rows <= 0) return 0;
  for (int i = 0; i < rows; ++i) {
    int row = s * y + i;
    // Rows outside the surface repeat its first or last row; they do not wrap as VRAM rows do.
    row = row < 0 ? 0 : (row > H - 1 ? H - 1 : row);
    convert_row(host_row(dst, pitch_bytes, i), surf + (intptr_t)row * W, W, 0, W);
  }
  return W * rows;
}

extern "C" int sw_wide_dump_full(uint32_t* dst, int capacity, int* out_w, int* out_h, int target_x) {
  if (g_wide_w <= 0 || !dst) return 0;
  uint16_t* surf = find_wide_surface(target_x);
  if (!surf) return 0;
  const int s = wide_scale();
  const int W = g_wide_w * s, H = 512 * s;
  // Capacity counts pixels. When it is too small nothing is written, the two sizes included.
  if ((int64_t)capacity < (int64_t)W * H) return 0;
  for (int i = 0; i < H; ++i) convert_row(dst + (intptr_t)i * W, surf + (intptr_t)i * W, W, 0, W);
  if (out_w) *out_w = W;
  if (out_h) *out_h = H;
  return W * H;
}
