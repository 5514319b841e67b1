/* SPU float shadow mixer and its verifier.
 *
 * Beside the integer mix, the renderer taps each voice's four source
 * samples, position fraction, envelope and volumes for the first 2,048
 * frames of every call; spu_shadow_process re-mixes them in float32 with
 * cubic interpolation (no reverb, no CD audio). A verifier compares the
 * smoothed loudness of both mixes over windows of 65,536 frames; only while
 * it judges them alike does the shadow mix replace the output. Off by
 * default: the front end passes its setting, PSX_AUDIO_SHADOW overrides it.
 * Emulation thread only.
 */
#ifndef PSX_SPU_SPU_SHADOW_H
#define PSX_SPU_SPU_SHADOW_H

#include <stdint.h>

#include "runtime/spu/spu.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SHADOW_HISTORY 1024u
#define SHADOW_REASON_CHARS 160

typedef struct ShadowTapVoice {
  int16_t s[4];    /* source samples around the position */
  float t;         /* position fraction, pitch_counter / 4096 */
  uint16_t env;    /* envelope level before the frame's step */
  int16_t vol_l;   /* current volumes >> 1 */
  int16_t vol_r;
  uint8_t valid;   /* the voice was active and rendered */
} ShadowTapVoice;

typedef struct ShadowTapFrame {
  ShadowTapVoice voice[24];
  int16_t main_l; /* main volume levels >> 1 */
  int16_t main_r;
  int32_t enabled; /* SPUCNT bit 15 */
} ShadowTapFrame;

typedef struct ShadowVerifier {
  float canon_env[2];
  float shadow_env[2];
  float canon_hist[SHADOW_HISTORY][2];
  float shadow_hist[SHADOW_HISTORY][2];
  uint32_t hist_count;
  uint32_t decim;
  uint32_t bad_windows;
  float gain;
  uint8_t calibrated;
  float cal_ratio[3];
  uint32_t cal_count;
  uint8_t in_use;
  uint32_t required_windows;
  uint32_t good_windows;
  uint64_t reversions;
  char reason[SHADOW_REASON_CHARS];
  float correlation;
  float level_ratio;
} ShadowVerifier;

typedef struct ShadowInfo {
  uint32_t enabled;
  uint32_t in_use;
  uint64_t reversions;
  float correlation;
  float level_ratio;
  float gain;
  char reason[SHADOW_REASON_CHARS];
} ShadowInfo;

/* The configured setting; the switch is resolved again on next use. */
void spu_shadow_set_enabled(int on);
/* The resolved switch: PSX_AUDIO_SHADOW when present (on for a first
 * character of 1, o, O, t, T, y, Y), else the configured setting. */
int spu_shadow_enabled(void);
/* Verifier and info back to their start; returns the switch. */
int spu_shadow_reset(void);

ShadowTapFrame* spu_shadow_tap_buffer(void);
int32_t spu_shadow_tap_count(void);
/* Called by spu_render with its final integer frames. */
void spu_shadow_process(SpuFrame* frames, int32_t count);

void shadow_verifier_init(ShadowVerifier* v);
/* One frame, samples scaled to -1..1: 0 no judgment, 1 good window, 2 bad. */
int shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r);

void spu_shadow_get_info(ShadowInfo* out);

/* The renderer's side of the tap (spu_render only). */
extern int s_shadow_tap_on;
extern int32_t s_shadow_tap_frame;

#ifdef __cplusplus
}
#endif

#endif
