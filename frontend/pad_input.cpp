/*
 * Turns keyboard and controller state into the button word and four stick bytes that the emulated
 * pads receive. For each pad, sample_one picks a mode, lets a mod policy change it, applies the
 * guard armed by pad_input_guard_arm, merges the devices and writes the result to SIO.
 * capture_pad_slot_exclusive follows the same mode path but hands back one player's own device in
 * a struct. Button words are active low: 0xFFFF means nothing is pressed, and words from several
 * devices merge with AND. Mode 1 is analog and mode 2 digital throughout.
 */
#include "frontend/pad_input.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/config_values.h"
#include "frontend/frame_accel.h"
#include "frontend/host_config.h"
#include "frontend/host_osd.h"
#include "frontend/input_state.h"
#include "frontend/keybinds.h"
#include "frontend/runtime_paths.h"
#include "platform/clock.h"
#include "runtime/devices/sio.h"
#include "runtime/state/selfcheck.h"

// Indexed by pad. A null fn means no policy, and the device's own mode stands.
ModControllerPolicy g_mod_controller_policy[2] = {{nullptr, 1, 0}, {nullptr, 1, 0}};
// Both guard times are platform_tick_ms values; a maximum of 0 means the guard is not armed.
uint64_t g_savestate_input_guard_min_until = 0;
uint64_t g_savestate_input_guard_max_until = 0;
int g_manual_turbo_latched = 0;

namespace {

using PSXBrenmarkV4::ascii_lower;

constexpr uint8_t kCentre = 0x80;
constexpr uint16_t kReleased = 0xFFFF;
// Bits 4 to 7 of the word: 0x10 up, 0x20 right, 0x40 down, 0x80 left. A clear bit is a pressed
// direction, so a masked word that differs from this value has at least one held.
constexpr uint16_t kDpadBits = 0x00F0;
constexpr uint16_t kStartBit = 0x0008;
constexpr int kStartButton = SDL_CONTROLLER_BUTTON_START;
constexpr int kBackButton = SDL_CONTROLLER_BUTTON_BACK;
constexpr int kHotkeyButtons = 21;
constexpr int kHotkeyAxisThreshold = 16000;
constexpr uint64_t kGuardMinMs = 90;
constexpr uint64_t kGuardMaxMs = 700;
constexpr int kToastMs = 900;

// -1 until PSX_DEV_INPUT has been read, then 0 or 1.
int s_dev_input = -1;

// A player's dead zone of 0 or less means the global setting applies.
int threshold_of(int deadzone) { return deadzone > 0 ? deadzone : controller_deadzone; }

// The comparison is strict, so an axis resting exactly at the threshold is inactive. An unknown
// kind reads as not pressed.
bool source_active(SDL_GameController* c, const ControllerSource& s, int threshold) {
  switch (s.kind) {
    case ControllerSource::kButton:
      return SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(s.index)) != 0;
    case ControllerSource::kAxisPositive:
      return SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(s.index)) > threshold;
    case ControllerSource::kAxisNegative:
      return SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(s.index)) < -threshold;
    default:
      return false;
  }
}

bool row_active(SDL_GameController* c, const PsxButtonMap& row, int threshold) {
  for (const ControllerSource& s : row.sources) {
    if (source_active(c, s, threshold)) return true;
  }
  return false;
}

int16_t axis(SDL_GameController* c, int a) { return SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a)); }

// Works in double, since the squares of two full deflections add up to more than a 32-bit int
// holds.
double stick_length(SDL_GameController* c, int ax, int ay) {
  const double x = axis(c, ax);
  const double y = axis(c, ay);
  return std::sqrt(x * x + y * y);
}

bool digital_multitap(int sio_pad) { return sio_pad_on_multitap(sio_pad) && !sio_get_multitap_analog(); }

// Mode before any policy: digital on a non-analog multitap and for the
// keyboard, else the player's own.
int device_mode(const PlayerInput& p, int sio_pad) { return digital_multitap(sio_pad) || p.kind == 1 ? 2 : p.pad_mode; }

// Returns a reference into the shared maps, with the default map for a GUID that has none of its
// own.
const ControllerMap& map_for_guid(const char* guid) {
  const auto it = controller_maps_by_guid.find(guid);
  return it == controller_maps_by_guid.end() ? controller_map : it->second;
}

