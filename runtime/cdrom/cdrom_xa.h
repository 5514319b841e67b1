/* XA-ADPCM and CD audio sample work of the CD-ROM controller: decoding one
 * Form 2 audio sector, resampling to 44,100 Hz, the volume matrix and the
 * silent-run log. Pure functions over caller buffers (no allocation). */
#ifndef PSX_CDROM_XA_H
#define PSX_CDROM_XA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CDROM_XA_DATA_BYTES 2304      /* 18 sound groups of 128 bytes */
#define CDROM_XA_MAX_FRAMES 4032      /* decoded frames of one sector (mono) */
#define CDROM_XA_OUT_FRAMES 9408      /* resampled frames of one sector at most */

/* 1 when the coding byte is one this decoder plays: 4-bit samples at 37,800
 * or 18,900 Hz. */
int cdrom_xa_coding_supported(uint8_t coding);
/* Source rate of a supported coding. */
int32_t cdrom_xa_coding_rate(uint8_t coding);

/* Channels of a coding: 2 for stereo, else 1. */
#define CDROM_XA_CHANNELS(coding) (((coding) & 1) ? 2 : 1)

/* Decodes the 2,304 sound bytes (raw sector byte 24 on): 4,032 mono
 * samples, or 2,016 interleaved stereo frames. hist_l/hist_r hold the
 * previous and second-previous sample of each channel and carry over
 * between sectors (after a mono sector both hold the mono history). Returns
 * the frame count. */
int32_t cdrom_xa_decode(const uint8_t* data, uint8_t coding, int32_t hist_l[2], int32_t hist_r[2],
                        int16_t* out);

/* Linear resampling of one sector's frames (1 or 2 channels) from `rate`
 * (37,800 or 18,900) to 44,100 Hz stereo, from phase 0; mono samples go to
 * both channels. At most `max_out` frames; returns the count. */
int32_t cdrom_xa_resample(const int16_t* in, int32_t frames, int channels, int32_t rate, int16_t* out,
                          int32_t max_out);

/* The CD audio volume matrix (LL, LR, RL, RR; 0x80 = unity) applied in
 * place; a unity matrix leaves the frames as they are and returns 0. */
int cdrom_cd_apply_volume(int16_t* frames, int32_t count, const uint8_t vol[4]);

/* Logs every run of 64 or more silent frames (1 or 2 channels) as audio
 * event 9 with the LBA and start x 2^14 (masked to 0x0FFFC000) + run length
 * (at most 0x3FFF), plus `tag`. */
void cdrom_xa_log_silent_runs(const int16_t* frames, int32_t count, int channels, int32_t lba, uint32_t tag);

#ifdef __cplusplus
}
#endif

#endif
