#include "launcher/ui/pad_labels.h"

#include <cstdio>

int s_automap_i = -1;

/* Plain labels until the controller screens name them. */

void settings_pad_label(int code, char* out, size_t size) {
  if (!out || size == 0) return;
  if (code <= 0) {
    std::snprintf(out, size, "%s", "(unbound)");
  } else {
    std::snprintf(out, size, "%d", code);
  }
}

const char* settings_pad_button_label(int button) { return button == SDL_CONTROLLER_BUTTON_BACK ? "select" : ""; }

bool raw_input_is_mapped(SDL_JoystickID, int, int) { return false; }