// Every joystick SDL reports as a game controller: the controller already
// open for it, or opened now; those that cannot be opened are skipped.
template <typename Fn>
void for_each_attached(Fn fn) {
  // fn returns true to end the walk early and false to go on to the next controller.
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i) {
    if (!SDL_IsGameController(i)) continue;
    // Looking up an open controller first matters because this runs for each sample, and every
    // SDL_GameControllerOpen adds a reference. One opened here stays open, so the next walk finds
    // it.
    SDL_GameController* c = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
    if (!c) c = SDL_GameControllerOpen(i);
    if (!c) continue;
    // Room for SDL's 32 hex digits and the terminating null.
    char guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), guid, sizeof guid);
    if (fn(c, map_for_guid(guid))) return;
  }
}

// A stick whose four direction rows hold exactly the default axes is read
// as a stick; otherwise its rows are composed like buttons.
void stick_from_rows(SDL_GameController* c, const ControllerMap& map, int first_row, int ax, int ay, int deadzone,
                     unsigned char* out_x, unsigned char* out_y) {
  // The rows must lie in the order up, down, left, right from first_row.
  const PsxButtonMap& up = map[first_row];
  const PsxButtonMap& down = map[first_row + 1];
  const PsxButtonMap& left = map[first_row + 2];
  const PsxButtonMap& right = map[first_row + 3];
  // True when the row has this one source and no other; an extra binding on any of the four rows
  // sends the whole stick down the button path.
  auto only = [](const PsxButtonMap& row, uint32_t kind, int index) {
    return row.sources.size() == 1 && row.sources[0] == ControllerSource{kind, static_cast<uint32_t>(index)};
  };
  const int threshold = threshold_of(deadzone);
  if (only(up, ControllerSource::kAxisNegative, ay) && only(down, ControllerSource::kAxisPositive, ay) &&
      only(left, ControllerSource::kAxisNegative, ax) && only(right, ControllerSource::kAxisPositive, ax)) {
    psx_stick_to_dualshock(axis(c, ax), axis(c, ay), threshold, controller_anti_deadzone, out_x, out_y);
    return;
  }
  // Composed rows give full deflection or nothing. With opposite directions held, right beats left
  // and down beats up, as the later line overwrites. An axis without a held row keeps the caller's
  // value.
  if (row_active(c, left, threshold)) *out_x = 0x00;
  if (row_active(c, right, threshold)) *out_x = 0xFF;
  if (row_active(c, up, threshold)) *out_y = 0x00;
  if (row_active(c, down, threshold)) *out_y = 0xFF;
}

// Returns the policy's 1 or 2, or 0 after reporting any other answer, which callers take as "keep
// the present mode".
uint32_t ask_policy(const ModControllerPolicy& policy, int player, int pad, int mode, bool deflected, bool dpad,
                    uint16_t buttons, const unsigned char sticks[4]) {
  // The policy sees just the two modes: anything other than 2 is passed as 1.
  const uint32_t m = mode == 2 ? 2 : 1;
  const ControllerPolicyRequest request{48, static_cast<uint32_t>(player), static_cast<uint32_t>(pad), m, m,
                                        deflected, dpad, buttons, sticks[0], sticks[1], sticks[2], sticks[3]};
  const uint32_t result = policy.fn(&request);
  if (result == 1 || result == 2) return result;
  std::fprintf(stderr, "psxbrenmark: mod controller policy returned invalid mode %u (player %u)\n", result,
               static_cast<unsigned>(player));
  return 0;
}

int keyboard_word(int player_number) { return psx_keybinds_pad_word(host_keyboard_state(), player_number) & kReleased; }

// The word of the player's own device (the keyboard's for a keyboard
// player), 0xFFFF for none.
uint16_t own_device_word(const PlayerInput& p, int player_number, bool analog) {
  if (p.kind == 2) return controller_pad_buttons(controller_map_for(p), p.controller, analog, p.deadzone);
  if (p.kind == 1) return static_cast<uint16_t>(keyboard_word(player_number));
  return kReleased;
}

// While the guard is armed: anything that could carry a press from before
// a state load across it.
bool anything_held() {
  const uint8_t* keys = host_keyboard_state();
  // These keys count even when no pad button is bound to them.
  for (int sc : {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_SPACE, SDL_SCANCODE_L}) {
    if (keys[sc]) return true;
  }
  if (keyboard_word(1) != kReleased) return true;
  bool held = false;
  // Looks at the controllers' buttons only, not their axes, and stops at the first one held.
  for_each_attached([&](SDL_GameController* c, const ControllerMap&) {
    for (int b = 0; b < kHotkeyButtons && !held; ++b) {
      held = SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)) != 0;
    }
    return held;
  });
  return held;
}

