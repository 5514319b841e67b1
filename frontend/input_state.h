/* Where the host input code reads the keyboard and mouse: SDL's state, or
 * arrays a test points it at (synthetic key presses never reach SDL's own
 * state without a window). */
#ifndef PSX_FRONTEND_INPUT_STATE_H
#define PSX_FRONTEND_INPUT_STATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Key states indexed by SDL scancode (512 entries), nonzero while held. */
const uint8_t* host_keyboard_state(void);
/* SDL's mouse-button mask (bit b - 1 for button b). */
uint32_t host_mouse_buttons(void);

/* Test-only: read these instead of SDL (null: SDL's own again). */
void host_input_state_set_for_tests(const uint8_t* keys, const uint32_t* mouse_buttons);

#ifdef __cplusplus
}
#endif

#endif
