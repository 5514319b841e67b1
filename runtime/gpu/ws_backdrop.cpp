#include "runtime/gpu/ws_backdrop.h"

// Native-wide backdrop handling is not built yet: nothing is classified as a
// backdrop and every value keeps the game's 4:3 position.

extern "C" {
uint32_t g_ws_bd_from_interp = 0;
}

extern "C" int psx_ws_backdrop_preload(void) { return 0; }

extern "C" int32_t psx_ws_backdrop_value(int32_t value, int, uint32_t) {
  g_ws_bd_from_interp = 0;
  return value;
}

extern "C" void psx_ws_backdrop_ring_note(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t,
                                          int32_t, uint32_t, uint32_t, uint32_t) {}

extern "C" int psx_ws_is_backdrop_site(uint32_t) { return 0; }

extern "C" int32_t psx_ws_backdrop_x(int32_t value) { return value; }

// No backdrop site list is kept yet.
extern "C" void psx_ws_set_backdrop_sites(const uint32_t*, int) {}
