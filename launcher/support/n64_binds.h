/* N64 bindings: keyboard and gamepad bindings of the 18 N64 inputs, two
 * alternatives each, in input.cfg ("<dev>.<input>.<idx>=<field>" lines).
 * A binding is a kind (0 none, 1 key, 2 controller button, 3 and 4 a
 * controller axis's positive and negative half, 5 joystick button, 6 and 7
 * a joystick axis's halves) and a value. Devices: 0 keyboard, 1 gamepad.
 * The path (null or empty: "input.cfg") comes first. Launcher thread only. */
#ifndef LAUNCHER_SUPPORT_N64_BINDS_H
#define LAUNCHER_SUPPORT_N64_BINDS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BUI_N64_INPUTS 18

/* Every binding back to its default, then the file over them (always
 * reloads). Every other operation loads on first use. */
void bui_n64_binds_init(const char* path);
void bui_n64_binds_get(const char* path, int device, int input, int binding, int* kind, int* value);
/* Stores one binding and writes the whole file; 1 when it was replaced. */
int bui_n64_binds_set(const char* path, int device, int input, int binding, int kind, int value);
int bui_n64_binds_reset_device(const char* path, int device);
/* Display text of a binding ("X", "LT", "Axis 2+", "—"). */
void bui_n64_binds_label(int kind, int value, char* out, size_t size);

/* Test-only: the table unloaded. */
void bui_n64_binds_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
