/*
 * Keeps a table of open SDL controllers in step with the devices SDL lists, and answers rest and
 * button queries from it. Each poll writes one record per game controller, opens a slot for a new
 * instance id, samples its gyro if wanted, then closes the slots whose id it did not list. The
 * queries just look in the table, so a controller has to be polled before its state can be read.
 * Shutdown empties the table, and a later poll would fill it again.
 */
#include "launcher/launcher_input.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

struct Slot {
  int instance_id;
  SDL_GameController* controller;  // none: the slot is free
  int gyro_on;
};

Slot s_open[LAUNCHER_MAX_PADS];

// Sticks and triggers within this range count as centred or released.
constexpr int kRest = 7999;
constexpr int kButtons = 21;  // A .. touchpad
constexpr int kAxes = 6;      // left X .. right trigger

Slot* slot_of(int instance_id) {
  for (Slot& s : s_open) {
    if (s.controller && s.instance_id == instance_id) return &s;
  }
  return nullptr;
}

void close_slot(Slot& s) {
  // The sensor is switched off while the handle is still open; after the close the pointer is no
  // longer valid.
  if (s.gyro_on) SDL_GameControllerSetSensorEnabled(s.controller, SDL_SENSOR_GYRO, SDL_FALSE);
  SDL_GameControllerClose(s.controller);
  s = Slot{};
}

bool gyro_switch_on(SDL_GameController* c) {
  return SDL_GameControllerHasSensor(c, SDL_SENSOR_GYRO) &&
         SDL_GameControllerSetSensorEnabled(c, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
}

Slot* open_slot(int device_index, int instance_id, bool gyro_wanted) {
  for (Slot& s : s_open) {
    if (s.controller) continue;
    SDL_GameController* c = SDL_GameControllerOpen(device_index);
    if (!c) return nullptr;  // the slot stays free
    s.instance_id = instance_id;
    s.controller = c;
    s.gyro_on = gyro_wanted && gyro_switch_on(c) ? 1 : 0;
    return &s;
  }
  return nullptr;  // all slots busy: listed without a controller
}

void sample_gyro(Slot& s, bool wanted, LauncherPadState& rec) {
  if (!wanted) {
    if (s.gyro_on) {
      SDL_GameControllerSetSensorEnabled(s.controller, SDL_SENSOR_GYRO, SDL_FALSE);
      s.gyro_on = 0;
    }
    return;
  }
  // A switch-on that fails leaves gyro_on at 0, so it is tried again at the next poll that wants
  // the gyro.
  if (!s.gyro_on && gyro_switch_on(s.controller)) s.gyro_on = 1;
  float v[3];
  if (s.gyro_on && SDL_GameControllerGetSensorData(s.controller, SDL_SENSOR_GYRO, v, 3) == 0) {
    rec.gyro_valid = 1;
    rec.gyro_z = v[2];
  }
}

}  // namespace

extern "C" {

int launcher_input_poll(LauncherPadState* pads, int capacity, int gyro_wanted) {
  if (!pads || capacity <= 0) return 0;
  const int n = capacity < LAUNCHER_MAX_PADS ? capacity : LAUNCHER_MAX_PADS;
  std::memset(pads, 0, sizeof(LauncherPadState) * static_cast<size_t>(n));
  int filled = 0;
  for (int i = 0; i < SDL_NumJoysticks() && filled < n; ++i) {
    if (!SDL_IsGameController(i)) continue;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    if (id < 0) continue;
    LauncherPadState& rec = pads[filled];
    rec.instance_id = id;
    const char* name = SDL_GameControllerNameForIndex(i);
    std::snprintf(rec.name, sizeof rec.name, "%s", name ? name : "Gamepad");
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), rec.guid, sizeof rec.guid);
    Slot* s = slot_of(id);
    if (!s) s = open_slot(i, id, gyro_wanted != 0);
    if (s) sample_gyro(*s, gyro_wanted != 0, rec);
    ++filled;
  }
  // This sweep runs after the openings. With all eight slots taken and one pad swapped for
  // another, the new pad is listed without a slot in this poll and gets the freed one in the next.
  // Pads beyond a small capacity are not listed either, so their slots are closed too.
  for (Slot& s : s_open) {
    if (!s.controller) continue;
    bool listed = false;
    for (int k = 0; k < filled && !listed; ++k) listed = pads[k].instance_id == s.instance_id;
    if (!listed) close_slot(s);
  }
  return filled;
}

int launcher_input_gamepad_at_rest(int instance_id) {
  const Slot* s = slot_of(instance_id);
  if (!s) return 1;
  for (int b = 0; b < kButtons; ++b) {
    if (SDL_GameControllerGetButton(s->controller, static_cast<SDL_GameControllerButton>(b))) return 0;
  }
  for (int a = 0; a < kAxes; ++a) {
    const int v = SDL_GameControllerGetAxis(s->controller, static_cast<SDL_GameControllerAxis>(a));
    // The limits themselves count as rest: 7999 passes, 8000 does not.
    if (v < -kRest || v > kRest) return 0;
  }
  return 1;
}

int launcher_input_gamepad_button_mask(int instance_id) {
  const Slot* s = slot_of(instance_id);
  if (!s) return 0;
  int mask = 0;
  for (int b = 0; b < kButtons; ++b) {
    if (SDL_GameControllerGetButton(s->controller, static_cast<SDL_GameControllerButton>(b))) mask |= 1 << b;
  }
  return mask;
}

void launcher_input_shutdown(void) {
  for (Slot& s : s_open) {
    if (s.controller) close_slot(s);
  }
}

}  // extern "C"
