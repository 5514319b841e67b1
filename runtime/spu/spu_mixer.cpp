// SPU mixer: per output frame the 24 voices with their volumes, one frame of
// CD audio, the four capture areas, the noise generator, the reverb at half
// rate and the main volume; then the statistics, the float shadow and the
// audio trace taps.
#include <cstring>

#include "runtime/debug/phase_sampler.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/cd_audio_ring.h"
#include "runtime/spu/spu.h"
#include "runtime/spu/spu_shadow.h"
#include "runtime/spu/spu_state.h"
#include "runtime/spu/spu_voice.h"

namespace {

constexpr int32_t kTapFrames = SPU_RENDER_TAP_FRAMES;
constexpr uint32_t kCaptureCdL = 0x000, kCaptureCdR = 0x400, kCaptureVoice1 = 0x800, kCaptureVoice3 = 0xC00;

// Dry voice mix of the call's first frames (audio tap 3).
SpuFrame s_voice_sum[kTapFrames];

// What a call reads once and holds for all its frames.
struct CallSetup {
  uint16_t ctrl;
  bool cd_audio;   // CD audio into the output
  bool cd_reverb;  // CD audio into the reverb too
  int reverb_writes;
  int32_t cd_vol_l, cd_vol_r;
  uint32_t eon, non;
  uint64_t sweeps;  // bit 2v + side: that voice volume is in sweep mode
  int32_t tapped;   // frames with a voice-sum and shadow-tap entry
  ShadowTapFrame* shadow_tap;
};

struct FrameMix {
  int32_t dry_l = 0, dry_r = 0, rev_l = 0, rev_r = 0;
  int32_t voice1 = 0, voice3 = 0;  // for the capture areas
};

// Voices active now, bit v for voice v.
uint32_t live_voices() {
  uint32_t m = 0;
  for (uint32_t v = 0; v < 24; ++v) m |= uint32_t(g_spu.voices[v].active != 0) << v;
  return m;
}

// Voice volumes in sweep mode: the only ones a sweep step moves.
uint64_t sweeping_volumes() {
  uint64_t m = 0;
  for (uint32_t k = 0; k < 48; ++k) m |= uint64_t(g_spu.spu_regs[(k >> 1) * SPU_VOICE_REGS + (k & 1)] >> 15) << k;
  return m;
}

// Active voice v's enveloped sample for this frame, then its envelope and
// position step.
template <bool kShadow>
inline int32_t voice_step(const CallSetup& c, uint32_t v, ShadowTapFrame* tap) {
  SpuVoice& voice = g_spu.voices[v];
  const uint16_t* r = &g_spu.spu_regs[v * SPU_VOICE_REGS];
  if (voice.sample_idx > 27) spu_voice_fetch_block(voice, v);
  int32_t e = 0;
  if (voice.env != 0) {  // a level of 0 gives 0 from any source
    const int32_t raw = (c.non >> v) & 1u ? int32_t(int16_t(g_spu.noise_lfsr)) : spu_voice_interpolate(voice);
    e = spu_clamp16((raw * int32_t(uint16_t(voice.env))) >> 15);
  }
  if (kShadow && tap) {
    ShadowTapVoice& t = tap->voice[v];
    const int32_t i = voice.sample_idx;
    const int16_t* s = voice.samples();
    t.s[0] = s[(i > 1 ? i : 1) - 1];
    t.s[1] = s[i];
    t.s[2] = s[(i < 26 ? i : 26) + 1];
    t.s[3] = s[(i < 25 ? i : 25) + 2];
    t.t = float(voice.pitch_counter) / 4096.0f;
    t.env = uint16_t(voice.env);
    t.valid = 1;
  }
  spu_voice_envelope_step(voice, r[SPU_V_ADSR_LO], r[SPU_V_ADSR_HI]);
  spu_voice_advance(voice, r[SPU_V_PITCH]);
  return e;
}

// Voice v's sample e into the sums with its volumes.
inline void mix_voice(const CallSetup& c, uint32_t v, int32_t e, FrameMix& m) {
  const uint16_t* r = &g_spu.spu_regs[v * SPU_VOICE_REGS];
  const int32_t l = (spu_volume_level(r[SPU_V_VOL_L], g_spu.sweep_voice_env[v][0]) * e) >> 15;
  const int32_t rr = (spu_volume_level(r[SPU_V_VOL_R], g_spu.sweep_voice_env[v][1]) * e) >> 15;
  m.dry_l += l;
  m.dry_r += rr;
  if ((c.eon >> v) & 1u) {
    m.rev_l += l;
    m.rev_r += rr;
  }
}

// Voice sweeps then the 24 voices, for one frame. Without the shadow tap
// only what moves is visited: the volumes in sweep mode and the `live`
// voices (a voice stops only here, when its release ends; none starts
// during a call), since an inactive voice adds nothing. With it, all of
// them, as the tap needs every voice's volumes.
template <bool kShadow>
inline void mix_voices(const CallSetup& c, ShadowTapFrame* tap, FrameMix& m, uint32_t& live) {
  uint16_t* regs = g_spu.spu_regs;
  if (!kShadow) {
    for (uint64_t s = c.sweeps; s != 0; s &= s - 1) {
      const uint32_t k = uint32_t(__builtin_ctzll(s));
      spu_sweep_step(g_spu.sweep_voice_env[k >> 1][k & 1], regs[(k >> 1) * SPU_VOICE_REGS + (k & 1)]);
    }
    for (uint32_t v = 0; v < 24; ++v) {
      if (!((live >> v) & 1u)) continue;
      const int32_t e = voice_step<false>(c, v, nullptr);
      if (!g_spu.voices[v].active) live &= ~(1u << v);
      if (e != 0) mix_voice(c, v, e, m);
      if (v == 1) m.voice1 = e;
      if (v == 3) m.voice3 = e;
    }
    return;
  }
  for (uint32_t v = 0; v < 24; ++v) {
    spu_sweep_step(g_spu.sweep_voice_env[v][0], regs[v * SPU_VOICE_REGS + SPU_V_VOL_L]);
    spu_sweep_step(g_spu.sweep_voice_env[v][1], regs[v * SPU_VOICE_REGS + SPU_V_VOL_R]);
  }
  for (uint32_t v = 0; v < 24; ++v) {
    const int32_t e = g_spu.voices[v].active ? voice_step<kShadow>(c, v, tap) : 0;
    if (tap) {
      const uint16_t* r = &regs[v * SPU_VOICE_REGS];
      tap->voice[v].vol_l = int16_t(spu_volume_level(r[SPU_V_VOL_L], g_spu.sweep_voice_env[v][0]) >> 1);
      tap->voice[v].vol_r = int16_t(spu_volume_level(r[SPU_V_VOL_R], g_spu.sweep_voice_env[v][1]) >> 1);
    }
    if (e != 0) mix_voice(c, v, e, m);
    if (v == 1) m.voice1 = e;
    if (v == 3) m.voice3 = e;
  }
}

inline void capture_write(uint32_t addr, int32_t v) {
  spu_irq_test(addr, 2);
  spu_ram_set_half(addr, int16_t(v));
}

// One frame. kVoices: a voice was active at call set-up (full path);
// kShadow: the shadow tap is on.
template <bool kVoices, bool kShadow>
inline SpuFrame render_frame(const CallSetup& c, int32_t i, int32_t main_l, int32_t main_r, uint32_t& live) {
  ShadowTapFrame* tap = kShadow && i < c.tapped ? &c.shadow_tap[i] : nullptr;
  spu_sweep_step(g_spu.sweep_main_env[0], g_spu.spu_regs[SPU_R_MAIN_L]);
  spu_sweep_step(g_spu.sweep_main_env[1], g_spu.spu_regs[SPU_R_MAIN_R]);

  FrameMix m;
  if (kVoices) mix_voices<kShadow>(c, tap, m, live);
  if (i < c.tapped) s_voice_sum[i] = {spu_clamp16(m.dry_l), spu_clamp16(m.dry_r)};

  int16_t cd_l, cd_r;
  spu_cd_audio_take(c.cd_audio, &cd_l, &cd_r);
  const int32_t cd_out_l = (c.cd_vol_l * cd_l) >> 15, cd_out_r = (c.cd_vol_r * cd_r) >> 15;
  if (c.cd_reverb) {
    m.rev_l += cd_out_l;
    m.rev_r += cd_out_r;
  }

  const uint32_t pos = g_spu.capture_pos;
  capture_write(kCaptureCdL + pos, cd_l);
  capture_write(kCaptureCdR + pos, cd_r);
  capture_write(kCaptureVoice1 + pos, m.voice1);
  capture_write(kCaptureVoice3 + pos, m.voice3);
  g_spu.capture_pos = (pos + 2) & 0x3FFu;

  spu_noise_step(c.ctrl);

  // The reverb runs at 22,050 Hz: the even frame holds its input, the odd
  // frame steps it on the average and interpolates the output.
  int32_t rev_l, rev_r;
  if (g_spu.rev_phase == 0) {
    g_spu.rev_in_hold_l = m.rev_l;
    g_spu.rev_in_hold_r = m.rev_r;
    rev_l = g_spu.rev_out_l;
    rev_r = g_spu.rev_out_r;
    g_spu.rev_phase = 1;
  } else {
    const int32_t in_l = spu_clamp16((m.rev_l + g_spu.rev_in_hold_l) >> 1);
    const int32_t in_r = spu_clamp16((m.rev_r + g_spu.rev_in_hold_r) >> 1);
    const int32_t old_l = g_spu.rev_out_l, old_r = g_spu.rev_out_r;
    reverb_step(in_l, in_r, c.reverb_writes);
    rev_l = (old_l + g_spu.rev_out_l) >> 1;
    rev_r = (old_r + g_spu.rev_out_r) >> 1;
    g_spu.rev_phase = 0;
  }

  const int32_t l = spu_clamp16(rev_l + m.dry_l + (c.cd_audio ? cd_out_l : 0));
  const int32_t r = spu_clamp16(rev_r + m.dry_r + (c.cd_audio ? cd_out_r : 0));
  const int32_t out_l = (l * main_l) >> 15, out_r = (r * main_r) >> 15;
  return {int16_t(out_l > 32767 ? 32767 : out_l), int16_t(out_r > 32767 ? 32767 : out_r)};
}

template <bool kVoices, bool kShadow>
int32_t render_frames(const CallSetup& c, bool enabled, SpuFrame* out, int32_t frames) {
  int32_t call_peak = 0;
  uint64_t nonzero = 0;
  uint32_t live = kVoices ? live_voices() : 0;
  for (int32_t i = 0; i < frames; ++i) {
    // Main levels as they stand before this frame's sweep step.
    const int32_t main_l = spu_volume_level(g_spu.spu_regs[SPU_R_MAIN_L], g_spu.sweep_main_env[0]);
    const int32_t main_r = spu_volume_level(g_spu.spu_regs[SPU_R_MAIN_R], g_spu.sweep_main_env[1]);
    const SpuFrame f = enabled ? render_frame<kVoices, kShadow>(c, i, main_l, main_r, live) : SpuFrame{0, 0};
    out[i] = f;
    const int32_t ml = f.left < 0 ? -f.left : f.left, mr = f.right < 0 ? -f.right : f.right;
    const int32_t mag = ml > mr ? ml : mr;
    nonzero += mag != 0;
    if (mag > call_peak) call_peak = mag;
    if (kShadow && i < c.tapped) {
      ShadowTapFrame& t = c.shadow_tap[i];
      t.main_l = int16_t(main_l >> 1);
      t.main_r = int16_t(main_r >> 1);
      t.enabled = (c.ctrl >> 15) & 1;
      s_shadow_tap_frame = i + 1;
    }
  }
  g_spu.nonzero_frames += nonzero;
  return call_peak;
}

}  // namespace

