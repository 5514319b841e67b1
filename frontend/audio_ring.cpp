/*
 * Turns 16-bit frames pushed at one rate into frames pulled at another, while steering how much
 * audio stays buffered. rab_push scales samples to floats and stores them in a circular buffer;
 * rab_pull first lets the controller renew the step, then filters one window per output frame and
 * advances by that step. Both sides meet in write_pos and read_pos, which count source frames
 * since rab_init and are reduced modulo the capacity just for indexing. A state needs a successful
 * rab_init before either call, and rab_free releases its two buffers.
 */
#include "frontend/audio_ring.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The ring holds `capacity` frames plus a mirror of its first `taps` frames
// behind the end, so that every filter window is one contiguous run.

namespace {

constexpr double kPi = 3.14159265358979323846;
// Fraction of the lower rate's Nyquist limit that passes; the rest leaves the short filter room to
// roll off.
constexpr double kCutoff = 0.92;
// At 48,000 Hz this is 144 frames, so the gain moves by 1/144 per frame.
constexpr double kFadeSeconds = 0.003;

inline int16_t to_s16(float v) {
  if (v > 32767.0f) v = 32767.0f;
  if (v < -32768.0f) v = -32768.0f;
  return static_cast<int16_t>(std::lrintf(v));  // nearest, ties to even
}

// Scaled output frame to 16 bits: clamped, nearest with ties to even.
template <int Ch>
inline void store_frame(int16_t* out, const float last[2], float g) {
#if defined(__SSE2__)
  if constexpr (Ch == 2) {
    // The values stay far inside 32 bits; the pack saturates to 16.
    const __m128i v = _mm_cvtps_epi32(_mm_mul_ps(_mm_setr_ps(last[0], last[1], 0.0f, 0.0f), _mm_set1_ps(g)));
    const int32_t packed = _mm_cvtsi128_si32(_mm_packs_epi32(v, v));
    std::memcpy(out, &packed, 4);
    return;
  }
#endif
  for (int ch = 0; ch < Ch; ++ch) out[ch] = to_s16(last[ch] * g);
}

// Row p is the filter for a read position p/phases past its base frame. With 32 taps, tap j weighs
// the frame at offset j - 15, so a row spans offsets -15 to 16 and tap 15 is the centre at phase
// 0.
void build_table(float* table, int32_t taps, int32_t phases, int32_t half, double fc) {
  for (int32_t p = 0; p < phases; ++p) {
    float* row = table + static_cast<size_t>(p) * taps;
    double sum = 0.0;
    for (int32_t j = 0; j < taps; ++j) {
      const double x = (j - half + 1) - static_cast<double>(p) / phases;
      const double u = x / half;
      double w = 0.0;
      // Blackman window, zero from half taps outward.
      if (std::fabs(u) < 1.0) {
        const double a = (u + 1.0) * kPi;
        w = 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2.0 * a);
      }
      const double arg = kPi * fc * x;
      const double sinc = std::fabs(fc * x) < 1e-9 ? 1.0 : std::sin(arg) / arg;
      row[j] = static_cast<float>(w * fc * sinc);
      sum += row[j];
    }
    // Each row is scaled to sum to 1; otherwise the level would ripple as the phase moves from row
    // to row.
    if (sum > 1e-12) {
      const float scale = static_cast<float>(1.0 / sum);
      for (int32_t j = 0; j < taps; ++j) row[j] *= scale;
    }
  }
}

