// Triangle operations of the software renderer. Not drawn yet: the software
// rasterizer fills these in.
#include "runtime/gpu/sw_renderer.h"

extern "C" void sw_set_precise_triangle(int, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
extern "C" void sw_set_perspective_triangle(int, float, float, float) {}
extern "C" int sw_perspective_triangle_count(void) { return 0; }
extern "C" void sw_draw_flat_triangle(int, int, int, int, int, int, uint16_t) {}
extern "C" void sw_draw_gouraud_triangle(int, int, uint16_t, int, int, uint16_t, int, int, uint16_t) {}
extern "C" void sw_draw_textured_triangle(int, int, int, int, int, int, int, int, int, int, int, int, int, int, int) {}
extern "C" void sw_draw_shaded_textured_triangle(int, int, int, int, uint32_t, int, int, int, int, uint32_t, int, int,
                                                 int, int, uint32_t, int, int, int, int) {}
