/* The host's audio output: the SDL audio device fed from the SPU through
 * the output ring, and the pump that renders the SPU's samples. */
#ifndef PSX_FRONTEND_HOST_AUDIO_H
#define PSX_FRONTEND_HOST_AUDIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The SDL audio device (0: none open), the device's real sample rate, and
 * the gate: 0 open, 1 muted (no pump), 2 sunk (rendered and discarded). */
extern uint32_t sdl_audio_device;
extern int g_audio_host_rate;
extern int s_audio_gate;

/* Renders the SPU audio due since the last call; sink discards it. */
void sdl_audio_pump(int sink);
/* The device service's pump between vblanks (none while muted). */
void sdl_audio_pump_midframe(void);

/* Opens the default output device at freq Hz with its output ring and
 * starts it; the run goes on without sound when that fails. */
void host_audio_start(int freq);
/* Closes the device, then frees the ring its callback reads. */
void host_audio_shutdown(void);

#ifdef __cplusplus
}
#endif

#endif
