/* Host key map: the keys bound to the nine host actions (config.ini
 * [KeyMap]), matching key events against them, and their labels. */
#ifndef PSX_FRONTEND_HOST_KEYMAP_H
#define PSX_FRONTEND_HOST_KEYMAP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Host key actions. */
enum {
  HOST_ACTION_FULLSCREEN = 0,
  HOST_ACTION_TURBO = 1,
  HOST_ACTION_VOLUME_UP = 2,
  HOST_ACTION_VOLUME_DOWN = 3,
  HOST_ACTION_DISPLAY_PERF = 4,
  HOST_ACTION_REWIND = 5,
  HOST_ACTION_SAVE_STATE_MENU = 6,
  HOST_ACTION_SCANLINES = 7,
  HOST_ACTION_TURBO_TOGGLE = 8
};

/* 1 when a key-down event (SDL key code, scancode, modifier state) triggers
 * the action. */
int host_keymap_match_event(int action, int keycode, int scancode, int mods);
/* The label of the action's first binding in buf (returned). */
const char* host_keymap_label(int action, char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
