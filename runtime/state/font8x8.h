/* The project's one 8 x 8 font: the printable ASCII characters 0x20..0x7E,
 * 8 bytes each: one byte per row, top row first, bit 0 the leftmost pixel
 * (public-domain font8x8 "basic"). The save-state menu and the host's
 * on-screen display draw with it. */
#ifndef PSX_STATE_FONT8X8_H
#define PSX_STATE_FONT8X8_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FONT8X8_FIRST 0x20
#define FONT8X8_GLYPHS 95
extern const uint8_t FONT8X8[FONT8X8_GLYPHS][8];

#ifdef __cplusplus
}
#endif

#endif
