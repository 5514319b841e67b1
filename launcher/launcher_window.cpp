#include "launcher/launcher_window.h"

namespace {
int s_preserve_sdl = 0;
}

extern "C" {

void brenmark_launcher_set_preserve_sdl(int flag) { s_preserve_sdl = flag != 0; }

int brenmark_launcher_run_window(const char*, BrenmarkLauncherCSettings*, BrenmarkLauncherCConfig*, const char*,
                                 const char*, char*, size_t) {
  return BRENMARK_LAUNCHER_NO_WINDOW;
}

}  // extern "C"
