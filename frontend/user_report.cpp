#include "frontend/user_report.h"

#include <SDL.h>

#include <cstdio>

#include "frontend/host_config.h"

extern "C" void launcher_warning(const char* caption, const char* text) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  if (!g_headless) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption, text, nullptr);
}
