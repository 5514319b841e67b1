// Pad sampling: once per frame the host's controllers and keyboard become
// the two emulated pads' button words, stick bytes and modes in SIO. Also
// the stick law, the mods' controller presentation policy, the input guard
// after a state load, the pad hotkey chords on player 1's controller, the
// fast-forward toggle and the netplay capture of one player's pad. Main
// thread only.
#ifndef PSX_FRONTEND_PAD_INPUT_H
#define PSX_FRONTEND_PAD_INPUT_H

#include <SDL.h>

#include <cstdint>

#include "frontend/host_input.h"
#include "runtime/state/netplay.h"

// What a mod's policy is asked: twelve 32-bit fields.
struct ControllerPolicyRequest {
  uint32_t size;         // 48
  uint32_t player;       // 1 or 2
  uint32_t pad;          // 0 or 1
  uint32_t mode;         // 1 analog, 2 digital
  uint32_t base_mode;
  uint32_t left_stick_deflected;
  uint32_t dpad_pressed;
  uint32_t buttons;      // active low
  uint32_t lx, ly, rx, ry;
};
static_assert(sizeof(ControllerPolicyRequest) == 48);

extern "C" {

// A mod's choice of a pad's mode; any result but 1 or 2 is refused.
typedef uint32_t (*ControllerPolicyFn)(const ControllerPolicyRequest* request);

struct ModControllerPolicy {
  ControllerPolicyFn fn;  // null: no policy
  int initial_mode;       // 1 or 2
  uint8_t config_capable;
};

// Installed by the mods' front-end hook, one per pad.
extern ModControllerPolicy g_mod_controller_policy[2];

extern int controller_anti_deadzone;  // smallest stick radius out of the dead zone
// Input guard (platform ticks, 0 when unarmed): pads held released until
// the minimum, then while anything is still held, until the maximum.
extern uint64_t g_savestate_input_guard_min_until;
extern uint64_t g_savestate_input_guard_max_until;
extern int g_manual_turbo_latched;

void sample_pad_into_sio(void);
// A forced word into pad 1 (the self-check's input masher).
void apply_input_override_to_sio(int buttons);
// Arms the guard for 90 ms at least and 700 ms at most from now.
void pad_input_guard_arm(void);

void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, unsigned char* out_x,
                            unsigned char* out_y);
// One player's own device into a netplay pad; 1 when filled.
int capture_pad_slot_exclusive(int pad, PsxNetPad* out, int sio_pad);
// Stops rumble and closes both players' controllers.
void close_controller(void);
// 1 while the pad hotkey code is held on player 1's controller.
int hotkey_pad_binding_down(int code);
void fast_forward_toggle_flip(void);
// PSX_DEV_INPUT: every controller and the keyboard also drive pad 1.
int dev_any_input_enabled(void);

// Test-only: forget the cached PSX_DEV_INPUT.
void pad_input_reset_switches_for_tests(void);
}

// Which host sources feed one pad.
struct PadSources {
  bool own_device;
  bool keyboard;
  bool all_devices;
};

uint16_t controller_pad_buttons(const ControllerMap& map, SDL_GameController* controller, bool analog, int deadzone);
const ControllerMap& controller_map_for(const PlayerInput& player);
void pad_sticks_for(const PlayerInput& player, int player_number, unsigned char out[4]);
int controller_policy_resolve_mode(int pad, int player_number, int mode, const PadSources& sources,
                                   const PlayerInput& player, unsigned short buttons, const unsigned char sticks[4]);

#endif
