/* The KeyMap section of config.ini: the runtime's own shortcuts as the game
 * reads them, with the bindings an action gets when the file leaves it out.
 * The launcher writes the section and reads it back through the same code.
 *
 * A binding is an SDL key code, scancode and modifier mask (KMOD_SHIFT,
 * KMOD_CTRL and KMOD_ALT groups). */
#ifndef CONFIG_KEYMAP_FILE_H
#define CONFIG_KEYMAP_FILE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum HostKeyAction {
  HOST_KEY_FULLSCREEN = 0,
  HOST_KEY_TURBO = 1,
  HOST_KEY_VOLUME_UP = 2,
  HOST_KEY_VOLUME_DOWN = 3,
  HOST_KEY_DISPLAY_PERF = 4,
  HOST_KEY_REWIND = 5,
  HOST_KEY_SAVE_STATE_MENU = 6,
  HOST_KEY_SCANLINES = 7,
  HOST_KEY_TURBO_TOGGLE = 8,
  HOST_KEY_ACTIONS = 9
};

#define KEYMAP_MAX_BINDINGS 4

typedef struct KeymapBinding {
  int keycode;
  int scancode;
  int mods;
} KeymapBinding;

typedef struct KeymapAction {
  KeymapBinding bindings[KEYMAP_MAX_BINDINGS];
  int count;
  int explicitly_unbound; /* the file named the action but bound nothing */
} KeymapAction;

/* The action's name in the file ("Fullscreen" ...); null out of range. */
const char* keymap_action_name(int action);

/* Case-insensitive ASCII equality; 0 when b is null. */
int ieq(const char* a, const char* b);

/* "Ctrl+", "Alt+", "Shift+" as the mask holds them, then SDL's name of the
 * key code: the value form of one binding. Empty when SDL has no name for
 * the key. Returns buf (NUL-terminated, cut to size). */
const char* keymap_binding_text(int keycode, int mods, char* buf, size_t size);

/* The value form of the action's first default binding ("Alt+Return",
 * "Tab"); empty for an action without one. */
const char* keymap_default_text(int action, char* buf, size_t size);

#ifdef __cplusplus
}

#include <functional>
#include <string>

#include "config/ini_lines.h"

/* One line of config.ini as the game's walk reads it: after leading blanks
 * and tabs, nothing when empty or starting with "#", ";" or a carriage
 * return; a section header ("[" ... up to the first "]"); an entry when it
 * holds "=" (name and value trimmed of blanks, tabs, CR and LF, a "#" in the
 * value included). The launcher's [KeyMap] writer takes lines through it. */
IniLine keymap_file_line(const std::string& raw);

/* A name read from the file (a section's or an action's) names `wanted` as
 * the game compares them: ASCII case ignored, up to a NUL. */
bool keymap_file_names(const std::string& read, const char* wanted);

/* Every "name = value" line of the [KeyMap] sections (all of them, in file
 * order) as the game reads them, through keymap_file_line. The game's
 * actions and the launcher's hotkey labels are read through it, so both see
 * the same values. */
void keymap_file_entries(const std::string& text,
                         const std::function<void(const std::string& name, const std::string& value)>& fn);

/* Zeroes the nine records, reads config.ini text into them (empty text:
 * no file), then gives each action without bindings that the file did not
 * leave unbound on purpose its defaults. */
void keymap_file_read(const std::string& text, KeymapAction actions[HOST_KEY_ACTIONS]);
#endif

#endif
