/* Widescreen backdrop hooks of interpreted and overlay code: backdrop x
 * sites (halfword stores of a layer's screen x), the mapping of such an x
 * into the wider view, the automatic backdrop edge values and their ring.
 * Emulation thread only. */
#ifndef PSX_GPU_WS_BACKDROP_H
#define PSX_GPU_WS_BACKDROP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Set by the interpreter before psx_ws_backdrop_value so that the call
 * leaves the ring note to it; every call reads and clears it. */
extern uint32_t g_ws_bd_from_interp;
/* Pixels by which automatic edge values are pushed outward; negative = to
 * the extreme (0 or 0x7FFF). Debug command. */
extern int32_t g_ws_bd_margin;

/* 1 when automatic backdrop handling is on and native-wide is active. */
int psx_ws_backdrop_preload(void);
/* An edge value pushed outward (right edge when is_right); magnitude is the
 * site's offset, noted in the ring. Unchanged when the mode does not apply. */
int32_t psx_ws_backdrop_value(int32_t value, int is_right, uint32_t magnitude);
/* Appends a ring entry stamped with the current frame. */
void psx_ws_backdrop_ring_note(uint32_t pc, uint32_t kind, uint32_t magnitude, uint32_t source,
                               uint32_t result, int32_t ext, int32_t cam, uint32_t cnt,
                               uint32_t base, uint32_t dl);
/* The ring as JSON members; returns the length written (at most size - 1). */
int psx_ws_backdrop_ring_json(char* buf, int size);
int psx_ws_is_backdrop_site(uint32_t pc);
/* A layer x (signed 16-bit) stretched about the display centre in
 * native-wide, squashed in projection mode, else unchanged. */
int32_t psx_ws_backdrop_x(int32_t value);

/* Start-up: the backdrop x sites of game.toml (up to 16, 29-bit; the list is
 * emptied first). */
void psx_ws_set_backdrop_sites(const uint32_t* addresses, int count);

/* Ring of edge values: 512 entries, entry = seq mod 512. */
#define WS_BD_RING_SIZE 512
typedef struct WsBdRingEntry {
  uint32_t frame, pc;
  int32_t k, wc;
  int16_t o, fin;
  int32_t ext, cam, cnt;
  uint32_t base, dl;
} WsBdRingEntry;
extern WsBdRingEntry s_bd_ring[WS_BD_RING_SIZE];
extern uint32_t s_bd_ring_seq;

#ifdef __cplusplus
}
#endif

#endif
