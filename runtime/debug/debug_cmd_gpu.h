/* GPU state, geometry correction and memory peek commands: the display and
 * drawing state with the widescreen record, the precise-geometry machinery
 * (correction cache, perspective texturing, PGXP) and its switches, kernel
 * blessing, guest words read as loads and VRAM pixels. */
#ifndef PSX_DEBUG_DEBUG_CMD_GPU_H
#define PSX_DEBUG_DEBUG_CMD_GPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void handle_gpu_state(int id, const char* line);
void handle_geom_correction(int id, const char* line);
void handle_pgxp(int id, const char* line);
void handle_kernel_bless(int id, const char* line);
void handle_mem_words(int id, const char* line);
void handle_vram_peek(int id, const char* line);

/* A peek of VRAM pixels: the rectangle from the request ("x", "y" default
 * 0, "w" default 8 and "h" default 1, both clamped to 1..128), the pixels
 * and their text of four lower-case hex digits each. */
typedef struct DebugPeek {
  int x, y, w, h;
  uint16_t* pixels;
  char* hex;
} DebugPeek;
void debug_peek_rect(const char* line, DebugPeek* peek);
/* The buffers; 0 after the "alloc failed" reply. */
int debug_peek_alloc(int id, DebugPeek* peek);
/* The hex text of the pixels read. */
const char* debug_peek_hex(DebugPeek* peek);
void debug_peek_free(DebugPeek* peek);

#ifdef __cplusplus
}
#endif

#endif
