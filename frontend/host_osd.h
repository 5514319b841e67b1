/* On-screen display: timed toasts, the status line, the volume bar, and the
 * master volume (0..100) that the audio output applies. */
#ifndef PSX_FRONTEND_HOST_OSD_H
#define PSX_FRONTEND_HOST_OSD_H

#ifdef __cplusplus
extern "C" {
#endif

/* Shows a toast for duration ms (0 or less: 2000); empty text is ignored. */
void host_osd_push(const char* text, int duration);

/* The master volume, 0..100 (100 at start). */
int host_volume_get(void);
/* Sets it, clamped to 0..100, without showing the bar. */
void host_volume_set(int volume);

/* Test-only: the toast text and its duration as last pushed ("" and 0 when
 * none was). */
const char* host_osd_last_toast_for_tests(int* duration);

#ifdef __cplusplus
}
#endif

#endif
