/* Audio trace: an always-on recorder of the audio path for diagnostics.
 *
 * Four PCM taps, each a ring of the newest 4,194,304 stereo frames with
 * running statistics, and a ring of the newest 524,288 audio events. The
 * rings come from platform_pages_alloc on first use (audio_trace_init makes
 * sure they exist); when that fails nothing is recorded. The trace never
 * changes the audio.
 *
 * Every writer runs on the emulation thread except tap 2, which the audio
 * device callback may append on the audio thread: the tap counters and the
 * event head are atomics published after the data they describe.
 */
#ifndef PSX_SPU_AUDIO_TRACE_H
#define PSX_SPU_AUDIO_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AUDIO_TRACE_TAPS 4u
#define AUDIO_TRACE_TAP_FRAMES 4194304u
#define AUDIO_TRACE_EVENTS 524288u

/* Taps: 0 the SPU's final output, 1 CD audio accepted into the ring, 2 what
 * the front end hands to the audio device, 3 the SPU's dry voice mix. */
enum {
  AUDIO_TAP_SPU_OUT = 0,
  AUDIO_TAP_CD_IN = 1,
  AUDIO_TAP_HOST = 2,
  AUDIO_TAP_VOICE_MIX = 3
};

/* Event kinds (a, b as each writer documents them). */
enum {
  AUDIO_EV_REG = 1,       /* SPU register write: address, value */
  AUDIO_EV_RENDER = 2,    /* pump renders: frames, output queue fill */
  AUDIO_EV_SKIP = 3,      /* pump skipped: bytes queued, 0 */
  AUDIO_EV_UNDERRUN = 4,  /* output underrun */
  AUDIO_EV_MUTE = 5,
  AUDIO_EV_UNMUTE = 6,
  AUDIO_EV_CD_PUSH = 7,   /* low 32 bits of the guest cycle, frames queued */
  AUDIO_EV_DMA = 8,       /* DMA channel 4 into sound RAM: words, RAM address */
  AUDIO_EV_XA_ZERO = 9,   /* run of silent XA frames: LBA, run description */
  AUDIO_EV_SINK_DROP = 10,
  AUDIO_EV_DMA_READ = 11  /* DMA channel 4 out of sound RAM: words, RAM address */
};

typedef struct AudioTraceEvent {
  uint64_t seq;   /* events logged before this one */
  uint64_t smp;   /* tap 0's frame count when logged */
  uint32_t frame; /* last value given to audio_trace_note_frame */
  uint16_t kind;
  uint16_t zero;
  int32_t a;
  uint32_t b;
} AudioTraceEvent;

typedef struct AudioTraceStats {
  uint64_t frames[4];
  uint64_t nonzero[4];
  uint64_t audible[4];
  int32_t peak[4];
  uint64_t pump_calls;
  uint64_t pump_skips;
  uint64_t underruns;
  uint32_t queue_hiwater;
  uint32_t queue_lowater; /* 0 while no RENDER event was logged */
  uint64_t mutes;
  uint64_t unmutes;
  uint64_t events_total;
} AudioTraceStats;

/* Restarts every counter (the rings are overwritten from position 0 next);
 * the PCM and event contents and the tap rates stay. Allocates the rings
 * when they do not exist yet, so call it before the audio thread starts. */
void audio_trace_init(void);

/* Sample rate written into a tap's WAV header (44,100 at start). A rate of
 * 0 or a tap above 3 is ignored; the rate of a tap above 3 reads 44,100. */
void audio_trace_set_tap_rate(uint32_t tap, int32_t rate);
int32_t audio_trace_tap_rate(uint32_t tap);

void audio_trace_note_frame(uint32_t frame);

/* Appends count interleaved stereo frames to a tap. */
void audio_trace_pcm(uint32_t tap, const int16_t* frames, int32_t count);
/* Appends count frames of silence to a tap (the same as count zero frames). */
void audio_trace_silence(uint32_t tap, int32_t count);

/* Appends an event and updates the pump statistics. */
void audio_trace_event(uint16_t kind, int32_t a, uint32_t b);

void audio_trace_get_stats(AudioTraceStats* out);
uint64_t audio_trace_tap_total(uint32_t tap);
uint64_t audio_trace_events_total(void);
/* Copies the newest min(count, total, 524,288) events, oldest first. */
uint64_t audio_trace_events_get(AudioTraceEvent* out, uint32_t count);

/* Writes a 16-bit stereo WAV of a tap: from start_frame (negative: the
 * oldest frame held), at most max_frames (0: all held from the start).
 * Returns the frame count, or -1 when there is nothing to write or the file
 * cannot be written completely (then an earlier file of that name stays as
 * it was: the file is written whole through a temporary). */
int64_t audio_trace_dump_wav(uint32_t tap, const char* path, int64_t start_frame,
                             uint64_t max_frames);

#ifdef __cplusplus
}
#endif

#endif