// True while the guard holds the pads released; clears it once nothing is
// held after its minimum, or at its maximum.
bool guard_holds() {
  // Armed at tick 1000, the guard holds until 1090 whatever the input, then up to 1700 for as long
  // as something is held. At 1700 it clears even with a key still down.
  if (g_savestate_input_guard_max_until == 0) return false;
  const uint64_t now = platform_tick_ms();
  if (now < g_savestate_input_guard_max_until &&
      (now < g_savestate_input_guard_min_until || anything_held())) {
    return true;
  }
  g_savestate_input_guard_min_until = 0;
  g_savestate_input_guard_max_until = 0;
  return false;
}

void write_pad(int pad, int mode, uint16_t buttons, const unsigned char s[4]) {
  if (digital_multitap(pad)) sio_set_pad_config_capable(pad, 0);
  sio_set_pad_state_slot(pad, buttons);
  sio_set_pad_sticks(pad, s[0], s[1], s[2], s[3]);
  // Any mode other than 1 asks for the digital pad type.
  sio_request_pad_type(pad, mode == 1);
  psx_selfcheck_note_pad(pad, buttons, s[0], s[1], s[2], s[3], mode == 1);
}

void trace_start(int pad, uint32_t frame, const PlayerInput& p, uint16_t buttons) {
  if (psx_start_consumer_enabled()) psx_start_consumer_note(pad, frame, buttons);
  if (pad != 0 || !psx_start_bisect_enabled()) return;
  int device_start = 0;
  // The word is active low, so the start bit is inverted here and below to log 1 for pressed.
  if (p.kind == 1) device_start = !(keyboard_word(1) & kStartBit);
  if (p.kind == 2 && p.controller) device_start = SDL_GameControllerGetButton(p.controller, SDL_CONTROLLER_BUTTON_START);
  const int pressed = !(buttons & kStartBit);
  const int sio_pressed = !(sio_get_pad_buttons_slot(0) & kStartBit);
  psx_start_bisect_log("offline", frame, device_start, pressed, pressed, sio_pressed, 1, 0, 0);
}

void sample_one(int pad, uint32_t frame) {
  const PlayerInput& p = g_players[pad];
  const int player_number = pad + 1;
  // The merge of all attached controllers is for pad 0 alone, and only with the developer switch
  // on.
  const PadSources sources{p.kind != 0, true, pad == 0 && dev_any_input_enabled() != 0};
  if (p.kind == 0 && !sources.all_devices) return;  // SIO keeps its last state

  const int dev_mode = device_mode(p, pad);
  const bool has_policy = g_mod_controller_policy[pad].fn != nullptr;
  unsigned char sticks[4] = {kCentre, kCentre, kCentre, kCentre};
  // With a policy the sticks are read even in digital mode, because the policy is shown them and
  // may switch the pad to analog.
  if (dev_mode == 1 || has_policy) pad_sticks_for(p, player_number, sticks);
  // Read as analog, so that a stick pushed aside does not reach the policy as a d-pad press.
  const uint16_t provisional = own_device_word(p, player_number, true);
  const int mode = controller_policy_resolve_mode(pad, player_number, dev_mode, sources, p, provisional, sticks);

  uint16_t buttons = kReleased;
  // The released state is still written below, so SIO sees the buttons let go instead of keeping
  // its last word.
  if (guard_holds()) {
    for (unsigned char& b : sticks) b = kCentre;
  } else {
    const bool analog = mode == 1;
    // The keyboard counts for a controller player too. Start on the pad (0xFFF7) and up on the
    // keyboard (0xFFEF) merge to 0xFFE7, both pressed.
    buttons = own_device_word(p, player_number, analog) & keyboard_word(player_number);
    if (sources.all_devices) {
      for_each_attached([&](SDL_GameController* c, const ControllerMap& map) {
        buttons &= controller_pad_buttons(map, c, analog, controller_deadzone);
        return false;
      });
    }
    // sticks already holds the device's values here: mode 1 comes from dev_mode or from a policy,
    // and either one made pad_sticks_for run above.
    if (analog) {
      psx_keybinds_sticks(host_keyboard_state(), player_number, sticks);
      if (sources.all_devices) {
        for_each_attached([&](SDL_GameController* c, const ControllerMap&) {
          // Pass 0 reads axes 0 and 1 into the left stick, pass 1 axes 2 and 3 into the right. A
          // centred controller changes nothing; among deflected ones the last in the walk wins.
          for (int s = 0; s < 2; ++s) {
            unsigned char x, y;
            psx_stick_to_dualshock(axis(c, 2 * s), axis(c, 2 * s + 1), controller_deadzone, controller_anti_deadzone,
                                   &x, &y);
            if (x != kCentre || y != kCentre) {
              sticks[2 * s] = x;
              sticks[2 * s + 1] = y;
            }
          }
          return false;
        });
      }
    } else {
      // The sticks may have been read for a policy that then chose digital, so they are centred
      // again.
      for (unsigned char& b : sticks) b = kCentre;
    }
  }
  write_pad(pad, mode, buttons, sticks);
  trace_start(pad, frame, p, buttons);
}

