// Rectangle operations of the software renderer. Not drawn yet: the software
// rasterizer fills these in.
#include "runtime/gpu/sw_renderer.h"

extern "C" void sw_draw_flat_rect(int, int, int, int, uint16_t) {}
extern "C" void sw_draw_textured_rect(int, int, int, int, int, int, int, int, int) {}
extern "C" void sw_draw_textured_rect_scaled(int, int, int, int, int, int, int, int, int, int, int) {}
