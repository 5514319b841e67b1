/* Names of settings pad codes and controller buttons, and whether a raw
 * joystick input is already part of a controller's mapping. */
#ifndef PSX_LAUNCHER_UI_PAD_LABELS_H
#define PSX_LAUNCHER_UI_PAD_LABELS_H

#include <SDL.h>
#include <stddef.h>

/* The label of a settings pad code into out (size bytes). */
void settings_pad_label(int code, char* out, size_t size);
/* The short name of SDL game-controller button n ("select" for Back). */
const char* settings_pad_button_label(int button);
/* kind 0 axis, 1 button. */
bool raw_input_is_mapped(SDL_JoystickID which, int kind, int index);

/* The controller view's automatic mapping step, -1 while idle. */
extern int s_automap_i;

#endif