extern "C" void spu_render(SpuFrame* out, int32_t frames) {
  if (!out || frames < 1) return;
  const PhasePartScope part(PHASE_PART_SPU_MIX);
  CallSetup c;
  c.ctrl = g_spu.spu_regs[SPU_R_CTRL];
  const bool enabled = c.ctrl & SPU_CTRL_ENABLE;
  c.cd_audio = c.ctrl & SPU_CTRL_CD_AUDIO;
  c.cd_reverb = (c.ctrl & (SPU_CTRL_CD_AUDIO | SPU_CTRL_CD_REVERB)) == (SPU_CTRL_CD_AUDIO | SPU_CTRL_CD_REVERB);
  c.reverb_writes = (c.ctrl & SPU_CTRL_REVERB_WRITES) ? 1 : 0;
  c.cd_vol_l = int16_t(g_spu.spu_regs[SPU_R_CD_VOL_L]);
  c.cd_vol_r = int16_t(g_spu.spu_regs[SPU_R_CD_VOL_R]);
  c.eon = spu_reg_pair(SPU_R_EON_LO);
  c.non = spu_reg_pair(SPU_R_NON_LO);
  c.sweeps = sweeping_volumes();
  const bool voices = enabled && live_voices() != 0;
  const bool shadow = spu_shadow_enabled() != 0;
  s_shadow_tap_on = shadow;
  s_shadow_tap_frame = 0;
  c.tapped = frames < kTapFrames ? frames : kTapFrames;
  c.shadow_tap = spu_shadow_tap_buffer();
  if (shadow) std::memset(c.shadow_tap, 0, size_t(c.tapped) * sizeof(ShadowTapFrame));

  int32_t call_peak;
  if (!shadow && enabled && !voices) {
    // Quiet path: no voice stage, and tap 3 hears silence.
    audio_trace_silence(AUDIO_TAP_VOICE_MIX, frames);
    const int32_t tapped = c.tapped;
    c.tapped = 0;
    call_peak = render_frames<false, false>(c, true, out, frames);
    c.tapped = tapped;
  } else {
    if (shadow)
      call_peak = voices ? render_frames<true, true>(c, enabled, out, frames)
                         : render_frames<false, true>(c, enabled, out, frames);
    else
      call_peak = voices ? render_frames<true, false>(c, enabled, out, frames)
                         : render_frames<false, false>(c, enabled, out, frames);
    if (enabled) {
      audio_trace_pcm(AUDIO_TAP_VOICE_MIX, &s_voice_sum[0].left, c.tapped);
      audio_trace_silence(AUDIO_TAP_VOICE_MIX, frames - c.tapped);
    }
  }

  g_spu.render_frames += uint64_t(frames);
  g_spu.last_peak = call_peak;
  if (call_peak > g_spu.peak) g_spu.peak = call_peak;
  spu_shadow_process(out, frames);
  audio_trace_pcm(AUDIO_TAP_SPU_OUT, &out[0].left, frames);
}
