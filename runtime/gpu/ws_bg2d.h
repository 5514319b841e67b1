/* 2D background column refill: tile-based 2D games keep each background
 * layer as a ring of 16-pixel tile columns in guest RAM, just wide enough
 * for 4:3. In native-wide mode the hooks below tell the game's
 * column-streaming code to keep k = (offset + 15) / 16 more columns on each
 * side, and the refill fills them from the game's tile map. The layout is a
 * set of guest addresses from game.toml; every access goes through the guest
 * bus. No guest site calls the stream hooks in this build. Emulation thread
 * only. */
#ifndef PSX_GPU_WS_BG2D_H
#define PSX_GPU_WS_BG2D_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Layout (defaults: the kzp5 layout). */
extern uint32_t g_bg2d_layer_base, g_bg2d_ring_base, g_bg2d_map_size_addr, g_bg2d_layer_stride_addr;
extern uint32_t g_bg2d_ring_cols, g_bg2d_layer_count, g_bg2d_layer_struct_stride, g_bg2d_packet_cap;
extern int32_t g_bg2d_parent_links, g_bg2d_native_cols;
extern int32_t g_kzp5_freshfix, g_kzp5_refill_cols;

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap);
int gpu_ws_bg2d_set_parent_links(int flag);

/* Stream hooks: the game's values while not widened. */
int32_t psx_ws_bg2d_cols(int32_t n);
int32_t psx_ws_kzp5_bg_cols(int32_t n);
int32_t psx_ws_bg2d_startcol(uint32_t mask, int32_t col);
int32_t psx_ws_kzp5_bg_startcol(int32_t col);
int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_kzp5_bg_startx(int32_t x);
int32_t psx_ws_bg2d_stream_left(int32_t x);
int32_t psx_ws_kzp5_bg_stream_left(int32_t x);
int32_t psx_ws_bg2d_stream_right(int32_t x);
int32_t psx_ws_kzp5_bg_stream_right(int32_t x);
int psx_ws_bg2d_undercap(int32_t n, int32_t cap);
int psx_ws_kzp5_bg_undercap(int32_t n);
int32_t psx_ws_kzp5_bg_bufbase(int32_t x);
/* Once per frame while margins are cleared on reveal in native-wide: a new
 * generation, and the margins of every remembered display buffer cleared. */
void psx_ws_kzp5_bg_stage_init(void);
uint32_t ws_kzp5_stage_generation(void);

/* Refills every layer's columns now (the hooks do it once per frame). */
void psx_ws_kzp5_bg_refill_all(void);

/* Debug command: the refill flag, the last refill's columns, and a check of
 * every native column against the map (tiles checked; *bad = differing). */
void gpu_ws_kzp5_set_freshfix(int flag);
int gpu_ws_kzp5_freshfix_get(void);
int gpu_ws_kzp5_refill_cols(void);
int gpu_ws_kzp5_validate(int* bad);

#ifdef __cplusplus
}
#endif

#endif
