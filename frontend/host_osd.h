/* On-screen display: timed toasts, the status line and the volume bar over
 * the game picture, drawn with the built-in 8 x 8 font into ARGB images that
 * the presenters fetch (the OpenGL presenter composites them itself, the
 * SDL software presenter draws them with host_osd_draw_sdl); and the master
 * volume (0..100) the audio output applies. Main thread only. */
#ifndef PSX_FRONTEND_HOST_OSD_H
#define PSX_FRONTEND_HOST_OSD_H

#include <stdint.h>

struct SDL_Renderer;

#ifdef __cplusplus
extern "C" {
#endif

/* Text image geometry: 16 pixels per character plus a 4-pixel margin on
 * each side, 24 rows; at most 64 characters. */
#define HOST_OSD_TEXT_H 24
#define HOST_OSD_TEXT_MAX_W 1032
#define HOST_OSD_VOLUME_W 32
#define HOST_OSD_VOLUME_H 240

/* Shows a toast for duration ms (0 or less: 2000); empty text is ignored.
 * Texts are cut at 63 characters. */
void host_osd_push(const char* text, int duration);
/* Sets the status line; null or empty removes it. */
void host_osd_set_status(const char* text);
/* Shows the volume bar at percent (clamped to 0..100) for duration ms (0 or
 * less: 2000) without changing the volume. */
void host_osd_show_volume(int percent, int duration);

/* The master volume, 0..100 (100 at start). set clamps and shows nothing;
 * adjust adds delta, clamps, shows the bar for 2000 ms and returns the new
 * value. */
int host_volume_get(void);
void host_volume_set(int volume);
int host_volume_adjust(int delta);

/* 1 when the screen must be presented this frame because of an overlay
 * (also once after the last one went away); retires expired overlays. */
int host_osd_needs_present(void);
/* The text image (toast, else status line): 1 with its pixels, width and
 * height 24; else 0 with null and zeros. Each output may be null. */
int host_osd_image(uint32_t** pixels, int* width, int* height);
/* The 32 x 240 volume bar while it shows, as host_osd_image. */
int host_osd_volume_image(uint32_t** pixels, int* width, int* height);
/* A present drew the overlays: the pending clear is done once nothing is
 * active. */
void host_osd_present_done(void);
/* Draws every overlay with the SDL renderer (software presentation). */
void host_osd_draw_sdl(struct SDL_Renderer* renderer);
/* Destroys the overlay textures of the SDL path; called before their
 * renderer is destroyed. */
void host_osd_release_sdl(void);

/* Renders text into the text image (the first 64 characters). */
void rasterize_text(const char* text);

#ifdef __cplusplus
}
#endif

#endif