// Once per pull: fill, error, smoothing, the anti-windup integral, and the
// slew-limited correction that sets the step.
void control(RabState* s, int32_t count) {
  const RabConfig& c = s->cfg;
  const double fill = rab_fill_ms(s);
  s->stats.fill_ms = fill;
  if (!s->started && fill >= c.target_latency_ms) s->started = 1;

  // 512 frames at 48,000 Hz give 10.67 ms. The bounds keep a tiny or huge pull from stalling or
  // jerking the smoothing and the slew.
  double dt = count * 1000.0 / c.output_rate;
  if (dt < 0.1) dt = 0.1;
  if (dt > 100.0) dt = 100.0;

  const double target = c.target_latency_ms;
  double error = 0.0;
  // Inside the dead band the error is zero; outside it is the full relative distance, so 198 ms
  // against a target of 180 gives 0.1.
  if (!(target - c.dead_band_ms < fill && fill < target + c.dead_band_ms)) error = (fill - target) / target;
  s->smoothed_error += (error - s->smoothed_error) * dt / (c.smoothing_ms + dt);

  const double max = c.max_correction;
  double request = c.proportional_gain * s->smoothed_error + s->integral;
  const bool inside = request >= -max && request <= max;
  // The integral grows while the request is within bounds, or when the error pulls it back from
  // the bound it has passed. Without this it would wind up at the limit and respond late.
  if (inside || (request > max && s->smoothed_error < 0.0) || (request < -max && s->smoothed_error > 0.0)) {
    s->integral += c.integral_gain * (dt / 1000.0) * s->smoothed_error;
    if (s->integral > max) s->integral = max;
    if (s->integral < -max) s->integral = -max;
  }
  if (request > max) request = max;
  if (request < -max) request = -max;

  // Percent per second to a ratio per pull: 0.75 over 10.67 ms allows a change of 0.00008, so
  // reaching 0.005 takes about two thirds of a second.
  const double slew = c.slew_limit / 100.0 * dt / 1000.0;
  double delta = request - s->correction;
  if (delta > slew) delta = slew;
  if (delta < -slew) delta = -slew;
  s->correction += delta;

  // Too full a ring gives a positive correction and a larger step, which drains it faster: 44,100
  // to 48,000 at +0.005 steps 0.92334 instead of 0.91875.
  s->step = (1.0 + s->correction) * c.source_rate / c.output_rate;
  s->stats.correction = s->correction;
}

// Four partial sums per channel keep the multiply-adds independent.
template <int Ch>
inline void convolve(const float* coef, const float* src, int32_t taps, float out[2]) {
  float a[Ch][4] = {};
  int32_t k = 0;
  for (; k + 4 <= taps; k += 4) {
    for (int i = 0; i < 4; ++i) {
      for (int ch = 0; ch < Ch; ++ch) a[ch][i] += coef[k + i] * src[(k + i) * Ch + ch];
    }
  }
  for (; k < taps; ++k) {
    for (int ch = 0; ch < Ch; ++ch) a[ch][0] += coef[k] * src[k * Ch + ch];
  }
  for (int ch = 0; ch < Ch; ++ch) out[ch] = (a[ch][0] + a[ch][1]) + (a[ch][2] + a[ch][3]);
}

#if defined(__GNUC__)
// Stereo: two interleaved frames per vector, each coefficient doubled.
typedef float V4 __attribute__((vector_size(16)));
// Alignment of 4 permits loads from any float, as windows and table rows need not start on a
// 16-byte boundary.
typedef float V4u __attribute__((vector_size(16), aligned(4)));

template <>
inline void convolve<2>(const float* coef, const float* src, int32_t taps, float out[2]) {
  V4 a0 = {}, a1 = {}, a2 = {}, a3 = {};
  int32_t k = 0;
  // Pairs each coefficient with both channels of its frame: c0 c0 c1 c1 against L0 R0 L1 R1.
  auto lo = [](V4 c) { return __builtin_shufflevector(c, c, 0, 0, 1, 1); };
  auto hi = [](V4 c) { return __builtin_shufflevector(c, c, 2, 2, 3, 3); };
  for (; k + 8 <= taps; k += 8) {
    const V4 c0 = *reinterpret_cast<const V4u*>(coef + k);
    const V4 c1 = *reinterpret_cast<const V4u*>(coef + k + 4);
    const float* s = src + 2 * k;
    a0 += lo(c0) * *reinterpret_cast<const V4u*>(s);
    a1 += hi(c0) * *reinterpret_cast<const V4u*>(s + 4);
    a2 += lo(c1) * *reinterpret_cast<const V4u*>(s + 8);
    a3 += hi(c1) * *reinterpret_cast<const V4u*>(s + 12);
  }
  const V4 sum = (a0 + a1) + (a2 + a3);
  out[0] = sum[0] + sum[2];
  out[1] = sum[1] + sum[3];
  // An even tap count that is no multiple of 8 leaves 2, 4 or 6 taps here.
  for (; k < taps; ++k) {
    out[0] += coef[k] * src[2 * k];
    out[1] += coef[k] * src[2 * k + 1];
  }
}
#endif

