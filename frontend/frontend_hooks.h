/* The front end's side of what the console needs of its host: it fills the
 * table of runtime/core/host_hooks.h at set-up, from its own modules (the
 * mod settings in mod_settings, native wide in host_widescreen, the OSD,
 * rings and screenshot mailbox in theirs) and from what lives here: the
 * savestate notifications and the display settings of the debug server.
 * Emulation thread only. */
#ifndef PSX_FRONTEND_HOOKS_H
#define PSX_FRONTEND_HOOKS_H

#include "runtime/core/host_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Set-up: fills the console's host table with the front end's entries
 * (first thing on the main road and in machine set-up; again is harmless). */
void frontend_hooks_install(void);

/* Savestate notifications: an OSD line for slot + 1 (0 save / 1 load,
 * outcome); presentation and pacing restarted after a load; the same after
 * a rollback or self-check snapshot load. */
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_loaded(void);
void psx_frontend_on_rb_snap_loaded(void);

/* Display settings: scanlines (a strength outside 0..1 keeps the stored
 * one), 60-frame smoothing. */
int psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(float* strength);
int psx_smooth_60fps_set(int on);
/* The movie-skip configuration and the active game.toml path ("(null)"
 * without one); each output optional. */
void debug_get_fmv_config(int* auto_skip, int* total_table, int* movie_id, int* no_xa_hold,
                          const char** config_path);

#ifdef __cplusplus
}
#endif

#endif
