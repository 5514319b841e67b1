// Native-wide targets of the OpenGL renderer. Not offered yet: the table's
// slots 32-38 are empty, so no target exists for any base, nothing is
// replayed and every backdrop gate is 0. The switches are kept for the
// front end and the debug server.
#include "runtime/gpu/gl_internal.h"

static int s_wide_fast = 1;
static int s_ws_ablate = 0;

void gl_wide_reset(void) {}

void gl_wide_replay(int, int, float, float, void (*)(void)) {}

int gl_wide_tex_gate(const int*) { return 0; }

int gl_wide_flat_rect(int, int, int, int, uint16_t) { return 0; }

void gl_wide_rebuild_stencils(void) {}

int gl_wide_surface(int, GLuint*, GLuint*, int*) { return 0; }

void gl_wide_mirror(int) {}

void gl_wide_state(int* cur, int* base, int* width, int* off) {
  *cur = 0;
  *base = 0;
  *width = 0;
  *off = 0;
}

extern "C" void gl_renderer_set_wide_fast(int on) { s_wide_fast = on != 0; }
extern "C" int gl_renderer_get_wide_fast(void) { return s_wide_fast; }

extern "C" int gl_renderer_set_ws_ablate(int mode) {
  s_ws_ablate = (mode >= 0 && mode < 4) ? mode : 0;
  return s_ws_ablate;
}

extern "C" int gl_renderer_get_ws_ablate(void) { return s_ws_ablate; }
