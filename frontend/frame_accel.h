/* Frame acceleration and audio gating: which frames of the host frame run
 * faster than the console (disc loads, FMV skipping, fast-forward), how much
 * wall-clock pacing they still get, whether they are presented, and what
 * the game's audio does meanwhile (faded out, sunk, faded back in).
 * Emulation thread only. */
#ifndef PSX_FRONTEND_FRAME_ACCEL_H
#define PSX_FRONTEND_FRAME_ACCEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stereo frames of the fade-out block (of the pump's 2,048-frame buffer). */
#define FRAME_ACCEL_FADE_FRAMES 1764
/* Silent frames after the last skipping frame. */
#define FRAME_ACCEL_HANGOVER_FRAMES 8
/* One frame in this many is presented while accelerated or skipping. */
#define FRAME_ACCEL_PRESENT_DIVIDER 30

/* Load acceleration in force (wall multiplier, release frames), set at
 * start-up. */
extern int g_turbo_load_wall_multiplier;
extern int g_turbo_load_release_frames;
/* Accelerated frames sink their audio (set up at start-up) and are doing
 * so now; accelerated frames so far. */
extern int g_turbo_audio_sink_active;
extern uint64_t g_turbo_loads_frames;

/* PSX_FAST_FORWARD_SPEED, read once: 2..16, or -1 for no speed limit
 * ("max", "MAX", "0"); 4 when unset, empty or anything else. */
int manual_fast_forward_multiplier(void);

/* Load detection and acceleration, then the load-transition note: 1 when
 * this frame is accelerated. */
int frame_accel_load_step(void);
/* The acceleration rule of one frame: a load in progress, load
 * acceleration usable; 1 when accelerated, with the recorded run length. */
int frame_accel_load_decide(int loading, int enabled, uint32_t* recorded);
/* Scales one fade-out block of 1,764 stereo frames in place: from the gain
 * g = (1 - fadein_left / 1764) x volume / 100, lowered by g / 1764 after
 * each frame (samples truncated toward zero). */
void audio_fade_out(int16_t* frames, int volume, int fadein_left);
/* FMV auto-skip (the caller checks it is on): 1 when this frame presses
 * (a skipping frame): the movie table is written, else pad slot 0 holds
 * START alone. */
int frame_accel_fmv_skip_step(void);
/* Audio gating and the SPU audio pump for this frame. */
void sdl_audio_update(int skipping, int accelerated);
/* Manual fast-forward: *held is 1 while it is held; returns 1 when the
 * frame ends here without presenting. */
int frame_accel_fast_forward_step(int* held);
/* Load-acceleration pacing of an accelerated frame; returns 1 when the
 * frame ends here. */
int frame_accel_load_pacing_step(void);
/* The FMV-skip present divider of a skipping frame; 1 when the frame ends
 * here. */
int frame_accel_fmv_present_step(void);

/* Back to the start: no load run, nothing muted, no skip (machine
 * set-up). */
void frame_accel_reset(void);

#ifdef __cplusplus
}
#endif

#endif
