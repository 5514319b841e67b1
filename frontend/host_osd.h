/* On-screen display: toasts, the status line and the volume bar over the
 * game picture, drawn with the built-in 8 x 8 font. */
#ifndef PSX_FRONTEND_HOST_OSD_H
#define PSX_FRONTEND_HOST_OSD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The printable ASCII characters 0x20..0x7E, 8 bytes each: one byte per row,
 * top row first, bit 0 the leftmost pixel (public-domain font8x8 "basic").
 * The project's one 8 x 8 font: the save-state menu draws with it too. */
#define HOST_OSD_FONT_FIRST 0x20
#define HOST_OSD_FONT_GLYPHS 95
extern const uint8_t FONT8X8[HOST_OSD_FONT_GLYPHS][8];

/* Shows a toast for duration ms (2000 when 0 or less); empty text is
 * ignored. */
void host_osd_push(const char* text, int duration);

#ifdef __cplusplus
}
#endif

#endif
