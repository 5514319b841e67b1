/* The host's input side the set-up and shut-down call: the two players'
 * devices, the controller mapping file, the host key map and the
 * controllers. */
#ifndef PSX_FRONTEND_HOST_INPUT_H
#define PSX_FRONTEND_HOST_INPUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One player's host input: the device kind (0 none, 1 keyboard, 2 game
 * controller), a controller GUID text, the pad mode (1 analog, 2 digital)
 * and the stick dead zone in raw axis units. */
typedef struct PlayerInput {
  int kind;
  char guid[40];
  int mode;
  int deadzone;
} PlayerInput;

extern PlayerInput g_players[2];
/* Player 1's dead zone. */
extern int controller_deadzone;

/* Reads input.ini beside the executable. */
void load_input_config(const char* argv0);
/* Opens the controllers the players' devices name. */
void refresh_player_devices(void);
/* 1 when any host input device feeds pad 1. */
int dev_any_input_enabled(void);
/* Closes the open controllers. */
void close_controller(void);
/* Loads the host key map from config.ini (null: the defaults). */
void host_keymap_load(const char* path);

#ifdef __cplusplus
}
#endif

#endif