bool button(SDL_GameController* c, int b) {
  return SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)) != 0;
}

}  // namespace

// Starts from all released and clears bits row by row; the first active source settles a row. A
// null controller reads as nothing pressed.
uint16_t controller_pad_buttons(const ControllerMap& map, SDL_GameController* controller, bool analog, int deadzone) {
  if (!controller) return kReleased;
  const int threshold = threshold_of(deadzone);
  uint16_t word = kReleased;
  for (const PsxButtonMap& row : map) {
    for (const ControllerSource& s : row.sources) {
      // In analog mode the sticks go to the stick bytes, not to buttons.
      if (analog && s.kind != ControllerSource::kButton && s.index <= 3) continue;
      if (!source_active(controller, s, threshold)) continue;
      // Digital mode also clears the row's digital_dpad_mask, which lets a row bound to a stick
      // press the d-pad. Analog mode clears only the row's own mask.
      word &= static_cast<uint16_t>(~(analog ? row.mask : row.mask | row.digital_dpad_mask));
      break;
    }
  }
  return word;
}

const ControllerMap& controller_map_for(const PlayerInput& player) {
  return player.guid[0] ? map_for_guid(player.guid) : controller_map;
}

// out is left x, left y, right x, right y. It is centred first, so a player with no usable device
// still gets defined values.
void pad_sticks_for(const PlayerInput& player, int player_number, unsigned char out[4]) {
  out[0] = out[1] = out[2] = out[3] = kCentre;
  if (player.kind == 1) {
    psx_keybinds_sticks(host_keyboard_state(), player_number, out);
  } else if (player.kind == 2 && player.controller) {
    const ControllerMap& map = controller_map_for(player);
    stick_from_rows(player.controller, map, kRowLsUp, 0, 1, player.deadzone, &out[0], &out[1]);
    stick_from_rows(player.controller, map, kRowRsUp, 2, 3, player.deadzone, &out[2], &out[3]);
  }
}

// Returns mode unchanged when there is no policy or its answer is invalid, so callers can use the
// result without a check.
int controller_policy_resolve_mode(int pad, int player_number, int mode, const PadSources& sources,
                                   const PlayerInput& player, unsigned short buttons, const unsigned char sticks[4]) {
  const ModControllerPolicy& policy = g_mod_controller_policy[pad];
  if (!policy.fn) return mode;
  const bool own = sources.own_device && player.kind == 2 && player.controller;
  // The raw length of the left stick alone, before the response curve; the right stick does not
  // count.
  bool deflected = own && stick_length(player.controller, 0, 1) > threshold_of(player.deadzone);
  // Read as analog so that only real d-pad bindings count, not a stick standing in for them.
  bool dpad = own && (controller_pad_buttons(controller_map_for(player), player.controller, true, player.deadzone) &
                      kDpadBits) != kDpadBits;
  // Other controllers are consulted only for an answer still missing, and the walk ends once both
  // are found.
  if (sources.all_devices && (!deflected || !dpad)) {
    for_each_attached([&](SDL_GameController* c, const ControllerMap& map) {
      deflected = deflected || stick_length(c, 0, 1) > controller_deadzone;
      dpad = dpad || (controller_pad_buttons(map, c, true, controller_deadzone) & kDpadBits) != kDpadBits;
      return deflected && dpad;
    });
  }
  if (!dpad && sources.keyboard) dpad = psx_keybinds_dpad_active(host_keyboard_state(), player_number) != 0;
  const uint32_t result = ask_policy(policy, player_number, pad, mode, deflected, dpad, buttons, sticks);
  return result ? static_cast<int>(result) : mode;
}

