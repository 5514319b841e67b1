/* The settings mods own in the front end: the values the mod plugins set at
 * start-up (read by the start-up phases and the frame), the setters they
 * reach through the console's host table (mod_settings), and the mods'
 * per-frame hooks. Emulation thread only. */
#ifndef PSX_FRONTEND_MOD_SETTINGS_H
#define PSX_FRONTEND_MOD_SETTINGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Settings the active mods own (-1: no mod override), reset before the mod
 * plugins are activated at start-up: each pad's mode, the load
 * acceleration's wall multiplier and release frames, the disc speed divisor
 * and the instant-read budget. */
extern int g_mod_controller_mode_override[2];
extern int g_mod_load_wall_multiplier;
extern int g_mod_load_release_frames;
extern int g_mod_disc_speed_divisor;
extern int g_mod_disc_instant_rate;
/* Frame-interpolation blend a mod chose (0 linear crossfade, 1 motion
 * adaptive). */
extern int g_frame_interpolation_blend;

/* Mod-owned settings: 1 accepted (acceptance lines on stdout), 0 refused
 * (one stderr line naming the values; nothing changes). The built-in
 * plugins set the bezel, the load acceleration and the disc speed, the
 * netplay view the display aspect; the native vblank rate, frame
 * interpolation, its blend, movie skipping and the two controller settings
 * are interfaces of this build that only plugins would call. */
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

/* Per-frame mod hooks, called in registration order by the frame (a null
 * hook is ignored; hooks stay for the process). */
typedef void (*ModFrameHook)(void);
void mod_register_frame_hook(ModFrameHook fn);
void mod_run_frame_hooks(void);

#ifdef __cplusplus
}

#include <string>

/* Bezel artwork a mod chose for the OpenGL presenter (empty: none). */
extern std::string g_bezel_path;
#endif

#endif
