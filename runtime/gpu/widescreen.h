/* Widescreen state and the queries other devices make of it: the mode
 * (0 off, 1 projection squash, 2 native-wide), the squash factor, the side
 * margin by which culling is widened, the native-wide columns and the
 * per-frame decision whether a frame is shown as plain 4:3.
 *
 * The drawing transforms live in their own modules: ws_nw_draw (native-wide
 * HUD, backdrops, draw areas), ws_tags (sprite tags and HUD squash),
 * ws_prepass (linked-list HUD groups), ws_census, ws_bg2d. */
#ifndef PSX_GPU_WIDESCREEN_H
#define PSX_GPU_WIDESCREEN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Configuration (start-up setters; gpu_ws_configure whenever the display
 * aspect changes). */
extern int32_t ws_mode;              /* 0 off, 1 projection squash, 2 native-wide */
extern int32_t ws_cfg_num, ws_cfg_den; /* configured display aspect (4:3 for a value <= 0) */
extern int32_t ws_xnum, ws_xden;     /* squash factor: (4 den):(3 num) reduced in mode 1, else 1:1 */
extern int32_t ws_margin_override;   /* fixed side margin; negative = computed */
extern int32_t ws_cull_guard_pixels, ws_activation_guard_pixels; /* 0..256 */
extern uint32_t ws_anchor_addr;      /* sprite anchor halfword; 0 = tagging off */
extern int32_t ws_hud_sprt;          /* HUD-sprite squash flag */
extern int32_t ws_full_2d;           /* every frame is gameplay */
extern int32_t ws_gte_game_mode_cfg; /* frames with projections are gameplay */
extern int32_t ws_clear_reveal;      /* clear native-wide margins when the display turns off */
extern int32_t ws_precise_nclip_cfg; /* precise NCLIP requested */
extern int32_t ws_auto_ui_squash;    /* automatic HUD squash by the prepass */
extern int32_t ws_local_viewport_cfg, ws_local_viewport_slot; /* netplay half; slot 1 = right */

/* Frame bookkeeping: frames are the low 32 bits of the host frame counter;
 * stamps start at -1000. */
extern int32_t ws_gte_frame;
extern uint32_t ws_gte_count, ws_gte_prev_verts;
extern int32_t ws_last_gte_stamp, ws_last_world3d_stamp, ws_sust_world3d_stamp;
extern int32_t ws_last_tag_stamp;

/* Prepass and HUD-squash state that gpu_ws_set_auto_ui_squash clears (kept
 * by ws_prepass and ws_tags). */
extern uint32_t ws_ui_prepass_count, ws_ui_prepass_node_count;
extern uint16_t ws_ui_prepass_rank; /* 0xFFFF = none */
extern int32_t ws_auto_ui_dense;
extern uint64_t ws_auto_ui_candidate_count, ws_auto_ui_transform_count;

/* Off-screen-drawing detector, kept by GP0 primitive execution. */
extern int32_t ws_ovh_frame;
extern uint32_t ws_ovh_count, ws_ovh_prev;
extern int32_t ws_last_ovh_stamp, ws_sust_ovh_stamp;
/* Background phase of the frame. */
extern uint32_t s_bg_phase_frame;
extern int32_t s_bg_phase_over;
extern int32_t ws_last_3d_stamp;
/* Ordering-table rank of the linked-list node being executed; -1 = none. */
extern int16_t gp0_ot_rank;

/* Linked-list walks of DMA channel 2 (ws_prepass): the rank is -1 at the
 * start and end (or cancellation) of a walk and counts the nodes without
 * words; a savestate restores it for a walk in progress. */
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_set_gp0_linked_list_node(uint32_t node, uint32_t count);
void gpu_ws_restore_linked_list_rank(int rank);
/* HUD prepass over the list about to be walked, and the walker's checks that
 * the list still matches it. */
void gpu_ws_prepass_linked_list(uint32_t start);
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t count);

/* The GTE projected n vertices (1 for RTPS, 3 for RTPT). */
void psx_ws_note_gte_project(int n);

/* 1 when NCLIP should also compute the sign from precise positions. */
int gpu_ws_precise_nclip_enabled(void);

/* Per-frame decisions. */
int gpu_ws_present_native_43(void);
int ws_game_mode(void);
int ws_native_wide_active(void);
void ws_reset_video_frame_cache(void);

/* x moved about c by num/den with halves rounded away from zero: the
 * rounding of every squash and stretch of the 2D transforms. */
static inline int32_t ws_scale_about(int64_t x, int64_t c, int64_t num, int64_t den) {
  const int64_t d = x - c;
  return (int32_t)(c + (d >= 0 ? (d * num + den / 2) / den : (d * num - den / 2) / den));
}

