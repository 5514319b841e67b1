/* Presentation cadence: when driver vsync may own the cadence, the panel
 * probe that chooses the wall-clock pacer's period, the push of the
 * effective swap interval to the presenters, the slow-present rule that
 * turns vsync off for good, and the OpenGL window's context attributes and
 * initial size. Emulation thread only. */
#ifndef PSX_FRONTEND_PRESENT_CADENCE_H
#define PSX_FRONTEND_PRESENT_CADENCE_H

#include <stdint.h>

#include "runtime/core/host_pacing.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The guest's own frame period, and the pacer's (0 or less: no pacing);
 * both 1000 / 59.94 ms until a PAL disc or a mod changes them. */
extern double g_guest_frame_period_ms;
extern double g_frame_period_ms;
/* The panel's refresh rate (0: unknown), the display it was read from (-2:
 * never probed) and the millisecond time of the last probe (0: never). */
extern double g_host_refresh_hz;
extern int g_host_refresh_display_idx;
extern uint64_t g_host_refresh_last_probe_ms;
/* Driver vsync turned off for good after slow software presents, and the
 * count of presents of 251 ms or more. */
extern int g_present_vsync_disabled;
extern unsigned g_present_slow_count;
/* Netplay asked for driver vsync off. */
extern uint8_t g_netplay_vsync_forced_off;
/* The wall-clock pacer of the host frame. */
extern FramePacer s_frame_pacer;

/* 1 when driver vsync owns the cadence: vsync wanted and not self-disabled,
 * a pacer period, no frame interpolation, no netplay, and a known panel
 * within 2% of the guest rate. */
int psx_present_vsync_owns_cadence(void);
/* The vsync setting while driver vsync owns the cadence, else 0. */
int present_effective_swap_interval(void);
/* Pushes the effective swap interval to the OpenGL renderer, the SDL
 * software renderer and the latency ring. */
void apply_present_cadence(void);
/* 0 while the OpenGL renderer's frame blending paces the presents; else 1
 * when there is a pacer period. */
int present_should_wall_pace(void);
/* Probes the panel (at most once a second per display unless forced) and
 * re-chooses the pacer period when the display or its rate (by more than
 * 0.05 Hz) changed, or when forced. */
void refresh_host_display_cadence(int force_apply, int force_probe);
/* One stdout line describing the cadence. */
void log_present_cadence(void);
/* The software present took elapsed_ms: the third present of 251 ms or more
 * turns driver vsync off for the rest of the run. */
void present_note_slow_present(uint64_t elapsed_ms);

/* Core profile 3.3, double buffering and an 8-bit stencil for the OpenGL
 * window. */
void configure_core_gl_context_attributes(void);
/* The initial window size for num:den from the requested width (0 or less:
 * none), within display 0's usable bounds. */
void clamp_window_aspect(int* width, int* height, int num, int den);
/* The same rule for given bounds (0 x 0: none could be read). */
void window_size_for_aspect(int request, int num, int den, int bounds_w, int bounds_h, int* width, int* height);

/* Test seam: the window's display and its refresh rate as the probe sees
 * them (display -1 restores SDL's own answer). */
void present_cadence_set_panel_for_tests(int display_idx, double hz);

#ifdef __cplusplus
}
#endif

#endif
