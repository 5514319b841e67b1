/* Two-player keyboard bindings: the keys of a sixteen-button pad (a, b, x,
 * y, l, r, start, select, up, down, left, right, l2, r2, l3, r3) for two
 * players in a keybinds.ini of its own layout, serving every console
 * profile without a store of its own. Changes stay in memory until saved.
 * Player 2 is the second record, any other player the first. Launcher
 * thread only. */
#ifndef LAUNCHER_SUPPORT_TWOPLAYER_KEYBINDS_H
#define LAUNCHER_SUPPORT_TWOPLAYER_KEYBINDS_H

#ifdef __cplusplus
extern "C" {
#endif

#define RIVIRUVIRI_KEYBINDS_BUTTONS 16

/* Takes keybinds.ini in the folder of `path` (the working folder for a null
 * path, one without a folder, or a folder longer than 497 characters);
 * reads it into the current keys, or writes it when it does not exist. */
void riviruviri_keybinds_init(const char* path);
/* Both players' 16 keys, player 1 first. */
const int* riviruviri_keybinds_get(void);
int riviruviri_keybinds_button_count(void);
const char* riviruviri_keybinds_button_name(int button);
int riviruviri_keybinds_get_button(int player, int button);
void riviruviri_keybinds_set_button(int player, int button, int key);
void riviruviri_keybinds_reset_player(int player);
void riviruviri_keybinds_save(void);
/* Twelve-button mask in SNES joypad order, bits 11 to 0: b, y, select,
 * start, up, down, left, right, a, x, l, r; `keys` is indexed by scancode. */
int riviruviri_keybinds_read_player(const unsigned char* keys, int player);

/* Test-only: default keys, no path. */
void riviruviri_keybinds_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
