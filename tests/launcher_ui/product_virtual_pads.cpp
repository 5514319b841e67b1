// Linked into a test flavour of the executable only: the launcher driver's
// test commands (SDL virtual controllers, the wheel and the text probe, see
// support/launcher_script.h), installed before main, and controller input reaching a window without
// focus (the test display's window may never get it).
#include <SDL.h>

#include "support/launcher_script.h"

namespace {

struct InstallVirtualPads {
  InstallVirtualPads() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    launcher_test::install_virtual_pad_commands();
  }
};
const InstallVirtualPads s_install;

}  // namespace
