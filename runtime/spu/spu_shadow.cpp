// SPU float shadow mixer and verifier. The float32 expressions are evaluated
// exactly in the order written: this file is built with -ffp-contract=off
// (never -ffast-math), so no multiply-add is fused.
#include "runtime/spu/spu_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Re-mixes tapped voice data in float32 and lets that mix replace the integer frames only while it
// tracks them. spu_shadow_process builds the shadow samples from the tap buffer and feeds both
// mixes to shadow_verifier_judge frame by frame. It then publishes the verdict in s_info and
// overwrites the frames if the verifier accepts. Verifier state persists across calls, since one
// window spans many of them. spu_shadow_reset has to run first: a zeroed verifier has gain 0,
// which would make the shadow mix silent.
int s_shadow_tap_on;
int32_t s_shadow_tap_frame;

namespace {

// One envelope pair is stored per 64 frames, so 1,024 entries make the 65,536-frame window.
constexpr uint32_t kDecimation = 64;
// In history entries: 56 * 64 = 3,584 frames of tolerated delay. It must stay below
// SHADOW_HISTORY, as the remainder (968) is the number of pairs correlated.
constexpr uint32_t kMaxLag = 56;
// Weight of each new frame in the smoothed level, a time constant of about 133 frames.
constexpr float kEnvelopeRate = 0.0075f;
constexpr float kVolumeScale = 1.0f / 16384.0f;  // 2^-14: volume fields hold level >> 1
constexpr float kEnvScale = 1.0f / 32768.0f;
// Source samples are int16: scaled by 2^-15 (exactly) so the mix is in the
// verifier's -1..1 units, like the canonical frames it is compared with.
constexpr float kSampleScale = 1.0f / 32768.0f;

// Thresholds are float32 constants; ratios and correlations are compared in
// double against them.
constexpr double kCalCorrelation = double(0.7f);
constexpr double kGoodCorrelation = double(0.5f);
constexpr double kCalRatioLo = double(0.2f), kCalRatioHi = double(5.0f);
constexpr double kUnityLo = double(0.85f), kUnityHi = double(1.15f);
constexpr double kGoodRatioLo = double(0.55f), kGoodRatioHi = double(1.6f);
constexpr double kCalSpread = double(0.1f);

int s_cfg = 0;
// -1 means not yet resolved; 0 and 1 are the cached answer.
int s_enabled = -1;
ShadowTapFrame s_shadow_tap[SPU_RENDER_TAP_FRAMES];
ShadowVerifier s_verifier;
ShadowInfo s_info;

int resolve_switch() {
  if (s_enabled < 0) {
    // Not psx_switch: the variable is read again after every set_enabled.
    const char* v = std::getenv("PSX_AUDIO_SHADOW");
    // The test for an empty value is needed because strchr also finds the terminating zero, which
    // would turn an empty variable into "on".
    if (v) s_enabled = v[0] != '\0' && std::strchr("1oOtTyY", v[0]) ? 1 : 0;
    else s_enabled = s_cfg;
  }
  return s_enabled;
}

// Largest lag-searched Pearson correlation between the canonical and the
// shadow envelope histories, averaged over the sides that vary.
double best_correlation(const ShadowVerifier& v) {
  // The canonical window stays at entries 56..1023 while the shadow window slides back by the lag,
  // from 56 at lag 0 to 0 at lag 56. Only a canonical mix that trails the shadow is therefore
  // compensated, not one that leads it.
  constexpr uint32_t kPairs = SHADOW_HISTORY - kMaxLag;
  double best = 0.0;
  bool any = false;
  for (uint32_t lag = 0; lag <= kMaxLag; lag += 2) {
    double sum = 0.0;
    int sides = 0;
    for (int side = 0; side < 2; ++side) {
      double mx = 0.0, my = 0.0;
      for (uint32_t k = 0; k < kPairs; ++k) {
        mx += v.canon_hist[kMaxLag + k][side];
        my += v.shadow_hist[kMaxLag - lag + k][side];
      }
      mx /= kPairs;
      my /= kPairs;
      double sxx = 0.0, syy = 0.0, sxy = 0.0;
      for (uint32_t k = 0; k < kPairs; ++k) {
        const double dx = v.canon_hist[kMaxLag + k][side] - mx;
        const double dy = v.shadow_hist[kMaxLag - lag + k][side] - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
      }
      // A flat side has no variance and would divide by zero, so it is left out of the average.
      if (sxx > 1e-12 && syy > 1e-12) {
        sum += sxy / std::sqrt(sxx * syy);
        ++sides;
      }
    }
    if (sides == 0) continue;
    const double r = sum / sides;
    // The flag lets a negative first result count as the best so far, instead of losing to the
    // initial 0.
    if (!any || r > best) best = r;
    any = true;
  }
  return any ? best : 0.0;
}

// Gain calibration from three alike level ratios of loud, well-correlated
// windows. Returns true when the window went to calibration.
bool calibrate(ShadowVerifier& v, double correlation, double ratio) {
  // At most six windows go to calibration; after that the gain stays as it is and every window is
  // judged.
  if (v.calibrated || v.cal_count >= 6) return false;
  if (!(correlation >= kCalCorrelation && ratio >= kCalRatioLo && ratio <= kCalRatioHi &&
        (ratio < kUnityLo || ratio > kUnityHi)))
    return false;
  // Slots are reused in turn: windows 4 to 6 overwrite slots 0 to 2, so from the third window on
  // the array holds the latest three ratios.
  v.cal_ratio[v.cal_count < 3 ? v.cal_count : v.cal_count - 3] = float(ratio);
  ++v.cal_count;
  if (v.cal_count >= 3) {
    const double m = (double(v.cal_ratio[0]) + v.cal_ratio[1] + v.cal_ratio[2]) / 3.0;
    bool alike = true;
    for (float r : v.cal_ratio) alike = alike && std::fabs(r / m - 1.0) < kCalSpread;
    if (alike) {
      // The ratio was measured with the current gain applied, so dividing by its mean brings the
      // level to unity: gain 1 and mean 0.5 give 2. A mean of 0.2 would give 5 and is held at 4.
      double g = v.gain / m;
      g = g < 0.25 ? 0.25 : g > 4.0 ? 4.0 : g;
      v.gain = float(g);
      v.calibrated = 1;
      v.bad_windows = 0;
    }
  }
  return true;
}

// Clamps before the cast, since converting an out-of-range float to an integer is undefined. Full
// scale 1.0 becomes 32768 and is held at 32767; other values truncate toward zero.
int16_t to_sample(float x) {
  const float s = x * 32768.0f;
  if (s >= 32767.0f) return 32767;
  if (s <= -32768.0f) return -32768;
  return int16_t(s);
}

}  // namespace