extern "C" {

void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, unsigned char* out_x,
                            unsigned char* out_y) {
  *out_x = *out_y = kCentre;
  // Clamped to 0..kAxisMax, so the output length computed below cannot start beyond its end.
  const int anti = anti_deadzone < 0 ? 0 : anti_deadzone > kAxisMax ? kAxisMax : anti_deadzone;
  // Leaves both bytes centred and keeps the divisor kAxisMax - dz below from reaching zero.
  if (deadzone >= kAxisMax) return;
  const double dz = deadzone < 0 ? 0.0 : deadzone;
  const double mag = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
  // The dead zone is a circle around the centre, and a length equal to it still counts as centred.
  if (dz >= mag || mag == 0.0) return;
  // t runs from 0 at the edge of the dead zone to 1 at kAxisMax; a longer diagonal is treated as
  // kAxisMax.
  double t = ((mag < kAxisMax ? mag : kAxisMax) - dz) / (kAxisMax - dz);
  if (t < 0.0) t = 0.0;
  if (t > 1.0) t = 1.0;
  // One factor for both axes keeps the stick's angle while its length is stretched to run from
  // anti to kAxisMax. With both zones 0 and a length within kAxisMax the factor is 1, so x = 16384
  // gives 64 + 128 = 192 and x = -16384 gives 64.
  const double scale = (anti + (kAxisMax - anti) * t) / mag;
  auto to_byte = [scale](int v) {
    double r = std::round(v * scale);  // half away from zero
    // The clamp keeps the shifted value within -128..127, so adding 128 fits a byte.
    if (r < -32768.0) r = -32768.0;
    if (r > 32767.0) r = 32767.0;
    return static_cast<unsigned char>((static_cast<int>(r) >> 8) + 128);  // floor(r / 256) + 128
  };
  *out_x = to_byte(x);
  *out_y = to_byte(y);
}

void sample_pad_into_sio(void) {
  // An override takes the place of the devices, and it drives pad 0 only.
  unsigned short forced = 0;
  if (psx_selfcheck_mash_override(&forced)) {
    apply_input_override_to_sio(forced);
    return;
  }
  // Held to 1 or 2, as the policy array has two entries and sample_one indexes it by pad.
  const int count = g_offline_pad_count < 1 ? 1 : g_offline_pad_count > 2 ? 2 : g_offline_pad_count;
  const uint32_t frame = psx_start_consumer_enabled() ? psx_start_consumer_offline_frame() : 0;
  for (int pad = 0; pad < count; ++pad) sample_one(pad, frame);
}

// Writes a ready-made word to pad 0 without reading a device or asking the guard. The player's
// settings still decide the mode, and a policy may change it.
void apply_input_override_to_sio(int buttons) {
  const uint16_t word = static_cast<uint16_t>(buttons);
  const PlayerInput& p = g_players[0];
  sio_set_pad_state_slot(0, word);
  int mode = p.pad_mode;
  if (p.kind == 1) {
    mode = 2;
  } else if (p.kind == 0 && dev_any_input_enabled()) {
    mode = 1;
  }
  // The policy is told the sticks are centred and undeflected, as the word carries no stick data.
  const unsigned char centred[4] = {kCentre, kCentre, kCentre, kCentre};
  if (g_mod_controller_policy[0].fn) {
    const uint32_t result =
        ask_policy(g_mod_controller_policy[0], 1, 0, mode, false, (word & kDpadBits) != kDpadBits, word, centred);
    if (result) mode = static_cast<int>(result);
  }
  unsigned char s[4] = {kCentre, kCentre, kCentre, kCentre};
  if (mode == 1) {
    // The left stick follows the word's d-pad.
    s[0] = !(word & 0x0020) ? 0xFF : !(word & 0x0080) ? 0x00 : kCentre;
    s[1] = !(word & 0x0040) ? 0xFF : !(word & 0x0010) ? 0x00 : kCentre;
  }
  sio_set_pad_sticks(0, s[0], s[1], s[2], s[3]);
  sio_request_pad_type(0, mode == 1);
  psx_selfcheck_note_pad(0, word, s[0], s[1], s[2], s[3], mode == 1);
}

// Calling it again while armed restarts both times from now.
void pad_input_guard_arm(void) {
  const uint64_t now = platform_tick_ms();
  g_savestate_input_guard_min_until = now + kGuardMinMs;
  g_savestate_input_guard_max_until = now + kGuardMaxMs;
}

