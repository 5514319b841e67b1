#include "frontend/host_audio.h"

// The audio device, its ring and the SPU pump are not part of this build:
// the run has no sound and the SPU's samples are not rendered.

uint32_t sdl_audio_device = 0;
int g_audio_host_rate = 0;
int s_audio_gate = 0;

extern "C" {

void sdl_audio_pump(int) {}

void sdl_audio_pump_midframe(void) {
  if (s_audio_gate != 1) sdl_audio_pump(s_audio_gate == 2);
}

void host_audio_start(int) {}

void host_audio_shutdown(void) { sdl_audio_device = 0; }

}  // extern "C"
