// Drawing half of GP0 primitive execution (polygons, lines, rectangles and the
// vertex pipeline). Drawing packets are counted and recorded by the preamble
// and otherwise ignored until the software rasterizer lands.
#include "runtime/gpu/gpu_state.h"

void gp0_exec_draw(uint32_t) {}
