/* The thin SDL audio device layer: open, resume, close, queue and lock the
 * default output device. Each call is one use of SDL's audio interface. */
#ifndef PSX_FRONTEND_SDL_AUDIO_H
#define PSX_FRONTEND_SDL_AUDIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Signed 16-bit little-endian samples. */
#define PSX_AUDIO_S16LE 0x8010u

typedef void (*PsxAudioCallback)(void* userdata, uint8_t* stream, int bytes);

typedef struct PsxAudioRequest {
  int32_t freq;
  uint16_t format;
  uint8_t channels;
  uint16_t samples;            /* frames per device buffer */
  int32_t allow_rate_change;   /* the device may pick its own rate */
  PsxAudioCallback callback;   /* null: queue mode */
  void* userdata;
} PsxAudioRequest;

typedef struct PsxAudioObtained {
  int32_t freq;
  uint16_t format;
  uint8_t channels;
  uint16_t samples;
} PsxAudioObtained;

/* Opens the default output device (paused); fills a non-null `obtained`.
 * Returns the device id, 0 on failure. */
uint32_t psx_sdl_audio_open(const PsxAudioRequest* request, PsxAudioObtained* obtained);
/* Unpauses the device; returns 0. */
int psx_sdl_audio_resume(uint32_t id);
void psx_sdl_audio_close(uint32_t id);
/* Drops everything queued. */
void psx_sdl_audio_clear(uint32_t id);
/* Bytes queued (queue mode). */
uint32_t psx_sdl_audio_queued_size(uint32_t id);
/* Appends bytes to the queue; 0 on success. */
int psx_sdl_audio_queue(uint32_t id, const void* data, uint32_t bytes);
/* Excludes the device callback between the two. */
void psx_sdl_audio_lock(uint32_t id);
void psx_sdl_audio_unlock(uint32_t id);

#ifdef __cplusplus
}
#endif

#endif
