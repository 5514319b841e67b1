/* The widescreen's front-end side: the projection in force and its refresh
 * (the GTE's display aspect and the GPU's widescreen configuration follow
 * the display aspect and native-wide choice), the native-wide setting the
 * debug server reads and sets, the adaptive view that lets the display
 * aspect follow the window, and the two steps of the host frame that drive
 * them. Emulation thread only. */
#ifndef PSX_FRONTEND_HOST_WIDESCREEN_H
#define PSX_FRONTEND_HOST_WIDESCREEN_H

#ifdef __cplusplus
extern "C" {
#endif

/* Widescreen waits for game entry (set at machine set-up when it is
 * configured; cleared by the first frame after the game started). */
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

/* Re-derives the widescreen projection from the display aspect and pushes
 * a change to the GTE and the widescreen machinery (nothing while
 * widescreen waits for game entry). */
void refresh_widescreen_projection(void);

/* Native-wide rendering (the projection is refreshed at once). */
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);

/* The display aspect for a W x H window under the adaptive view: 4:3 when
 * no wider than 4:3, the maximum when at least as wide, else W:H reduced. */
void adaptive_display_aspect(int w, int h, int max_num, int max_den, int* num, int* den);

/* Host frame steps: under the adaptive view, the display aspect of the
 * window's shape (presenter and projection follow a change); then the
 * projection refresh, or once the game has started the end of the wait
 * for game entry. */
void host_widescreen_adapt_aspect(void);
void host_widescreen_engage(void);

#ifdef __cplusplus
}
#endif

#endif
