/* The launcher's binding front: loads, shows and changes the bindings of
 * the console being launched. Every change is written to its file at once:
 * for the PlayStation, keys to keybinds.ini, gamepad profiles to input.ini
 * beside it, and the launcher hotkeys and host shortcuts to config.ini
 * [KeyMap], the files the game reads at start. It also keeps the model's
 * gamepad ports in step with the connected gamepads every frame and stores
 * each gamepad port's profile before the game starts.
 *
 * Players are numbered 1..8 unless an operation says ports (0..7). Key
 * codes: 0 unbound, SDL scancodes, 513..517 mouse buttons 1..5. Each
 * operation does nothing for a console it does not serve. Launcher thread
 * only. */
#ifndef PSX_LAUNCHER_LAUNCHER_BINDS_H
#define PSX_LAUNCHER_LAUNCHER_BINDS_H

#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/support/ini_kv_write.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Remembers both paths (borrowed; null or empty: "config.ini" and the
 * console's default binding file) and loads the console's bindings, every
 * label and the hotkeys. */
void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path);
/* The labels of players 1..8 from the stores. */
void launcher_binds_refresh(LauncherModel* m);

void launcher_binds_set_button(LauncherModel* m, int player, int button, int key);
/* PlayStation: slot 0 primary, 1 alternate. A key the binding file cannot
 * name back (its SDL name holds a comma) leaves the binding as it was. */
void launcher_binds_set_button_slot(LauncherModel* m, int player, int button, int slot, int key);
/* kind 1 controller button `index`, kind 2 axis `index` in the direction of
 * `sign`; another kind clears the button. */
void launcher_binds_set_pad_button(LauncherModel* m, int player, int button, int kind, int index, int sign);
/* Launcher hotkey 0..15 from an SDL key code and modifier state. */
void launcher_binds_set_hotkey(LauncherModel* m, int hotkey, int key, int mods);

/* PlayStation gamepads. */
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m);
/* Every frame after polling: gamepad ports without a pad get one, names
 * follow the pads and input.ini; changed host shortcut keys are written. No
 * file is read. */
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherPadState* pads, int count);
/* Before play or relaunch: pads for gamepad ports still without one, and
 * every gamepad port's profile written to input.ini. */
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherPadState* pads, int count);
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int port);
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name);
/* The two saves return 1 when the file was replaced, else 0. */
int launcher_binds_save_psx_gamepad(LauncherModel* m, int player);
int launcher_binds_save_psx_keyboard(LauncherModel* m, int player);
/* Forgets the player's pad; every port using it falls back to the keyboard. */
void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player);
void launcher_binds_reset_player(LauncherModel* m, int player);
int launcher_binds_psx_known_count(void);
int launcher_binds_psx_known_at(int i, char* guid_out, int guid_size, char* name_out, int name_size);
int launcher_binds_psx_name_is_custom(const char* guid);

/* The other consoles. */
void launcher_binds_set_field(LauncherModel* m, int player, int input, int binding, int kind, int value);
int launcher_binds_wants_pad_capture(LauncherModel* m, int player);
void launcher_binds_set_zapper(int mouse, int crosshair);
void launcher_binds_set_camera(LauncherModel* m, int action, int key);
void launcher_binds_reset_camera(LauncherModel* m);
void launcher_binds_refresh_camera(LauncherModel* m);
int launcher_binds_snes_profile_exists(LauncherModel* m, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherPadState* pads, int count);

/* Labels: "(unbound)" for 0 and unnamed codes, "Mouse1".."Mouse5", else
 * SDL's scancode name (31 characters at most). Static text. */
const char* scancode_label(int code);
/* "%s%c": SDL's axis name and "+"/"-" for kind 2, SDL's button name for
 * kind 1, else "(unbound)"; out holds 32 bytes. */
void genesis_pad_label(int kind, int index, int sign, char* out);
/* A Super Nintendo layout token as the screens show it; out holds 32 bytes. */
void snes_gamepad_label(const char* token, char* out);
/* The path of input.ini: the binding file's folder and "input.ini". */
const char* psx_input_ini_path(void);

#ifdef __cplusplus
}
#endif

#endif
