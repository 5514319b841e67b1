/* The host side of the set-up, after the machine: input devices and audio,
 * the window and its presentation objects (none in a headless run), and the
 * vblank callback that gives every guest frame its host frame. */
#ifndef PSX_FRONTEND_HOST_SETUP_H
#define PSX_FRONTEND_HOST_SETUP_H

struct HostSetupInputs {
  const char* window_title = "";
  const char* argv0 = nullptr;
  bool netplay = false;
  int deadzone = -1;                  // the general setting (-1: none)
  int pad_deadzone[2] = {-1, -1};     // per player (-1: the general one)
};

/* False after the failure's stderr line (the run ends with status 1). */
bool host_setup(const HostSetupInputs& in);

#endif
