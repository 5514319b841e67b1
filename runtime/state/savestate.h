/* Savestates: queued saves and loads run at interrupt-check points, the
 * boot-state capture, and the in-game savestate menu image. */
#ifndef PSX_STATE_SAVESTATE_H
#define PSX_STATE_SAVESTATE_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Guest start: "_disc%d" in slot file names for a disc number above 0. */
void savestate_set_disc_scope(int disc);
/* Guest start: slots live in root/token (created); the checksums and entry
 * point identify the game and BIOS they belong to. */
void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry, const char* token,
                         uint32_t open_bios_sum);
/* Queues a load of slot 0..11 for the next safe point; 1 when queued. */
int savestate_request_load(int slot);

/* Runs a queued save or load; a load does not return. */
void savestate_poll(CPUState* ctx, uint32_t resume_pc_hint);
/* Fourth game-start action: writes the armed boot-state capture, if any. */
void boot_state_trigger_capture(CPUState* ctx);
/* 1 with the menu's 640 x 480 image while the menu is open; else 0 with a
 * null image and zero sizes. Each output is optional. */
int psx_savestate_menu_overlay_image(uint32_t** pixels, int* width, int* height);
/* Shows or hides the menu panel with the highlighted slot; refreshes its
 * slot list; 1 while open (the presenter then presents every frame). */
void psx_savestate_menu_set_state(int open, int slot);
void psx_savestate_menu_note_slots_changed(void);
int psx_savestate_menu_needs_present(void);

#ifdef __cplusplus
}
#endif

#endif
