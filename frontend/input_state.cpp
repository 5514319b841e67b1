/*
 * Answers with a test's arrays when set, otherwise with SDL's live state; the test pointers are
 * kept uncopied, so their arrays must outlive the reads.
 */
#include "frontend/input_state.h"

#include <SDL.h>

namespace {

const uint8_t* s_test_keys = nullptr;
const uint32_t* s_test_mouse = nullptr;

}  // namespace

extern "C" {

const uint8_t* host_keyboard_state(void) { return s_test_keys ? s_test_keys : SDL_GetKeyboardState(nullptr); }

uint32_t host_mouse_buttons(void) { return s_test_mouse ? *s_test_mouse : SDL_GetMouseState(nullptr, nullptr); }

void host_input_state_set_for_tests(const uint8_t* keys, const uint32_t* mouse_buttons) {
  s_test_keys = keys;
  s_test_mouse = mouse_buttons;
}

}  // extern "C"
