/*
 * Keeps one bit per VRAM row in eight 64-bit words. Marks set bits, a clear empties them, and the
 * queries read them only while tracking is on and s_all says the mask is exact; otherwise they
 * answer for all 512 rows.
 */
#include "runtime/gpu/vram_dirty.h"

#include <cstring>

#include "runtime/core/psx_switch.h"

int32_t g_psx_vram_dirty_tracking = 0;

static uint64_t s_mask[8];
// 1 while the mask is exact (after a clear); 0: every row counts as dirty.
static uint8_t s_all = 0;
static int s_verify = -1;

static void set_all_bits(void) {
  std::memset(s_mask, 0xFF, sizeof s_mask);
  s_all = 0;
}

// Writes made while tracking was off left no marks, so switching it on starts with every row dirty
// until the first clear.
extern "C" int gpu_vram_dirty_set_tracking(int on) {
  if (on) {
    std::memset(s_mask, 0xFF, sizeof s_mask);
    g_psx_vram_dirty_tracking = 1;
    s_all = 0;
  } else {
    std::memset(s_mask, 0, sizeof s_mask);
    g_psx_vram_dirty_tracking = 0;
    s_all = 1;
  }
  return on != 0;
}

extern "C" int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking != 0; }

extern "C" void gpu_vram_dirty_mark_row_impl(int row) {
  unsigned r = (unsigned)row & 511u;
  // Row 130 sets bit 2 of word 2; rows outside 0..511 have wrapped, so -1 marks row 511.
  s_mask[r >> 6] |= 1ull << (r & 63);
}

extern "C" void gpu_vram_dirty_mark_rows(int y, int n) {
  if (n == 0 || !g_psx_vram_dirty_tracking) return;
  // From 512 rows on the wrap would reach every row anyway, so the loop is skipped.
  if (n >= 512) {
    set_all_bits();
    return;
  }
  for (int i = 0; i < n; ++i) gpu_vram_dirty_mark_row_impl(y + i);
}

extern "C" void gpu_vram_dirty_mark_rect(int x, int y, int w, int h) {
  (void)x;
  if (w <= 0 || h <= 0 || !g_psx_vram_dirty_tracking) return;
  if (h >= 512) {
    set_all_bits();
    return;
  }
  for (int i = 0; i < h; ++i) gpu_vram_dirty_mark_row_impl(y + i);
}

extern "C" void gpu_vram_dirty_mark_all(void) {
  if (g_psx_vram_dirty_tracking) set_all_bits();
}

extern "C" void gpu_vram_dirty_clear(void) {
  if (!g_psx_vram_dirty_tracking) return;
  std::memset(s_mask, 0, sizeof s_mask);
  s_all = 1;
}

extern "C" int gpu_vram_dirty_any(void) {
  if (!g_psx_vram_dirty_tracking || !s_all) return 1;
  for (uint64_t w : s_mask)
    if (w) return 1;
  return 0;
}

extern "C" int gpu_vram_dirty_row_count(void) {
  if (!g_psx_vram_dirty_tracking || !s_all) return 512;
  int n = 0;
  for (uint64_t w : s_mask) n += __builtin_popcountll(w);
  return n;
}

// The raw words do not carry the tracking state: with tracking off they are zero although the
// queries report every row dirty.
extern "C" const uint64_t* gpu_vram_dirty_mask(void) { return s_mask; }

extern "C" int gpu_vram_dirty_verify_enabled(void) {
  return psx_switch(&s_verify, PSX_SW_FLAG, "PSX_NET_VRAM_DIRTY_VERIFY");
}
