/* Widescreen backdrop hooks of interpreted code: backdrop x sites and the
 * automatic backdrop edge tracking. The site list is kept; the mapping into
 * the wider view is not built yet, so values pass through unchanged. */
#ifndef PSX_GPU_WS_BACKDROP_H
#define PSX_GPU_WS_BACKDROP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Set by the interpreter before psx_ws_backdrop_value so that the call
 * leaves the ring note to it; every call reads and clears it. */
extern uint32_t g_ws_bd_from_interp;

int psx_ws_backdrop_preload(void);
int32_t psx_ws_backdrop_value(int32_t value, int negative, uint32_t magnitude);
void psx_ws_backdrop_ring_note(uint32_t pc, uint32_t kind, uint32_t magnitude, uint32_t source,
                               uint32_t result, int32_t s7, int32_t scratch, uint32_t byte,
                               uint32_t s4, uint32_t s0);
int psx_ws_is_backdrop_site(uint32_t pc);
int32_t psx_ws_backdrop_x(int32_t value);

/* Start-up: the backdrop x sites of game.toml (up to 16, 29-bit; replaces
 * the list). */
void psx_ws_set_backdrop_sites(const uint32_t* addresses, int count);

#ifdef __cplusplus
}
#endif

#endif
