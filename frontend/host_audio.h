/* The host's audio output: the SPU audio pump, the SDL device it feeds
 * (through the output ring in the normal mode, through SDL's queue in the
 * legacy mode, PSXBRENMARK_AUDIO_LEGACY), the audio start-up and shut-down,
 * and the output statistics.
 *
 * The pump runs on the emulation thread; the device callback on SDL's audio
 * thread. The ring is touched only under the device lock. */
#ifndef PSX_FRONTEND_HOST_AUDIO_H
#define PSX_FRONTEND_HOST_AUDIO_H

#include <stdint.h>

#include "frontend/audio_ring.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Frames of the pump's render buffer. */
#define HOST_AUDIO_BUF_FRAMES 2048
/* Guest cycles per 44,100 Hz sample. */
#define HOST_AUDIO_SAMPLE_CYCLES 768
/* Stereo frames of a full fade-in (40 ms). */
#define HOST_AUDIO_FADE_FRAMES 1764
/* Legacy mode outputs only below this many queued bytes (200 ms + 1). */
#define HOST_AUDIO_LEGACY_QUEUE_LIMIT 35281u

/* The open device (0: none), the output ring and whether it was built, the
 * device's real rate. */
extern uint32_t sdl_audio_device;
extern RabState s_drc;
extern int s_drc_ready;
extern int g_audio_host_rate;
/* The pump's render buffer, interleaved stereo. */
extern int16_t sdl_audio_buf[HOST_AUDIO_BUF_FRAMES * 2];
/* Stereo frames of fade-in still due (the audio gate sets 1764). */
extern int sdl_audio_fadein_left;
/* 0 open, 1 muted (no pump), 2 sunk (rendered and discarded). */
extern int s_audio_gate;
/* The next pump forgets the underruns counted meanwhile. */
extern int g_audio_unmute_resync;
/* Guest time jumped (a rollback snapshot was loaded): the next pump restarts
 * measuring. */
extern int g_audio_cycle_resync;
extern uint64_t g_legacy_underruns;
extern uint64_t g_turbo_audio_sink_frames;

/* PSXBRENMARK_AUDIO_LEGACY, read once. */
int audio_legacy_mode(void);

/* Audio start-up of the machine set-up: the audio trace, then (unless
 * headless) SDL's audio subsystem, the device (at g_audio_freq in the
 * normal mode, with its ring; at the SPU's 44,100 Hz in the legacy queue
 * mode); then the pump is registered with the device
 * service and called once to record the starting guest time. Without a
 * device the run goes on without sound and the SPU is still rendered. */
void host_audio_startup(int headless);
/* Clears and closes the device, then frees the ring its callback read.
 * Copes with either never having been made. */
void host_audio_shutdown(void);

/* Renders the SPU audio due since the last call into the output; sink
 * renders and discards. Emulation thread only. */
void sdl_audio_pump(int sink);
/* The device service's pump: nothing while muted, else sunk or not. */
void sdl_audio_pump_midframe(void);
/* The normal mode's device callback: resampled frames from the ring, or
 * zeros while there is none. */
void sdl_drc_callback(void* userdata, uint8_t* stream, int bytes);

/* Hands frames to the open device: tap 2 and the queue in legacy mode, the
 * ring under the device lock otherwise. Nothing without a device. */
void host_audio_output(const int16_t* frames, int32_t count);

/* Output statistics: fill and target in milliseconds, underrun and overflow
 * frames, the current correction, legacy mode, the host rate. Returns 1
 * while a device (or the ring) is active. Every pointer is required. */
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows,
                        double* correction, int* legacy, int* host_rate);

/* A state was saved at the current guest time: the pump remembers how far
 * its rendering stood behind it (the last 16 saves of the process). */
void host_audio_note_state_saved(void);
/* A state was loaded (guest time jumped): the pump measures on from the
 * loaded time at once. A state saved by this process resumes where the
 * pump stood at its save, so the audio goes on sample for sample as if it
 * had not been interrupted; any other starts at the loaded time. */
void host_audio_resync_after_load(void);

/* Test-only: the pump's measurement forgotten, as before its first call. */
void host_audio_reset_pump_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
