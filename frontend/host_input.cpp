#include "frontend/host_input.h"

// Controller mapping, pad sampling and the host key map are not part of this
// build: the players keep their configured devices, no controller is opened
// and no key is mapped.

PlayerInput g_players[2] = {{1, {0}, 1, 3277}, {0, {0}, 1, 3277}};
int controller_deadzone = 3277;

extern "C" {

void load_input_config(const char*) {}
void refresh_player_devices(void) {}
int dev_any_input_enabled(void) { return 0; }
void close_controller(void) {}
void host_keymap_load(const char*) {}

}  // extern "C"
