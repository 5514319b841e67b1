/* Keyboard keybinds: for five player slots a primary and an alternate key
 * for each of the 24 pad inputs, kept in keybinds.ini beside the executable,
 * and the per-frame answers of which pad buttons, stick directions and d-pad
 * directions a player's keys hold.
 *
 * Key codes are SDL scancodes (1..511), 0 for unbound, and 513..517 for
 * mouse buttons 1..5. Main thread only. */
#ifndef PSX_FRONTEND_KEYBINDS_H
#define PSX_FRONTEND_KEYBINDS_H

#include <stdint.h>

#include "config/key_names.h" /* name_to_scancode: the file's key names */

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_KEYBINDS_PLAYERS 5
#define PSX_KEYBINDS_BUTTONS 24
#define PSX_KEYBINDS_MOUSE_FIRST 513
#define PSX_KEYBINDS_MOUSE_LAST 517

/* Sets the file's path from the executable's path or folder and loads it,
 * creating it from the defaults when it does not exist. */
void psx_keybinds_init(const char* exe_path);
/* Writes the file (keybinds.ini in the working folder before any init). */
void psx_keybinds_save(void);

/* Active-low word of the 16 button inputs of player 1..5; -1 for another
 * player or a null state. */
int psx_keybinds_pad_word(const uint8_t* keyboard_state, int player);
/* Overwrites the stick bytes (left X, left Y, right X, right Y) whose
 * direction keys are held; right and down win over left and up. */
void psx_keybinds_sticks(const uint8_t* keyboard_state, int player, unsigned char sticks[4]);
/* 1 while any key of the up, down, left or right inputs is held. */
int psx_keybinds_dpad_active(const uint8_t* keyboard_state, int player);

/* Binding editor accessors (players 1..5, inputs 0..23). */
const int* psx_keybinds_get(void); /* primary codes, 5 rows of 24 */
int psx_keybinds_button_count(void);
const char* psx_keybinds_button_name(int index);
const char* psx_keybinds_button_label(int index);
int psx_keybinds_get_button(int player, int index);
int psx_keybinds_get_button_alt(int player, int index);
/* A nonzero code is first unbound from the slot's other inputs. */
void psx_keybinds_set_button(int player, int index, int code);
void psx_keybinds_set_button_alt(int player, int index, int code);
/* The default keys as primaries, no alternates. */
void psx_keybinds_reset_player(int player);

/* Test-only: the tables back to their start and no path. */
void psx_keybinds_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
