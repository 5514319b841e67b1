/* Presentation cadence: the guest and pacer frame periods, the swap interval
 * presentation uses, and the initial window size for a display aspect. */
#ifndef PSX_FRONTEND_PRESENT_CADENCE_H
#define PSX_FRONTEND_PRESENT_CADENCE_H

#ifdef __cplusplus
extern "C" {
#endif

/* The guest's own frame period, and the pacer's (0 or less: no pacing);
 * both 1000 / 59.94 ms until a PAL disc makes them 20 ms. */
extern double g_guest_frame_period_ms;
extern double g_frame_period_ms;
/* The panel's refresh rate (0: not probed). */
extern double g_host_refresh_hz;

/* Core profile 3.3, double buffering and an 8-bit stencil for the OpenGL
 * window. */
void configure_core_gl_context_attributes(void);
/* The initial window size for num:den from the requested width (0 or less:
 * none), within display 0's usable bounds. */
void clamp_window_aspect(int* width, int* height, int num, int den);
/* Probes the panel and chooses the pacer period. */
void refresh_host_display_cadence(int force_apply, int force_probe);
/* The swap interval presentation uses (0: no driver vsync). */
int present_effective_swap_interval(void);
/* Pushes the effective swap interval to the presenters. */
void apply_present_cadence(void);
/* One stdout line describing the cadence. */
void log_present_cadence(void);

#ifdef __cplusplus
}
#endif

#endif
