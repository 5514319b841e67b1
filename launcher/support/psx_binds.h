/* PlayStation bindings of the launcher. The keyboard store keeps five
 * players' primary and alternate keys for the 24 pad actions in
 * keybinds.ini, in the format the game reads at start; the gamepad side
 * binds the PlayStation action description to the gamepad mapping store
 * (input.ini).
 *
 * Players 0..4, actions 0..23 in pad order (up, down, left, right,
 * triangle, circle, cross, square, l1, l2, r1, r2, l3, r3, start, select,
 * the left then the right stick's up, down, left, right). Key codes: 0
 * unbound, SDL scancodes, 513..517 mouse buttons 1..5. Writes return 1 when
 * the file was replaced, else 0. Launcher thread only. */
#ifndef LAUNCHER_SUPPORT_PSX_BINDS_H
#define LAUNCHER_SUPPORT_PSX_BINDS_H

#include "launcher/support/pad_binds.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const BuiPadBindsSpec kPsxPadSpec;

/* Loads the keyboard bindings over the defaults (always reloads); a missing
 * file, an empty one or one of an older layout is written with the
 * defaults. Every other operation loads on first use. */
void bui_psx_binds_init(const char* path);
int bui_psx_binds_get(const char* path, int player, int action);
int bui_psx_binds_set(const char* path, int player, int action, int key);
/* slot 1 the alternate, any other the primary. */
int bui_psx_binds_get_slot(const char* path, int player, int action, int slot);
/* A non-zero key is first unbound from every other binding of the player. */
int bui_psx_binds_set_slot(const char* path, int player, int action, int slot, int key);
int bui_psx_binds_save(const char* path);
/* The player's primaries back to the defaults, no alternates. */
int bui_psx_binds_reset(const char* path, int player);

/* The gamepad mapping store with kPsxPadSpec (path of input.ini). */
void bui_psx_pad_binds_init(const char* path);
void bui_psx_pad_binds_label(const char* path, const char* guid, int action, char* out, int size);
int bui_psx_pad_binds_set(const char* path, const char* guid, int action, int kind, int index, int sign);
int bui_psx_pad_binds_reset(const char* path, const char* guid);
int bui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
int bui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int name_custom,
                                   int deadzone);
int bui_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
int bui_psx_pad_binds_delete(const char* path, const char* guid);
int bui_psx_pad_binds_known_count(const char* path);
int bui_psx_pad_binds_known_at(const char* path, int n, char* guid_out, int guid_size, char* name_out,
                               int name_size);
void bui_psx_pad_binds_name(const char* path, const char* guid, char* out, int size);
int bui_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int bui_psx_pad_binds_deadzone(const char* path, const char* guid);

/* Test-only: the keyboard store unloaded. */
void bui_psx_binds_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
