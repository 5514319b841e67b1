// Pixel moves that do not rasterize: fills, copies, single words and block
// transfers. Each one writes VRAM and, when it exists, the hi-res copy (every
// VRAM pixel there is an s x s block). Native-wide surfaces are not touched:
// they only receive drawn primitives and their own clears.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/sw_renderer.h"

static inline bool hires_on() { return g_hr != nullptr && g_scale >= 2; }

// Fills n words of a row of `width` words from column x0, wrapping at the end.
static void fill_row_wrapped(uint16_t* row, int width, int x0, int n, uint16_t colour) {
  while (n > 0) {
    const int k = std::min(n, width - x0);
    std::fill_n(row + x0, k, colour);
    n -= k;
    x0 = 0;
  }
}

// Writes the s x s hi-res block of VRAM pixel (x, y), both already wrapped.
static inline void hr_put_block(int x, int y, uint16_t value) {
  const int s = g_scale;
  uint16_t* p = g_hr + (intptr_t)(y * s) * g_hr_w + x * s;
  for (int j = 0; j < s; ++j, p += g_hr_w) std::fill_n(p, s, value);
}

extern "C" void sw_fill_rect(int x, int y, int w, int h, uint16_t colour) {
  if (w <= 0 || h <= 0 || !g_vram) return;
  const int x0 = x & 1023, y0 = y & 511;
  for (int i = 0; i < h; ++i) fill_row_wrapped(g_vram + ((y0 + i) & 511) * 1024, 1024, x0, w, colour);
  gpu_vram_dirty_mark_rows(y0, h);
  if (!hires_on()) return;
  const int s = g_scale;
  for (int i = 0; i < h * s; ++i) {
    const int row = (y0 * s + i) % g_hr_h;
    fill_row_wrapped(g_hr + (intptr_t)row * g_hr_w, g_hr_w, x0 * s, w * s, colour);
  }
}

extern "C" void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
  if (w <= 0 || h <= 0 || !g_vram) return;
  w = std::min(w, 1024);
  h = std::min(h, 512);
  const uint16_t set = g_mask_set_bit ? 0x8000 : 0;
  const bool check = g_mask_check_bit != 0;

  // The s x s blocks of one source row segment; when it cannot be allocated
  // the hi-res copy is left alone for this rectangle.
  const int s = hires_on() ? g_scale : 0;
  const int blk_stride = w * s; // words per block row
  uint16_t* blk = s ? static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * (size_t)s * s * w)) : nullptr;

  uint16_t rowbuf[1024];
  for (int f = 0; f < h; ++f) {
    const int srow = (src_y + f) & 511, drow = (dst_y + f) & 511;
    const uint16_t* src = g_vram + srow * 1024;
    for (int i = 0; i < w; ++i) rowbuf[i] = src[(src_x + i) & 1023];
    if (blk) {
      for (int j = 0; j < s; ++j) {
        const uint16_t* hr = g_hr + (intptr_t)(srow * s + j) * g_hr_w;
        uint16_t* out = blk + j * blk_stride;
        for (int i = 0; i < w; ++i) std::memcpy(out + i * s, hr + ((src_x + i) & 1023) * s, sizeof(uint16_t) * s);
      }
    }

    uint16_t* dst = g_vram + drow * 1024;
    const int dx0 = dst_x & 1023;
    if (!check && !blk && dx0 + w <= 1024) {
      uint16_t* d = dst + dx0;
      for (int i = 0; i < w; ++i) d[i] = rowbuf[i] | set;
    } else {
      for (int i = 0; i < w; ++i) {
        const int col = (dst_x + i) & 1023;
        if (check && (dst[col] & 0x8000)) continue;
        dst[col] = rowbuf[i] | set;
        if (!blk) continue;
        for (int j = 0; j < s; ++j) {
          uint16_t* hr = g_hr + (intptr_t)(drow * s + j) * g_hr_w + col * s;
          const uint16_t* b = blk + j * blk_stride + i * s;
          for (int l = 0; l < s; ++l) hr[l] = b[l] | set;
        }
      }
    }
    gpu_vram_dirty_mark_row(drow);
  }
  std::free(blk);
}

extern "C" void sw_vram_write(int x, int y, uint16_t value) {
  if (!g_vram) return;
  x &= 1023;
  y &= 511;
  g_vram[y * 1024 + x] = value;
  gpu_vram_dirty_mark_row(y);
  if (hires_on()) hr_put_block(x, y, value);
}

extern "C" uint16_t sw_vram_read(int x, int y) {
  if (!g_vram) return 0;
  return g_vram[(y & 511) * 1024 + (x & 1023)];
}

// Rebuilds the whole hi-res copy from VRAM: one expanded row, repeated s times.
static void hr_rebuild_all() {
  const int s = g_scale;
  uint16_t expanded[4096];
  for (int y = 0; y < 512; ++y) {
    const uint16_t* src = g_vram + y * 1024;
    for (int x = 0; x < 1024; ++x) std::fill_n(expanded + x * s, s, src[x]);
    for (int j = 0; j < s; ++j)
      std::memcpy(g_hr + (intptr_t)(y * s + j) * g_hr_w, expanded, sizeof(uint16_t) * 1024 * s);
  }
}

extern "C" void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
  if (w <= 0 || h <= 0 || !src || !g_vram) return;
  if (x == 0 && y == 0 && w == 1024 && h == 512) {
    std::memcpy(g_vram, src, 1024 * 512 * sizeof(uint16_t));
    gpu_vram_dirty_mark_rows(0, 512);
    if (hires_on()) hr_rebuild_all();
    return;
  }
  const bool hires = hires_on();
  const int x0 = x & 1023, y0 = y & 511;
  if (!hires && x0 + w <= 1024 && y0 + h <= 512) {
    for (int j = 0; j < h; ++j) {
      std::memcpy(g_vram + (y0 + j) * 1024 + x0, src + (intptr_t)j * w, sizeof(uint16_t) * w);
      gpu_vram_dirty_mark_row(y0 + j);
    }
    return;
  }
  for (int j = 0; j < h; ++j) {
    const int row = (y + j) & 511;
    const uint16_t* s = src + (intptr_t)j * w;
    uint16_t* dst = g_vram + row * 1024;
    for (int k = 0; k < w; ++k) {
      const int col = (x + k) & 1023;
      dst[col] = s[k];
      if (hires) hr_put_block(col, row, s[k]);
    }
    gpu_vram_dirty_mark_row(row);
  }
}

extern "C" void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
  if (w <= 0 || h <= 0 || !dst || !g_vram) return;
  if (x == 0 && y == 0 && w == 1024 && h == 512) {
    std::memcpy(dst, g_vram, 1024 * 512 * sizeof(uint16_t));
    return;
  }
  if (x >= 0 && y >= 0 && x + w <= 1024 && y + h <= 512) {
    for (int j = 0; j < h; ++j)
      std::memcpy(dst + (intptr_t)j * w, g_vram + (y + j) * 1024 + x, sizeof(uint16_t) * w);
    return;
  }
  for (int j = 0; j < h; ++j) {
    const uint16_t* row = g_vram + ((y + j) & 511) * 1024;
    uint16_t* out = dst + (intptr_t)j * w;
    for (int k = 0; k < w; ++k) out[k] = row[(x + k) & 1023];
  }
}
