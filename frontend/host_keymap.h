/* Host key map: the runtime's own keyboard shortcuts, read from the KeyMap
 * section of config.ini with defaults for actions the file leaves out,
 * matched against key events and the held keyboard, and labelled for
 * on-screen hints. Main thread only. */
#ifndef PSX_FRONTEND_HOST_KEYMAP_H
#define PSX_FRONTEND_HOST_KEYMAP_H

#include <stddef.h>
#include <stdint.h>

#include "config/keymap_file.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Clears the table, reads the file when a path is given and opens, then
 * applies the defaults. */
void host_keymap_load(const char* path);
/* 1 when a key-down event (key code, scancode, modifier state) triggers
 * the action. */
int host_keymap_match_event(int action, int keycode, int scancode, int mods);
/* The same by key code only. */
int host_keymap_match(int action, int keycode, int mods);
/* 1 while a binding's key is held with matching modifiers. */
int host_keymap_down(int action, const uint8_t* keyboard_state, int mods);
/* The label of the action's first binding ("Ctrl+Alt+F11", "Shift+SLASH");
 * returns buf (an empty text for a null buf or size 0). */
const char* host_keymap_label(int action, char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