// Step and started stay fixed for the whole pull; position, gain and last frame are carried in the
// state, so consecutive pulls join without a seam.
template <int Ch>
void pull_frames(RabState* s, int16_t* out, int32_t count) {
  const int32_t taps = s->cfg.taps;
  const int32_t phases = s->cfg.phases;
  const int32_t half = s->half;
  const int64_t cap = s->capacity;
  const int64_t written = static_cast<int64_t>(s->write_pos);
  const double inc = 1.0 / (kFadeSeconds * s->cfg.output_rate);
  const double step = s->step;
  const float* table = s->table;
  const float* ring = s->ring;
  const bool started = s->started != 0;
  // Locals: the output stores cannot alias them.
  double read = s->read_pos;
  double gain = s->gain;
  float last[2] = {s->last[0], s->last[1]};
  uint64_t underruns = 0;

  int64_t base = static_cast<int64_t>(std::floor(read));
  const int64_t first = base - half + 1;
  int64_t idx = first >= 0 ? first % cap : 0;  // ring index of the window's first frame

  for (int32_t n = 0; n < count; ++n) {
    // The window covers base - half + 1 to base + half, and both ends must be frames already
    // written. Otherwise the position stands still and the last frame is repeated at a falling
    // gain; once data returns, the gain climbs from where it had got to.
    if (started && base + half < written && base - half >= -1) {
      int32_t phase = static_cast<int32_t>(phases * (read - static_cast<double>(base)));
      // The product can round up to phases, which would select a row past the table.
      if (phase > phases - 1) phase = phases - 1;
      convolve<Ch>(table + static_cast<size_t>(phase) * taps, ring + idx * Ch, taps, last);
      read += step;
      gain = gain + inc < 1.0 ? gain + inc : 1.0;
      const int64_t next = static_cast<int64_t>(read);
      // Moves by the whole frames just crossed, possibly none when the step is below 1, which
      // spares a modulo per frame.
      idx += next - base;
      while (idx >= cap) idx -= cap;
      base = next;
    } else {
      if (started) ++underruns;
      gain = gain - inc > 0.0 ? gain - inc : 0.0;
    }
    // The factor 32768 undoes the scaling done in rab_push.
    store_frame<Ch>(out + n * Ch, last, static_cast<float>(gain * 32768.0));
  }
  s->read_pos = read;
  s->gain = gain;
  s->last[0] = last[0];
  s->last[1] = last[1];
  s->stats.underrun_frames += underruns;
}

}  // namespace

