#include "frontend/window_icon.h"

// Window icons are not part of this build: the window keeps the system's.
void psx_apply_window_icon(SDL_Window*, const char*) {}
