/* SPU voice decoding and envelopes: ADPCM block fetch, Gaussian
 * interpolation, the ADSR envelope, the volume sweeps and the noise
 * generator. The per-sample parts are inline: they are the inner loop of
 * spu_render (24 voices x 44,100 samples a second). */
#ifndef PSX_SPU_SPU_VOICE_H
#define PSX_SPU_SPU_VOICE_H

#include <stdint.h>

#include "runtime/spu/spu_state.h"

extern const int16_t spu_gauss_table[512];

/* Block fetch of a voice whose sample index ran past its block (out of
 * line: once per 28 samples at most pitches). */
void spu_voice_fetch_block(SpuVoice& v, uint32_t voice);

/* One step of a volume sweep driven by its register value (nothing for a
 * fixed volume); spu_sweep_step below is its inline body. */
void sweep_env_step(SpuSweep* s, uint16_t reg);

struct SpuRate {
  int32_t step;
  int32_t inc; /* added to the rate counter each sample; the level moves when bit 15 sets */
};

/* Step and counter increment of a 7-bit rate (shift in bits 6-2, step code in
 * 1-0) at the given level. The phase's largest rate never moves. */
inline SpuRate spu_rate(uint32_t rate, bool decrease, bool exponential, int32_t level, uint32_t top) {
  const int32_t s = int32_t(rate >> 2), c = int32_t(rate & 3);
  const int32_t base = decrease ? -8 + c : 7 - c;
  int32_t step = s < 11 ? base * (1 << (11 - s)) : base;
  int32_t inc = s < 12 ? 0x8000 : 0x8000 >> (s - 11);
  const bool never = rate == top;
  if (inc == 0 && !never) inc = 1;
  if (exponential) {
    if (decrease) {
      step = (step * level) >> 15;
    } else if ((level & 0x6000) == 0x6000) {
      // Rising exponentially slows by four from 0x6000.
      if (s < 10) {
        step >>= 2;
      } else if (s == 10) {
        step = base;
        inc = 0x4000;
      } else {
        inc >>= 2;
        if (inc == 0 && !never) inc = 1;
      }
    }
  }
  return {step, inc};
}

inline void spu_sweep_step(SpuSweep& s, uint16_t reg) {
  if (!(reg & 0x8000u)) return;
  const bool negative = reg & 0x1000u;
  int32_t mag = negative ? -int32_t(s.level) : s.level;
  mag = mag < 0 ? 0 : mag > 0x7FFF ? 0x7FFF : mag;
  const SpuRate r = spu_rate(reg & 0x7Fu, reg & 0x2000u, reg & 0x4000u, mag, 127);
  s.counter += r.inc;
  if (s.counter & 0x8000) {
    s.counter = 0;
    mag += r.step;
    mag = mag < 0 ? 0 : mag > 0x7FFF ? 0x7FFF : mag;
    s.level = int16_t(negative ? -mag : mag);
  }
}

/* The ADSR step after a sample; a released voice that reaches 0 stops. */
inline void spu_voice_envelope_step(SpuVoice& v, uint16_t adsr_lo, uint16_t adsr_hi) {
  const uint8_t start_phase = v.env_phase;
  uint8_t phase = start_phase;
  const int32_t level = v.env;
  if (phase == SPU_ENV_ATTACK && level == 0x7FFF) phase = SPU_ENV_DECAY;
  uint32_t rate, top = 127;
  bool decrease, exponential;
  switch (phase) {
    case SPU_ENV_ATTACK:
      rate = (adsr_lo >> 8) & 0x7Fu;
      decrease = false;
      exponential = adsr_lo & 0x8000u;
      break;
    case SPU_ENV_DECAY:
      rate = ((adsr_lo >> 4) & 0xFu) << 2;
      decrease = true;
      exponential = true;
      break;
    case SPU_ENV_SUSTAIN:
      rate = (adsr_hi >> 6) & 0x7Fu;
      decrease = adsr_hi & 0x4000u;
      exponential = adsr_hi & 0x8000u;
      break;
    default:
      rate = (adsr_hi & 0x1Fu) << 2;
      decrease = true;
      exponential = adsr_hi & 0x20u;
      top = 124;
      break;
  }
  const SpuRate r = spu_rate(rate, decrease, exponential, level, top);
  int32_t counter = v.env_counter + r.inc;
  if (counter & 0x8000) {
    counter = 0;
    int16_t next = int16_t(uint16_t(level + r.step));
    switch (phase) {
      case SPU_ENV_ATTACK:
        if (next < 0 && level >= 0) next = 0x7FFF;
        break;
      case SPU_ENV_DECAY:
        if (next < 0) next = 0;
        if (uint32_t(uint16_t(next)) < ((adsr_lo & 0xFu) + 1) * 0x800u) phase = SPU_ENV_SUSTAIN;
        break;
      case SPU_ENV_SUSTAIN:
        if (next < 0) next = decrease ? 0 : 0x7FFF;
        break;
      default:
        if (next < 0) next = 0;
        break;
    }
    v.env = next;
  }
  v.env_counter = counter;
  v.env_phase = phase;
  if (start_phase == SPU_ENV_RELEASE && v.env == 0) v.active = 0;
}

/* Interpolated source sample at the voice's position: the four Gaussian
 * weights of the position fraction over x[i-3..i]. */
inline int32_t spu_voice_interpolate(const SpuVoice& v) {
  const uint32_t p = (v.pitch_counter >> 4) & 0xFFu;
  const int16_t* x = v.decoded + v.sample_idx;
  const int16_t* g = spu_gauss_table;
  const int32_t sum = g[255 - p] * x[0] + g[511 - p] * x[1] + g[256 + p] * x[2] + g[p] * x[3];
  return int16_t(uint16_t(uint32_t(sum >> 15)));
}

/* Moves the position by the pitch; a remainder past the block's end waits
 * for the next block. */
inline void spu_voice_advance(SpuVoice& v, uint16_t pitch) {
  v.pitch_counter += pitch & 0x3FFFu;
  uint32_t k = v.pitch_counter >> 12;
  const uint32_t room = uint32_t(28 - v.sample_idx);
  if (k > room) k = room;
  v.sample_idx += int32_t(k);
  v.pitch_counter -= k << 12;
}

/* The noise generator, once per frame after the voices. */
inline void spu_noise_step(uint16_t ctrl) {
  g_spu.noise_timer -= 4 + ((ctrl >> 8) & 3);
  if (g_spu.noise_timer < 0) {
    const uint32_t l = g_spu.noise_lfsr;
    const uint32_t bit = ((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10) ^ 1u) & 1u;
    g_spu.noise_lfsr = uint16_t((l << 1) | bit);
    const int32_t add = 0x20000 >> ((ctrl >> 10) & 0xF);
    g_spu.noise_timer += add;
    if (g_spu.noise_timer < 0) g_spu.noise_timer += add;
  }
}

#endif
