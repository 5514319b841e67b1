#include "runtime/gpu/widescreen.h"

// Least form until widescreen lands: nothing is counted, nothing is enabled.
extern "C" void psx_ws_note_gte_project(int) {}

extern "C" int gpu_ws_precise_nclip_enabled(void) { return 0; }
