/* What the emulated console reads from the host front end: the host frame
 * counter, the code-region bounds set once at start-up, and the starvation
 * hooks (empty in this build). */
#ifndef PSX_FRONTEND_HOOKS_H
#define PSX_FRONTEND_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Host frame counter: reset to 0 at machine set-up, incremented once per
 * vblank call; rings stamp frames with its low 32 bits. */
extern uint64_t s_frame_count;

/* RAM offsets set once before emulation: offsets at or above the floor are
 * always interpreted (default 0x98000); offsets from 0x10000 up to the text
 * low bound likewise (default 0x10000). */
extern uint32_t g_overlay_region_floor;
extern uint32_t g_text_image_lo;

#define PSX_OVERLAY_REGION_FLOOR_DEFAULT 0x98000u
#define PSX_TEXT_IMAGE_LO_DEFAULT 0x10000u

/* Call-stack depth samples of the host frame, for the crash report: a JSON
 * object into buf; returns the length (0: nothing sampled). */
int stack_profile_json(char* buf, int size);

/* Called every 0x10000 guest cycles, every 0x100000 guest cycles and at the
 * start of every debug poll. */
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
void starvation_watchdog_heartbeat(void);
/* Recorder of serial-port events (kind in the low byte). */
void starvation_ring_record(uint32_t kind, uint32_t value, uint32_t extra, uint32_t ctrl,
                            uint32_t port_state);
/* Empties the starvation ring (machine set-up). */
void starvation_ring_reset(void);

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

/* Savestate notifications (0 save / 1 load, slot, outcome), the guard after
 * a load, and the self-check's reload. */
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_loaded(void);
void psx_frontend_on_rb_snap_loaded(void);

/* Display aspect a mod (or a netplay view) chooses; 1 accepted, 0 refused. */
int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den);
int psx_mod_set_adaptive_display_aspect(uint32_t num, uint32_t den);

#ifdef __cplusplus
}

#include <string>

/* Bezel artwork a mod chose for the OpenGL presenter (empty: none). */
extern std::string g_bezel_path;
#endif

#endif
