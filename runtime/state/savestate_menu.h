/* The save-state menu's 640 x 480 panel: twelve slots three at a time with
 * thumbnails and dates, the selection highlighted, and a footer of button
 * glyphs and keys. The front end owns the menu's input and mirrors its open
 * flag and selected slot here; this module only draws, and only when
 * something changed. Emulation thread only. */
#ifndef PSX_STATE_SAVESTATE_MENU_H
#define PSX_STATE_SAVESTATE_MENU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SAVESTATE_MENU_W 640
#define SAVESTATE_MENU_H 480

/* Mirrors the menu (slot clamped to 0..11); a change makes the panel stale. */
void psx_savestate_menu_set_state(int open, int slot);
/* Slot contents changed (after a good save): the panel is stale. */
void psx_savestate_menu_note_slots_changed(void);
/* 1 while the menu is open: the presenter keeps presenting its overlay. */
int psx_savestate_menu_needs_present(void);
/* While open: 1 with the panel (0xAARRGGBB, 640 x 480), redrawn when stale;
 * else 0 with null, 0 and 0. Each output is optional. */
int psx_savestate_menu_overlay_image(uint32_t** pixels, int* width, int* height);

#ifdef __cplusplus
}
#endif

#endif
