#include "frontend/host_frame.h"

// The host frame is not part of this build: a guest frame does nothing on
// the host side.
extern "C" void sdl_vblank_present(void) {}
extern "C" void host_frame_reset(void) {}