extern "C" {

void spu_shadow_set_enabled(int on) {
  s_cfg = on != 0;
  s_enabled = -1;
}

int spu_shadow_enabled(void) { return resolve_switch(); }

int spu_shadow_reset(void) {
  shadow_verifier_init(&s_verifier);
  std::memset(&s_info, 0, sizeof s_info);
  const int on = resolve_switch();
  s_info.enabled = uint32_t(on);
  s_info.gain = 1.0f;
  return on;
}

ShadowTapFrame* spu_shadow_tap_buffer(void) { return s_shadow_tap; }
int32_t spu_shadow_tap_count(void) { return s_shadow_tap_frame; }

void shadow_verifier_init(ShadowVerifier* v) {
  std::memset(v, 0, sizeof *v);
  v->gain = 1.0f;
  v->required_windows = 1;
}

int shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r) {
  // Smoothing absolute values compares loudness rather than waveforms, so small phase differences
  // between the mixes do not matter.
  v->canon_env[0] += (std::fabs(canon_l) - v->canon_env[0]) * kEnvelopeRate;
  v->canon_env[1] += (std::fabs(canon_r) - v->canon_env[1]) * kEnvelopeRate;
  v->shadow_env[0] += (std::fabs(shadow_l) - v->shadow_env[0]) * kEnvelopeRate;
  v->shadow_env[1] += (std::fabs(shadow_r) - v->shadow_env[1]) * kEnvelopeRate;
  if (++v->decim < kDecimation) return 0;
  v->decim = 0;
  v->canon_hist[v->hist_count][0] = v->canon_env[0];
  v->canon_hist[v->hist_count][1] = v->canon_env[1];
  v->shadow_hist[v->hist_count][0] = v->shadow_env[0];
  v->shadow_hist[v->hist_count][1] = v->shadow_env[1];
  if (++v->hist_count < SHADOW_HISTORY) return 0;

  double cm[2] = {0, 0}, sm[2] = {0, 0};
  for (uint32_t k = 0; k < SHADOW_HISTORY; ++k)
    for (int side = 0; side < 2; ++side) {
      cm[side] += v->canon_hist[k][side];
      sm[side] += v->shadow_hist[k][side];
    }
  for (int side = 0; side < 2; ++side) {
    cm[side] /= SHADOW_HISTORY;
    sm[side] /= SHADOW_HISTORY;
  }
  const double level = (cm[0] + cm[1]) / 2;
  // About 65 of 32768. Dropping the window also keeps the division by level below well defined,
  // and leaves the good and bad counts untouched.
  if (level < 0.002) {
    // Quiet passages are not judged.
    v->hist_count = 0;
    return 0;
  }
  const double ratio = ((sm[0] + sm[1]) / 2) / level;
  double variance = 0.0;
  for (uint32_t k = 0; k < SHADOW_HISTORY; ++k)
    for (int side = 0; side < 2; ++side) {
      const double d = v->canon_hist[k][side] - cm[side];
      variance += d * d;
    }
  variance /= SHADOW_HISTORY;
  // A steady canonical level has no shape to correlate, so it counts as a full match and the level
  // ratio alone decides.
  const double correlation = variance <= 1e-10 ? 1.0 : best_correlation(*v);
  v->hist_count = 0;
  v->correlation = float(correlation);
  v->level_ratio = float(ratio);

  if (calibrate(*v, correlation, ratio)) return 0;

  const bool good = correlation >= kGoodCorrelation && ratio >= kGoodRatioLo && ratio <= kGoodRatioHi;
  // While in use, a good window cancels one bad one, and a count of three reverts. Bad, good, bad,
  // bad counts 1, 0, 1, 2 and stays in use.
  if (v->in_use) {
    if (good) {
      if (v->bad_windows > 0) --v->bad_windows;
    } else if (++v->bad_windows >= 3) {
      v->in_use = 0;
      v->good_windows = 0;
      v->bad_windows = 0;
      // Each reversion doubles the run of good windows needed to return: 1, 2, 4, 8, then 16 at
      // most.
      v->required_windows = v->required_windows * 2 < 16 ? v->required_windows * 2 : 16;
      ++v->reversions;
      std::snprintf(v->reason, sizeof v->reason,
                    "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                    double(v->correlation), double(v->level_ratio));
    }
  } else if (good) {
    if (++v->good_windows >= v->required_windows) {
      v->in_use = 1;
      v->bad_windows = 0;
    }
  } else {
    // One bad window restarts the count, so the required good windows must be consecutive among
    // those judged.
    v->good_windows = 0;
  }
  return good ? 1 : 2;
}

void spu_shadow_process(SpuFrame* frames, int32_t count) {
  if (!resolve_switch() || count < 1 || !frames) return;
  const int32_t tapped = s_shadow_tap_frame;
  if (tapped <= 0) return;
  // Frames beyond the tapped ones are neither judged nor replaced; they keep the integer mix.
  const int32_t n = tapped < count ? tapped : count;
  static float shadow_l[SPU_RENDER_TAP_FRAMES], shadow_r[SPU_RENDER_TAP_FRAMES];

  // Read once, so a gain calibrated during this call's judging first applies in the next call.
  const float gain = s_verifier.gain;
  for (int32_t i = 0; i < n; ++i) {
    const ShadowTapFrame& f = s_shadow_tap[i];
    if (f.enabled == 0) {
      shadow_l[i] = shadow_r[i] = 0.0f;
      continue;
    }
    float left = 0.0f, right = 0.0f;
    for (const ShadowTapVoice& tv : f.voice) {
      if (!tv.valid) continue;
      // The polynomial gives s1 at t = 0 and approaches s2 as t nears 1.
      const float s0 = tv.s[0], s1 = tv.s[1], s2 = tv.s[2], s3 = tv.s[3], t = tv.t;
      // Catmull-Rom through s0..s3 at t between s1 and s2.
      const float v = (((0.5f * s3 + (-1.5f * s2 + (1.5f * s1 - 0.5f * s0))) * t +
                        (-0.5f * s3 + (2.0f * s2 + (-2.5f * s1 + s0)))) * t +
                       (0.5f * s2 - 0.5f * s0)) * t + s1;
      const float w = (float(tv.env) * kEnvScale) * (v * kSampleScale);
      left += w * (float(tv.vol_l) * kVolumeScale);
      right += w * (float(tv.vol_r) * kVolumeScale);
    }
    left *= float(f.main_l) * kVolumeScale;
    right *= float(f.main_r) * kVolumeScale;
    shadow_l[i] = gain * left;
    shadow_r[i] = gain * right;
  }

  ShadowVerifier& v = s_verifier;
  const bool was_in_use = v.in_use;
  for (int32_t i = 0; i < n; ++i)
    shadow_verifier_judge(&v, float(frames[i].left) / 32768.0f, float(frames[i].right) / 32768.0f, shadow_l[i],
                          shadow_r[i]);

  s_info.enabled = 1;
  s_info.in_use = v.in_use;
  s_info.reversions = v.reversions;
  s_info.correlation = v.correlation;
  s_info.level_ratio = v.level_ratio;
  s_info.gain = v.gain;
  // Reports only the change from in use to reverted. Clearing the verifier's text avoids a repeat,
  // while s_info keeps its copy until a reset or the next reversion.
  if (was_in_use && !v.in_use && v.reason[0]) {
    std::memcpy(s_info.reason, v.reason, sizeof s_info.reason);
    std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \u2014 %s\n", v.reason);
    v.reason[0] = '\0';
  }
  // The state after judging governs all n frames, including those ahead of the one that completed
  // a window.
  if (v.in_use)
    for (int32_t i = 0; i < n; ++i) frames[i] = {to_sample(shadow_l[i]), to_sample(shadow_r[i])};
}

void spu_shadow_get_info(ShadowInfo* out) {
  if (out) *out = s_info;
}

}  // extern "C"
