/* Names of settings pad codes and controller buttons, and whether a raw
 * joystick input is already part of a controller's mapping. Settings pad
 * codes: 0 or below unbound; 1-99 game-controller button + 1; 100-999 axis
 * 100 + 2 x axis (+ 1 for the positive direction); 1000 and above 1000 +
 * the mask of buttons held together. */
#ifndef PSX_LAUNCHER_UI_PAD_LABELS_H
#define PSX_LAUNCHER_UI_PAD_LABELS_H

#include <SDL.h>
#include <stddef.h>

/* The label of a settings pad code into out: at most 47 characters and
 * never more than size - 1; nothing for a null out or size 0. */
void settings_pad_label(int code, char* out, size_t size);
/* SDL's name of game-controller button n with the launcher's short names
 * ("select", "l3", "r3", "l1", "r1"); "button" when SDL has none. */
const char* settings_pad_button_label(int button);
/* Whether an open game controller of that instance maps the raw input:
 * kind 0 raw axis, 1 raw button. False when no controller is open. */
bool raw_input_is_mapped(SDL_JoystickID which, int kind, int index);

#endif
