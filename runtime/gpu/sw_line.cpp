// Line operations of the software renderer. Not drawn yet: the software
// rasterizer fills these in.
#include "runtime/gpu/sw_renderer.h"

extern "C" void sw_draw_line(int, int, int, int, uint16_t) {}
extern "C" void sw_draw_shaded_line(int, int, uint16_t, int, int, uint16_t) {}