/* Side margin for culling (0 or less: every consumer behaves as on 4:3), and
 * the margin plus the activation guard (0 when the margin is not positive). */
int32_t psx_ws_x_margin(void);
uint32_t psx_ws_activation_margin(void);

/* The local half of a vertical split screen widened toward the aspect
 * (netplay viewport in native-wide): 1 and its values when it applies. */
typedef struct WsSplitViewport {
  int32_t base_x; /* VRAM x of the local half */
  int32_t half;   /* the half's guest width */
  int32_t width;  /* widened width */
  int32_t offset; /* extra columns per side */
} WsSplitViewport;
int ws_split_viewport(WsSplitViewport* out);

/* The guest display width the widescreen logic works with (the half width
 * on a split viewport; 320 when the display reports none). */
int ws_disp_w(void);
/* The display height (240 when the display reports none). */
int ws_disp_h(void);
/* Base x of the local viewport: the split viewport's base, else 0. */
int ws_local_base_x(void);
/* Native-wide extra columns per side (0 unless native-wide at a wide aspect). */
int ws_nw_configured_offset(void);
/* 2 x offset while native-wide is active, else 0. */
int ws_nw_extra(void);
/* Width of the surface to present. */
int ws_nw_present_width(void);
/* Brings the renderer's native-wide configuration and draw target up to date
 * with the drawing area. */
void ws_nw_sync_target(void);
/* Horizontal drawing-area bounds for trivial rejection. */
int draw_area_host_x_bounds(int* left, int* right);
/* 1 and *x when the drawing area lies on the local half of a split screen. */
int ws_local_viewport_draw_target(int* x);
/* The local half's VRAM x and widened width while the split viewport
 * applies, else 0 (the front end crops its presentation to them). */
int gpu_ws_netplay_local_viewport_base_x(void);
int gpu_ws_netplay_local_viewport_width(void);

/* Split-screen detection: called by GP0(E3h)/GP0(E4h) after they store the area. */
void split_trace_note_draw_area(void);

/* Display aspect, sprite anchor, HUD-sprite squash and mode, whenever the
 * front end's display aspect or native-wide choice changes. */
void gpu_ws_configure(int num, int den, uint32_t sprite_anchor_addr, int hud_sprt_squash, int mode);
/* Debug command: a fixed margin; negative restores the computed one. */
void gpu_ws_set_margin_override(int px);
/* Netplay viewport on a vertical split screen (front end; slot 1 = right
 * half); resynchronises the draw target. */
void gpu_ws_set_netplay_local_viewport(int flag, int slot);
/* The stored view: 1 when on, with its slot (0/1) in *slot. */
int gpu_ws_netplay_local_viewport(int* slot);
/* Pushes PGXP the GPU's wants (texture correction, precise NCLIP); returns
 * the PGXP active state. */
int gpu_pgxp_rederive_enable(void);
/* Hands the GTE the widescreen answers it reads while projecting (gte_ws_
 * register); part of the GPU's reset and of every configuration. */
void gpu_ws_attach_gte(void);

/* Start-up configuration from game.toml's [widescreen] tables (main thread,
 * before emulation). Each call replaces the earlier setting. */
void gpu_ws_set_auto_ui_squash(int flag);
void gpu_ws_set_full_2d(int flag);
void gpu_ws_set_gte_game_mode(int flag);
int gpu_ws_set_precise_nclip(int flag); /* returns the PGXP active state */
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int count);
void gpu_ws_set_clear_reveal(int flag);

/* Diagnostics record (front end's present ring, debug server). */
typedef struct GpuWsDebug {
  int32_t configured, active, game_mode, present_native_43;
  int32_t x_margin, activation_margin;
  int32_t squash_num, squash_den;
  int32_t mode, nw_extra;
  uint64_t cur_frame;
  uint32_t last_tag_frame, last_3d_frame, gte_verts, last_world3d_frame, ovh_prims, last_ovh_frame;
  int32_t auto_ui_configured, dense, ot_rank;
  uint64_t candidates, transforms;
  uint64_t cone_calls, cone_identity_43, cone_vanilla_keep, cone_visible_keep, cone_guard_keep,
      cone_hysteresis_keep, cone_outside_reject, cone_queue_reject;
  uint32_t cone_queue_highwater[3];
  uint64_t angle_calls, angle_identity_43;
  uint32_t angle_max_vanilla, angle_max_widened;
} GpuWsDebug;
void gpu_ws_get_debug(GpuWsDebug* out);

#ifdef __cplusplus
}
#endif

#endif
