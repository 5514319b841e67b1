/* Native-wide drawing of the 2D part of the picture: HUD elements pushed out
 * to the wide edges, screen-covering rectangles and backdrop quads widened,
 * and the classification of primitives as backdrop or textured edge that
 * both renderers' wide replays use. Coordinates are guest screen positions
 * before the drawing offset. Emulation thread only. */
#ifndef PSX_GPU_WS_NW_DRAW_H
#define PSX_GPU_WS_NW_DRAW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Configuration (game.toml [widescreen], start-up; tag rects by debug command). */
extern int32_t ws_nw_hud_corners, ws_nw_hud_tag_rects;
extern uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi; /* 29-bit, hi exclusive */
extern int32_t ws_nw_backdrop, ws_nw_flat_backdrop, ws_nw_phase_backdrop;
extern int32_t ws_nw_textured_edges, g_ws_tex_edge_pct;

void gpu_ws_set_nw_hud_corners(int flag);
int gpu_ws_set_nw_hud_tag_rects(int flag); /* returns the flag */
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
void gpu_ws_set_nw_backdrop(int flag);
void gpu_ws_set_nw_flat_backdrop(int flag);
int gpu_ws_nw_flat_backdrop_enabled(void);
void gpu_ws_set_nw_phase_backdrop(int flag);
void gpu_ws_set_nw_textured_edges(int flag, int scale_pct);

/* Backdrop stretch of both renderers' wide replays (debug commands): on,
 * a fixed factor in percent (0: the surface over the picture), the
 * classification (phase mode) or else the threshold test of the OpenGL
 * replay and its threshold. */
extern int32_t g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_mode, g_ws_bd_phase_thresh;

/* Debug gate (debug command): mode 0..8 selects the primitives counted and
 * treated as backdrop; counters per frame and their snapshots. */
extern int32_t g_dbg_mode;
extern uint32_t g_dbg_lo, g_dbg_hi, g_dbg_clut;
extern uint32_t s_dbg_match_n, s_dbg_match_tagged, g_dbg_match_n, g_dbg_match_tagged;
/* The frame's lowest and highest packet source address. */
extern uint32_t g_bdg_src_lo, g_bdg_src_hi;

/* Horizontal shift for every vertex of a primitive whose left edge is x and
 * width w: -offset in the left third, +offset in the right third. */
int ws_nw_hud_shift(int x, int w);
/* Widens a rectangle that covers the whole display by offset on each side. */
void ws_expand_fullscreen_rect(int* x, int y, int* w, int h);
/* Stretches a full-width backdrop quad about the display centre. */
void ws_nw_backdrop_stretch_quad(int* xs, int* ys);
/* Class of the command in the GPU's buffer: 0 normal, 1 backdrop, 2 textured edge. */
int psx_ws_prim_in_backdrop(void);
/* Copies the debug-gate counters into their snapshots and zeroes them
 * (once per presented frame). */
void psx_ws_dbg_gate_frame_snapshot(void);
/* The background-phase rule: a new frame restarts the phase, opcodes
 * 30h-3Fh end it; returns the frame. */
int ws_bg_phase_note(uint32_t opcode);

#ifdef __cplusplus
}
#endif

#endif
