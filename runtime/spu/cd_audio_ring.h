/* CD audio ring: CD-DA and decoded XA audio, already 44,100 Hz stereo, from
 * the CD-ROM controller to the SPU mixer. Eight seconds deep; a push that
 * does not fit drops the oldest frames, a take from an empty ring gives
 * silence. Emulation thread only. */
#ifndef PSX_SPU_CD_AUDIO_RING_H
#define PSX_SPU_CD_AUDIO_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_CD_RING_FRAMES 352800u

/* Appends `count` interleaved (left, right) frames; nothing for a null
 * pointer or count < 1. Feeds audio tap 1 and logs audio event 7. */
void spu_cd_audio_push(const int16_t* frames, int32_t count);
/* Empties the ring and zeroes its counters (spu_init calls it too). */
void spu_cd_audio_reset(void);

/* The mixer's frame take, once per output frame while the SPU is enabled:
 * the oldest queued frame, or (0, 0) when the ring is empty (counted as an
 * underflow only with CD audio enabled and after a push). */
void spu_cd_audio_take(int cd_audio_enabled, int16_t* left, int16_t* right);

typedef struct SpuCdAudioStats {
  uint32_t frame_count;      /* frames queued */
  uint32_t read_pos;
  uint32_t write_pos;
  uint64_t push_frames;      /* frames ever accepted */
  uint64_t overflow_frames;  /* dropped because the ring was full */
  uint64_t underflow_frames; /* takes that found it empty */
} SpuCdAudioStats;

/* Zero-fills, then fills; nothing for null. */
void spu_cd_audio_get_stats(SpuCdAudioStats* out);
/* Copies up to `max` queued frames, oldest first, without taking them;
 * returns how many (for tests and the debug server). */
uint32_t spu_cd_audio_peek(int16_t* out, uint32_t max);

#ifdef __cplusplus
}
#endif

#endif
