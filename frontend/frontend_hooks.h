/* The front end's side of what the console needs of its host (the table of
 * runtime/core/host_hooks.h, filled here): the savestate notifications, the
 * display settings of the debug server, the mod-owned settings with the
 * state they set, the mods' frame hooks, the widescreen projection refresh
 * and the netplay software GPU. Emulation thread only. */
#ifndef PSX_FRONTEND_HOOKS_H
#define PSX_FRONTEND_HOOKS_H

#include <stdint.h>

#include "runtime/core/host_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Set-up: fills the console's host table with the front end's entries
 * (first thing on the main road and in machine set-up; again is harmless). */
void frontend_hooks_install(void);

/* Settings the active mods own (-1: no mod override), reset before the mod
 * plugins are activated at start-up: each pad's mode, the load
 * acceleration's wall multiplier and release frames, the disc speed divisor
 * and the instant-read budget. */
extern int g_mod_controller_mode_override[2];
extern int g_mod_load_wall_multiplier;
extern int g_mod_load_release_frames;
extern int g_mod_disc_speed_divisor;
extern int g_mod_disc_instant_rate;
/* Load acceleration in force (multiplier, release frames). */
extern int g_turbo_load_wall_multiplier;
extern int g_turbo_load_release_frames;
/* Frame-interpolation blend a mod chose; widescreen engaged at set-up. */
extern int g_frame_interpolation_blend;
extern int g_ws_engaged;

/* Widescreen projection in force: -1 not configured yet, 0 plain 4:3, 1 GTE
 * X-squash with stretched present, 2 native wide; and its aspect. */
extern int g_ws_projection_mode;
extern int g_ws_projection_num;
extern int g_ws_projection_den;
/* Adaptive view: the display aspect follows the window between 4:3 and
 * the maximum (16:9 unless a mod says otherwise). */
extern int g_ws_adaptive_view;
extern int g_ws_adaptive_max_num;
extern int g_ws_adaptive_max_den;

/* Savestate notifications: an OSD line for slot + 1 (0 save / 1 load,
 * outcome); presentation and pacing restarted after a load; the same after
 * a rollback or self-check snapshot load. */
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_loaded(void);
void psx_frontend_on_rb_snap_loaded(void);

/* Display settings: scanlines (a strength outside 0..1 keeps the stored
 * one), 60-frame smoothing, native-wide rendering. */
int psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(float* strength);
int psx_smooth_60fps_set(int on);
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);
/* The movie-skip configuration and the active game.toml path ("(null)"
 * without one); each output optional. */
void debug_get_fmv_config(int* auto_skip, int* total_table, int* movie_id, int* no_xa_hold,
                          const char** config_path);

/* Per-frame mod hooks, called in registration order by the frame (a null
 * hook is ignored; hooks stay for the process). */
typedef void (*ModFrameHook)(void);
void mod_register_frame_hook(ModFrameHook fn);
void mod_run_frame_hooks(void);

/* Mod-owned settings: 1 accepted (acceptance lines on stdout), 0 refused
 * (one stderr line naming the values; nothing changes). */
int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den);
int psx_mod_set_adaptive_display_aspect(uint32_t num, uint32_t den);
int psx_mod_set_native_vblank_rate(uint32_t fps);
int psx_mod_set_frame_interpolation(uint32_t fps);
int psx_mod_set_frame_interpolation_blend(uint32_t mode);
int psx_mod_set_auto_skip_fmv(int on);
int psx_mod_set_bezel_artwork(const char* path);
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget);
int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode);
struct ControllerPolicyRequest;
int psx_mod_set_controller_presentation_policy(uint32_t player,
                                               uint32_t (*fn)(const struct ControllerPolicyRequest* request),
                                               uint32_t mode, uint32_t flag);

/* Re-derives the widescreen projection from the display aspect and pushes
 * a change to the GTE and the widescreen machinery (nothing while
 * widescreen waits for game entry). */
void refresh_widescreen_projection(void);

/* Netplay: makes presentation CPU-authoritative (software GPU, or dual
 * raster with OpenGL presenting); 1 while the dual raster keeps its full
 * render scale. */
void psx_frontend_netplay_force_sw_gpu(void);
int netplay_gl_dual_quality(void);

#ifdef __cplusplus
}

#include <string>

/* Bezel artwork a mod chose for the OpenGL presenter (empty: none). */
extern std::string g_bezel_path;
#endif

#endif