extern "C" {

void rab_config_defaults(RabConfig* cfg) {
  if (!cfg) return;
  *cfg = RabConfig{};
  cfg->channels = 2;
  cfg->source_rate = 48000.0;
  cfg->output_rate = 48000.0;
  cfg->taps = 32;
  cfg->phases = 512;
  cfg->target_latency_ms = 180.0;
  cfg->capacity_ms = 280.0;
  cfg->proportional_gain = 0.02;
  cfg->integral_gain = 0.0;
  cfg->max_correction = 0.005;
  cfg->smoothing_ms = 75.0;
  cfg->slew_limit = 0.75;
  cfg->dead_band_ms = 1.0;
  cfg->reserved[0] = 12.0;
  cfg->reserved[1] = 235.0;
}

// The configuration is checked before the state is touched. The state is then cleared without
// freeing anything, so one already in use must go through rab_free first.
int rab_init(RabState* state, const RabConfig* cfg) {
  if (!state || !cfg) return RAB_ERR_NULL;
  if (cfg->channels != 1 && cfg->channels != 2) return RAB_ERR_CHANNELS;
  if (cfg->taps < 4 || (cfg->taps & 1)) return RAB_ERR_TAPS;
  if (cfg->phases < 16) return RAB_ERR_PHASES;
  // Written as negations so that NaN is rejected too.
  if (!(cfg->source_rate > 0.0) || !(cfg->output_rate > 0.0)) return RAB_ERR_RATE;

  std::memset(state, 0, sizeof *state);
  state->cfg = *cfg;
  state->half = cfg->taps / 2;

  // When output is slower than source, the cutoff drops with the ratio to keep out aliases: 48,000
  // to 44,100 gives 0.845.
  const double fc = cfg->output_rate < cfg->source_rate ? kCutoff * cfg->output_rate / cfg->source_rate : kCutoff;
  const size_t table_floats = static_cast<size_t>(cfg->phases) * cfg->taps;
  state->table = static_cast<float*>(std::malloc(table_floats * sizeof(float)));
  if (!state->table) return RAB_ERR_TABLE;
  build_table(state->table, cfg->taps, cfg->phases, state->half, fc);

  const double ms = cfg->capacity_ms > cfg->target_latency_ms + 40.0 ? cfg->capacity_ms : cfg->target_latency_ms + 40.0;
  // The defaults give 280 ms x 48 + 32 + 2 = 13,474 frames.
  state->capacity = static_cast<int64_t>(ms * cfg->source_rate / 1000.0) + cfg->taps + 2;
  const size_t ring_floats = static_cast<size_t>(state->capacity + cfg->taps) * cfg->channels;
  state->ring = static_cast<float*>(std::calloc(ring_floats, sizeof(float)));
  if (!state->ring) {
    std::free(state->table);
    state->table = nullptr;
    return RAB_ERR_RING;
  }

  // The first window then starts at frame 0 instead of before it.
  state->read_pos = state->half - 1;
  state->step = cfg->source_rate / cfg->output_rate;
  return RAB_OK;
}

// Clearing the pointers makes a second call harmless, as free ignores null.
void rab_free(RabState* state) {
  if (!state) return;
  std::free(state->table);
  std::free(state->ring);
  state->table = nullptr;
  state->ring = nullptr;
}

int32_t rab_push(RabState* s, const int16_t* frames, int32_t count) {
  if (count <= 0) return count;
  const int ch = s->cfg.channels;
  const int64_t cap = s->capacity;
  // Fewer than capacity - 1 frames stay ahead of the reader after every
  // store: once a frame would reach that, it and every later frame of the
  // push drop the oldest one.
  const double room = s->read_pos + static_cast<double>(cap - 2) - static_cast<double>(s->write_pos);
  // With capacity 13,474, read_pos 15 and nothing written, 13,487 frames fit; pushing 13,500 moves
  // the reader on by 13. The shift is a whole number, so the fractional phase survives.
  const int64_t free_frames = room > 0.0 ? static_cast<int64_t>(std::ceil(room)) : 0;
  if (free_frames < count) {
    const int64_t dropped = count - free_frames;
    s->read_pos += static_cast<double>(dropped);
    s->stats.overflow_frames += static_cast<uint64_t>(dropped);
  }

  constexpr float kScale = 1.0f / 32768.0f;
  int64_t idx = static_cast<int64_t>(s->write_pos % static_cast<uint64_t>(cap));
  const int16_t* src = frames;
  // Splits the push at the ring's end: 200 frames at index 13,400 of 13,474 go in as 74 and then
  // 126 from index 0.
  for (int64_t left = count; left > 0;) {
    const int64_t run = left < cap - idx ? left : cap - idx;
    float* dst = s->ring + idx * ch;
    for (int64_t i = 0; i < run * ch; ++i) dst[i] = src[i] * kScale;
    // The first `taps` frames are mirrored behind the end.
    if (idx < s->cfg.taps) {
      // Just the part of the run below taps is copied: with 32 taps, a run of 100 from index 10
      // mirrors 22 frames.
      const int64_t n = (idx + run < s->cfg.taps ? idx + run : s->cfg.taps) - idx;
      std::memcpy(s->ring + (cap + idx) * ch, dst, sizeof(float) * static_cast<size_t>(n * ch));
    }
    src += run * ch;
    left -= run;
    idx = idx + run == cap ? 0 : idx + run;
  }
  s->write_pos += static_cast<uint64_t>(count);
  s->stats.frames_pushed += static_cast<uint64_t>(count);
  return count;
}

int32_t rab_pull(RabState* s, int16_t* out, int32_t count) {
  control(s, count);
  if (s->cfg.channels == 2) {
    pull_frames<2>(s, out, count);
  } else {
    pull_frames<1>(s, out, count);
  }
  // Counts held, faded and pre-start silent frames as well.
  s->stats.frames_pulled += static_cast<uint64_t>(count);
  return count;
}

double rab_fill_ms(const RabState* s) {
  // Negative until the first half - 1 frames arrive, because the reader starts ahead of the
  // writer; reported as 0.
  const double fill = static_cast<double>(s->write_pos) - s->read_pos;
  return fill > 0.0 ? fill * 1000.0 / s->cfg.source_rate : 0.0;
}

// fill_ms and correction date from the latest pull; a push does not refresh them.
void rab_get_stats(const RabState* s, RabStats* stats) { *stats = s->stats; }

}  // extern "C"
