// Internal scale and native-wide surfaces of the software renderer. Until the
// hi-res copy lands the renderer stays at scale 1 with no wide surfaces.
#include "runtime/gpu/sw_renderer.h"

extern "C" void sw_renderer_set_scale(int) {}
extern "C" int sw_renderer_scale(void) { return g_scale; }
extern "C" void sw_wide_configure(int, int) {}

extern "C" uint16_t* sw_wide_set_target(int target_x) {
  g_wide_cur = nullptr;
  g_wide_cur_base = target_x;
  return nullptr;
}

extern "C" void sw_wide_disable_target(void) { g_wide_cur = nullptr; }
extern "C" uint16_t* sw_wide_clear(int, int, int, uint16_t) { return nullptr; }
extern "C" uint16_t* sw_wide_clear_margins(int, int, int, uint16_t, int) { return nullptr; }
