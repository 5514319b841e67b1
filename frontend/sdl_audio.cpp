/*
 * Hands each request to SDL's audio device functions and keeps no state of its own; the id from
 * psx_sdl_audio_open is SDL's device id, which the other calls take.
 */
#include "frontend/sdl_audio.h"

#include <SDL.h>

#include <cstring>

// request->format goes to SDL without translation, so the two constants must be equal.
static_assert(PSX_AUDIO_S16LE == AUDIO_S16LSB, "the layer's sample format is SDL's");

extern "C" {

uint32_t psx_sdl_audio_open(const PsxAudioRequest* request, PsxAudioObtained* obtained) {
  if (!request) return 0;
  SDL_AudioSpec want;
  SDL_AudioSpec have;
  SDL_zero(want);
  SDL_zero(have);
  want.freq = request->freq;
  want.format = request->format;
  want.channels = request->channels;
  want.samples = request->samples;
  want.callback = request->callback;
  want.userdata = request->userdata;
  // Without this flag SDL converts from the requested rate when the device runs at another one,
  // and have.freq equals the request.
  const int allowed = request->allow_rate_change ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE : 0;
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, allowed);
  // A failed open leaves *obtained untouched.
  if (id != 0 && obtained) {
    std::memset(obtained, 0, sizeof *obtained);
    obtained->freq = have.freq;
    obtained->format = have.format;
    obtained->channels = have.channels;
    obtained->samples = have.samples;
  }
  return id;
}

int psx_sdl_audio_resume(uint32_t id) {
  // SDL's call returns nothing, hence the fixed 0.
  SDL_PauseAudioDevice(id, 0);
  return 0;
}

void psx_sdl_audio_close(uint32_t id) { SDL_CloseAudioDevice(id); }
void psx_sdl_audio_clear(uint32_t id) { SDL_ClearQueuedAudio(id); }
uint32_t psx_sdl_audio_queued_size(uint32_t id) { return SDL_GetQueuedAudioSize(id); }
int psx_sdl_audio_queue(uint32_t id, const void* data, uint32_t bytes) { return SDL_QueueAudio(id, data, bytes); }
void psx_sdl_audio_lock(uint32_t id) { SDL_LockAudioDevice(id); }
void psx_sdl_audio_unlock(uint32_t id) { SDL_UnlockAudioDevice(id); }

}  // extern "C"
