/* The launcher's game controllers: a per-frame poll that lists the connected
 * SDL game controllers (device order, at most 8), keeps them open by
 * instance id, drives their gyro sensors when asked, and answers whether a
 * controller is at rest and which of its buttons are down. UI thread only;
 * SDL's game-controller and sensor subsystems must be up. */
#ifndef PSX_LAUNCHER_LAUNCHER_INPUT_H
#define PSX_LAUNCHER_LAUNCHER_INPUT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Controllers the launcher keeps open at once. */
#define LAUNCHER_MAX_PADS 8

/* One listed controller; each poll zeroes the records it is given. */
typedef struct LauncherPadState {
  int instance_id;  /* SDL joystick instance id (0 is valid) */
  char name[64];    /* "Gamepad" when SDL has no name */
  char guid[40];    /* SDL's GUID text */
  int gyro_valid;   /* gyro_z holds a sample of this poll */
  float gyro_z;     /* rate about the Z axis, radians per second */
} LauncherPadState;

/* Lists up to min(capacity, 8) controllers into pads and returns how many;
 * controllers no longer listed are closed. */
int launcher_input_poll(LauncherPadState* pads, int capacity, int gyro_wanted);
/* 1 when no button is down and every stick and trigger lies within
 * -7999..7999 (also for an id with no open controller), else 0. */
int launcher_input_gamepad_at_rest(int instance_id);
/* Bit n set while SDL game-controller button n (0 A .. 20 touchpad) is
 * down; 0 for an id with no open controller. */
int launcher_input_gamepad_button_mask(int instance_id);
/* Closes every controller the poll opened. */
void launcher_input_shutdown(void);

#ifdef __cplusplus
}
#endif

#endif