// Returns 1 with *out filled, or 0 for a bad pad number or a player without a device; *out is then
// neutral unless it was null. Neither the guard nor other controllers take part, and nothing is
// written to SIO.
int capture_pad_slot_exclusive(int pad, PsxNetPad* out, int sio_pad) {
  if (!out) return 0;
  *out = PsxNetPad{kReleased, kCentre, kCentre, kCentre, kCentre, 0, 0};
  if (pad < 0 || pad > 1) return 0;
  const PlayerInput& p = g_players[pad];
  if (p.kind == 0) return 0;
  // sio_pad matters only for the multitap question in device_mode; a negative one means the same
  // number as pad.
  if (sio_pad < 0) sio_pad = pad;
  const int player_number = pad + 1;
  const PadSources sources{true, true, false};
  const int dev_mode = device_mode(p, sio_pad);
  unsigned char sticks[4] = {kCentre, kCentre, kCentre, kCentre};
  if (dev_mode == 1 || g_mod_controller_policy[pad].fn) pad_sticks_for(p, player_number, sticks);
  const uint16_t provisional = own_device_word(p, player_number, true);
  const int mode = controller_policy_resolve_mode(pad, player_number, dev_mode, sources, p, provisional, sticks);
  // Read a second time because the provisional word was analog, and in digital mode the sticks may
  // add d-pad presses.
  out->buttons = own_device_word(p, player_number, mode == 1);
  // In digital mode the centre values set at the top stay, even when sticks were read for a
  // policy.
  if (mode == 1) {
    out->lx = sticks[0];
    out->ly = sticks[1];
    out->rx = sticks[2];
    out->ry = sticks[3];
  }
  out->analog = mode == 1;
  out->valid = 1;
  return 1;
}

void close_controller(void) {
  for (PlayerInput& p : g_players) player_release_controller(p);
}

// Returns 1 while the binding is held on player 1's controller. Codes 1 to 21 mean button code -
// 1, and 100 to 111 an axis, both with Back held as well. Above 1000 the rest is a button mask:
// 1080 is 1000 + 80, buttons 4 and 6 together, with Back needed only if the mask holds it. 0 and
// 1000 are unbound.
int hotkey_pad_binding_down(int code) {
  SDL_GameController* c = g_players[0].controller;
  if (!c || code <= 0 || code == 1000) return 0;
  if (code < 1000) {
    if (!button(c, kBackButton)) return 0;
    if (code >= 1 && code <= kHotkeyButtons) return button(c, code - 1);
    if (code >= 100 && code <= 111) {
      // Two codes per axis, even for negative and odd for positive: 104 is axis 2 below -16000 and
      // 105 is axis 2 above 16000.
      const int value = axis(c, (code - 100) / 2);
      return (code & 1) ? value > kHotkeyAxisThreshold : value < -kHotkeyAxisThreshold;
    }
    return 0;
  }
  // A mask over buttons 0-20; bits above them are not looked at, and a mask
  // with none of them is unbound like 1000.
  const uint32_t mask = static_cast<uint32_t>(code - 1000) & ((1u << kHotkeyButtons) - 1);
  if (mask == 0) return 0;
  // Each button in the mask must be down; further buttons held at the same time do not matter.
  for (int b = 0; b < kHotkeyButtons; ++b) {
    if ((mask >> b & 1u) && !button(c, b)) return 0;
  }
  return 1;
}

void fast_forward_toggle_flip(void) {
  g_manual_turbo_latched = !g_manual_turbo_latched;
  if (!g_manual_turbo_latched) {
    host_osd_push("Fast forward: off", kToastMs);
    return;
  }
  // A negative multiplier means no speed limit and is shown as "max".
  const int m = manual_fast_forward_multiplier();
  char text[64];
  if (m < 0) {
    std::snprintf(text, sizeof text, "Fast forward: max (locked)");
  } else {
    std::snprintf(text, sizeof text, "Fast forward: %dx (locked)", m);
  }
  host_osd_push(text, kToastMs);
}

// The environment is read on the first call and the answer kept, so later changes to the variable
// have no effect. Case and surrounding blanks are ignored, and an unset variable means off.
int dev_any_input_enabled(void) {
  if (s_dev_input >= 0) return s_dev_input;
  const char* env = std::getenv("PSX_DEV_INPUT");
  const std::string v = ascii_lower(trim_copy(env ? env : ""));
  s_dev_input = v == "1" || v == "on" || v == "yes" || v == "true";
  return s_dev_input;
}

// Makes the next dev_any_input_enabled call read the environment again.
void pad_input_reset_switches_for_tests(void) { s_dev_input = -1; }

}  // extern "C"
