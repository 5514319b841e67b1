/* Audio output ring: 16-bit frames pushed at the source rate (the SPU's
 * 44,100 Hz) into a float ring, pulled at the device rate through a
 * polyphase windowed-sinc resampler whose ratio a rate controller nudges by
 * at most +-0.5 % to hold the fill near a target latency. Playback starts
 * once the target is buffered; a later starvation holds and fades the last
 * frame instead of clicking.
 *
 * No locks and no knowledge of threads: the caller serialises rab_push and
 * rab_pull on one state. A pull neither allocates nor locks. */
#ifndef PSX_FRONTEND_AUDIO_RING_H
#define PSX_FRONTEND_AUDIO_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RabConfig {
  int32_t channels;          /* 1 or 2, interleaved */
  double source_rate;        /* frames per second pushed */
  double output_rate;        /* frames per second pulled */
  int32_t taps;              /* filter length: even, at least 4 */
  int32_t phases;            /* sub-sample positions: at least 16 */
  double target_latency_ms;  /* the controller's aim, and the prefill */
  double capacity_ms;        /* at least target + 40 is used */
  double proportional_gain;
  double integral_gain;      /* per second */
  double max_correction;     /* bound of the ratio correction */
  double smoothing_ms;       /* time constant of the error smoothing */
  double slew_limit;         /* percent per second */
  double dead_band_ms;
  double reserved[2];        /* carried into the state, not used by the ring */
} RabConfig;

typedef struct RabStats {
  uint64_t frames_pushed;
  uint64_t frames_pulled;
  uint64_t underrun_frames;
  uint64_t overflow_frames;
  double fill_ms;
  double correction;
} RabStats;

typedef struct RabState {
  RabConfig cfg;
  int32_t half;             /* taps / 2 */
  float* table;             /* phases x taps coefficients */
  float* ring;              /* capacity frames, interleaved; see rab_init */
  int64_t capacity;         /* frames */
  uint64_t write_pos;       /* frames ever written */
  double read_pos;          /* source frames, fractional */
  double step;              /* source frames per output frame */
  double smoothed_error;
  double correction;        /* applied ratio correction */
  double integral;
  double gain;              /* output gain, 0..1 */
  int32_t started;          /* the prefill was reached once */
  float last[2];            /* the last output frame */
  RabStats stats;
} RabState;

/* Error codes of rab_init. */
enum {
  RAB_OK = 0,
  RAB_ERR_NULL = 1,
  RAB_ERR_CHANNELS = 2,
  RAB_ERR_TAPS = 3,
  RAB_ERR_PHASES = 4,
  RAB_ERR_RATE = 5,
  RAB_ERR_TABLE = 6,
  RAB_ERR_RING = 7
};

/* Stereo, 48,000 in and out, 32 taps, 512 phases, 180 ms target, 280 ms
 * capacity, gains 0.02 and 0, +-0.005, 75 ms smoothing, 0.75 %/s slew,
 * 1 ms dead band. */
void rab_config_defaults(RabConfig* cfg);
/* Builds the state (the filter table, an empty ring); 0 or an error code. */
int rab_init(RabState* state, const RabConfig* cfg);
/* Frees table and ring; a null state is ignored. */
void rab_free(RabState* state);
/* Appends count interleaved frames, dropping the oldest on overflow;
 * returns count. */
int32_t rab_push(RabState* state, const int16_t* frames, int32_t count);
/* Produces count interleaved frames at the output rate; returns count. */
int32_t rab_pull(RabState* state, int16_t* out, int32_t count);
/* Buffered source audio in milliseconds. */
double rab_fill_ms(const RabState* state);
void rab_get_stats(const RabState* state, RabStats* stats);

#ifdef __cplusplus
}
#endif

#endif
