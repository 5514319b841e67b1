/* VRAM dirty-row tracking: which of the 512 VRAM rows changed since the last
 * clear. While tracking is off (the default) every row counts as dirty and the
 * mark operations return at once. */
#ifndef PSX_VRAM_DIRTY_H
#define PSX_VRAM_DIRTY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_psx_vram_dirty_tracking;

int gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking(void);
/* Sets the bit of row & 511 without testing the tracking flag: callers test it. */
void gpu_vram_dirty_mark_row_impl(int row);
void gpu_vram_dirty_mark_rows(int y, int n);
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all(void);
void gpu_vram_dirty_clear(void);
int gpu_vram_dirty_any(void);
int gpu_vram_dirty_row_count(void);
const uint64_t* gpu_vram_dirty_mask(void);
int gpu_vram_dirty_verify_enabled(void);

/* Marks one row when tracking is on. */
static inline void gpu_vram_dirty_mark_row(int row) {
  if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(row);
}

#ifdef __cplusplus
}
#endif

#endif
