/*
 * Brings up the host side once the machine is set up: SDL with input and audio, then the window,
 * and last the vblank callback through which guest frames reach the host. A headless run skips SDL
 * input and the window but still starts audio in its own mode and installs the callback.
 */
#include "frontend/host_setup.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "frontend/host_audio.h"
#include "frontend/host_config.h"
#include "frontend/host_frame.h"
#include "frontend/host_input.h"
#include "frontend/host_video.h"
#include "runtime/gpu/gpu.h"

namespace {

bool open_input_and_audio(const HostSetupInputs& in) {
  // The hints are set ahead of SDL_Init and the device refresh, so they are in place when SDL
  // opens controllers and textures.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, g_video_aa ? "1" : "0");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
  SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1", SDL_HINT_OVERRIDE);
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
  // SDL may already be running at this point; then neither the DPI hints nor SDL_Init are applied
  // again.
  if (!SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER)) {
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
      std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
      return false;
    }
  }
  load_input_config(in.argv0);
  // Negative means unset, while 0 is a real setting. With a general value of 4000 and pads {-1,
  // 0}, player one gets 4000 and player two gets 0; larger values are capped at kAxisMax.
  const int global = in.deadzone >= 0 ? std::min(in.deadzone, kAxisMax) : kDeadzoneDefault;
  for (int p = 0; p < 2; ++p) {
    g_players[p].deadzone = in.pad_deadzone[p] >= 0 ? std::min(in.pad_deadzone[p], kAxisMax) : global;
  }
  controller_deadzone = g_players[0].deadzone;
  refresh_player_devices();
  host_audio_startup(0);
  return true;
}

}  // namespace

bool host_setup(const HostSetupInputs& in) {
  if (g_headless) {
    host_audio_startup(1);
    std::printf("psxbrenmark: headless frontend enabled\n");
  } else if (!open_input_and_audio(in) || !host_video_open(in.window_title, in.argv0, in.netplay)) {
    return false;
  }
  gpu_set_vblank_callback(sdl_vblank_present);
  return true;
}
