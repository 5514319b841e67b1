/*
 * Turns raw SDL events into stored bindings while a capture runs and lets them through to ImGui
 * otherwise. The entry point handles Escape first, then camera and hotkey captures, and hands
 * button captures to one of four routes: shortcut from a pad, player button from a pad, raw input
 * fields, or keyboard and mouse. The player and field routes write through the replaceable sink,
 * with the player number counted from 1, and then end the capture or move the map-all sequence on.
 * The per-frame check covers d-pad directions that are held down without sending a new event.
 */
#include "launcher/ui/event_routing.h"

#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/binding_tables.h"
#include "launcher/ui/pad_labels.h"
#include "launcher/ui/ui_assets.h"

namespace {

// Set by a pad press outside any capture and cleared only by launcher_pad_nav_reset, so navigation
// comes back by itself after a capture ends.
bool s_pad_nav_armed = false;

// Lambdas without captures convert to plain function pointers, so the table needs no state. The
// entries must keep the field order of LauncherCaptureSink.
const LauncherCaptureSink kBindingFront = {
    [](LauncherModel* m, int p, int i, int k, int n, int d) { launcher_binds_set_pad_button(m, p, i, k, n, d); },
    [](LauncherModel* m, int p, int i, int s, int c) { launcher_binds_set_button_slot(m, p, i, s, c); },
    [](LauncherModel* m, int p, int i, int c) { launcher_binds_set_button(m, p, i, c); },
    [](LauncherModel* m, int p, int i, int s, int k, int v) { launcher_binds_set_field(m, p, i, s, k, v); },
    [](LauncherModel* m, int h, int k, int mod) { launcher_binds_set_hotkey(m, h, k, mod); },
    [](LauncherModel* m, int c, int sc) { launcher_binds_set_camera(m, c, sc); },
};
// Never null: the setter swaps null for the binding front, so the routes call through it
// unchecked.
const LauncherCaptureSink* s_sink = &kBindingFront;

// About 61% of SDL's axis range of 32767, so a resting or slightly moved stick does not answer a
// capture.
constexpr int kAxisThreshold = 20000;
constexpr int kDpadUp = SDL_CONTROLLER_BUTTON_DPAD_UP;  // 11; up, down, left, right follow

bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

// Keeps the index within 0 to 7 for the per-player arrays. Sink calls add 1, as they count players
// from 1.
int player(const LauncherModel* m) {
  const int p = m->config_player;
  return p < 0 ? 0 : (p > 7 ? 7 : p);
}

/* After a stored binding: the map-all sequence moves on, a single capture ends. */
void after_store(LauncherModel* m) {
  if (m->map_all_active) {
    launcher_model_map_all_advance(m);
  } else {
    launcher_model_cancel_capture(m);
  }
}

/* Clears the map-all wait once the given pad is at rest. */
void rest_test(LauncherModel* m, int instance) {
  // Without this wait, one input still held could answer several steps of the map-all sequence in
  // a row.
  if (launcher_input_gamepad_at_rest(instance)) m->map_all_wait_release = false;
}

/* The pad that may answer a player-button capture: the player's own, else
 * the polled pad with the player's GUID; -1 for none. */
int answering_pad(const LauncherModel* m) {
  const int p = player(m);
  // A pad instance already tied to the player wins. The GUID search needs source kind 2 and a
  // non-empty GUID, and takes the first match when two pads share one.
  if (m->pad_instance[p] >= 0) return m->pad_instance[p];
  const char* guid = m->settings.device_guid[p];
  if (m->settings.source_kind[p] == 2 && guid[0]) {
    for (int i = 0; i < g_pad_count; ++i) {
      if (std::strcmp(g_pads[i].guid, guid) == 0) return g_pads[i].instance_id;
    }
  }
  return -1;
}

// Packs the input into one number: a lone button is its number plus 1, an axis is 100 plus twice
// its number plus 1 when positive, and a chord is 1000 plus the button mask. Axis 4 pushed
// positive gives 109; buttons 0 and 4 together give mask 17, so 1017. Input from any pad is taken.
EventRoute route_shortcut_pad(LauncherModel* m, const SDL_Event& e) {
  if (e.type == SDL_CONTROLLERAXISMOTION) {
    const int v = e.caxis.value;
    if (v < kAxisThreshold && v > -kAxisThreshold) return EventRoute::Dropped;
    launcher_model_set_captured_pad(m, 100 + 2 * e.caxis.axis + (v > 0 ? 1 : 0));
    launcher_model_cancel_capture(m);
    return EventRoute::Captured;
  }
  if (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button < 32) {
    // The limit of 32 keeps the shift valid. The event's own button is added so that it counts
    // even if the polled mask does not show it yet.
    const unsigned mask = static_cast<unsigned>(launcher_input_gamepad_button_mask(e.cbutton.which)) | (1u << e.cbutton.button);
    if (__builtin_popcount(mask) >= 2) {
      launcher_model_set_captured_pad(m, 1000 + static_cast<int>(mask));
    } else {
      const char* name = settings_pad_button_label(e.cbutton.button);
      // Select alone is dropped and the capture keeps running, so it can be held as the first half
      // of a chord.
      if (name && std::strcmp(name, "select") == 0) return EventRoute::Dropped;
      launcher_model_set_captured_pad(m, e.cbutton.button + 1);
    }
    launcher_model_cancel_capture(m);
    return EventRoute::Captured;
  }
  return EventRoute::Dropped;
}

EventRoute route_player_pad(LauncherModel* m, const SDL_Event& e) {
  const bool psx = is_psx(m);
  const int pad = answering_pad(m);
  const int p = player(m);
  const int idx = m->capture_index;
  SDL_JoystickID which = -1;
  if (e.type == SDL_CONTROLLERAXISMOTION) {
    which = e.caxis.which;
  } else if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) {
    which = e.cbutton.which;
  } else {
    return EventRoute::Dropped;
  }
  // With an answering pad, only that pad counts. Without one, PSX drops the event while other
  // consoles accept any pad.
  if (pad >= 0 ? which != pad : psx) return EventRoute::Dropped;
  // Releases reach this point too, as they are often what brings the pad to rest. The event that
  // ends the wait is used up and binds nothing.
  if (m->map_all_wait_release) {
    rest_test(m, which);
    return EventRoute::Captured;
  }
  if (e.type == SDL_CONTROLLERAXISMOTION) {
    const int v = e.caxis.value;
    const int axis = e.caxis.axis;
    if (v < kAxisThreshold && v > -kAxisThreshold) return EventRoute::Dropped;
    // On PSX the four stick axes may only answer indexes 16 to 23; the trigger axes pass for any
    // index.
    if (psx && axis <= SDL_CONTROLLER_AXIS_RIGHTY && (idx < 16 || idx > 23)) return EventRoute::Dropped;
    s_sink->set_pad_button(m, p + 1, idx, 2, axis, v > 0 ? 1 : -1);
    after_store(m);
    return EventRoute::Captured;
  }
  if (e.type == SDL_CONTROLLERBUTTONUP) return EventRoute::Dropped;
  const int b = e.cbutton.button;
  if (psx && pad >= 0) {
    const bool dpad = b >= kDpadUp && b <= kDpadUp + 3;
    // PSX indexes 0 to 3 accept only their own d-pad direction, so index 2 takes button 13 (left)
    // and nothing else. Other indexes refuse the d-pad.
    if (idx >= 0 && idx <= 3 ? b != kDpadUp + idx : dpad) return EventRoute::Dropped;
  }
  s_sink->set_pad_button(m, p + 1, idx, 1, b, 0);
  after_store(m);
  return EventRoute::Captured;
}

/* A keyboard capture of a console whose player binds from a gamepad: the
 * raw joystick and controller inputs become binding fields. */
EventRoute route_raw_fields(LauncherModel* m, const SDL_Event& e) {
  int kind = 0;
  int number = 0;
  switch (e.type) {
    case SDL_JOYAXISMOTION:
      // SDL can report one physical input as both a joystick and a controller event; inputs
      // already mapped are left to the controller cases.
      if ((e.jaxis.value > kAxisThreshold || e.jaxis.value < -kAxisThreshold) &&
          !raw_input_is_mapped(e.jaxis.which, 0, e.jaxis.axis)) {
        kind = e.jaxis.value > 0 ? 6 : 7;
        number = e.jaxis.axis;
      }
      break;
    case SDL_JOYBUTTONDOWN:
      if (!raw_input_is_mapped(e.jbutton.which, 1, e.jbutton.button)) {
        kind = 5;
        number = e.jbutton.button;
      }
      break;
    case SDL_CONTROLLERAXISMOTION:
      // Below the threshold kind stays 0, so the number set here is ignored and the event is
      // dropped.
      if (e.caxis.value > kAxisThreshold) kind = 3;
      if (e.caxis.value < -kAxisThreshold) kind = 4;
      number = e.caxis.axis;
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      kind = 2;
      number = e.cbutton.button;
      break;
    default:
      break;
  }
  if (!kind) return EventRoute::Dropped;
  s_sink->set_field(m, player(m) + 1, m->capture_index, m->capture_slot, kind, number);
  launcher_model_cancel_capture(m);
  return EventRoute::Captured;
}

EventRoute route_keyboard(LauncherModel* m, const SDL_Event& e) {
  const int p = player(m);
  const int idx = m->capture_index;
  const int slots = m->profile ? m->profile->key_slots : 0;
  if (e.type == SDL_KEYDOWN) {
    // A held key repeats, and without this it would fill the following steps of the sequence as
    // well.
    if (m->map_all_active && e.key.repeat) return EventRoute::Dropped;
    const int sc = e.key.keysym.scancode;
    if (m->capture_shortcut) {
      // A shortcut key goes straight to the model. Otherwise two or more key slots store per slot,
      // as a code on PSX and as a field of kind 1 elsewhere, and fewer slots store one scancode.
      launcher_model_set_captured_key(m, sc);
    } else if (slots >= 2) {
      if (is_psx(m)) {
        s_sink->set_button_slot(m, p + 1, idx, m->capture_slot, sc);
      } else {
        s_sink->set_field(m, p + 1, idx, m->capture_slot, 1, sc);
      }
    } else {
      s_sink->set_button(m, p + 1, idx, sc);
    }
    after_store(m);
    return EventRoute::Captured;
  }
  if (e.type == SDL_MOUSEBUTTONDOWN && slots >= 2 && m->capture_allow_mouse && e.button.button >= 1 &&
      e.button.button <= 5) {
    // Mouse buttons are kept apart from scancodes by an offset of 0x200, so the left button (1)
    // becomes 0x201.
    s_sink->set_button_slot(m, p + 1, idx, m->capture_slot, 0x200 + e.button.button);
    after_store(m);
    return EventRoute::Captured;
  }
  return EventRoute::Dropped;
}

}  // namespace

bool launcher_capture_running(const LauncherModel* m) {
  return m->capture_active || m->hotkey_capture_active || m->camera_capture_active;
}

EventRoute launcher_route_event(LauncherModel* m, const SDL_Event& e) {
  if (!launcher_capture_running(m)) {
    if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN) s_pad_nav_armed = true;
    return EventRoute::ToImGui;
  }
  if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) {
    // Escape ends whichever capture runs and therefore cannot be bound itself.
    launcher_model_cancel_capture(m);
    launcher_model_cancel_hk_capture(m);
    launcher_model_cancel_camera_capture(m);
    return EventRoute::Captured;
  }
  if (m->camera_capture_active) {
    if (e.type != SDL_KEYDOWN) return EventRoute::Dropped;
    s_sink->set_camera(m, m->camera_capture_index, e.key.keysym.scancode);
    launcher_model_cancel_camera_capture(m);
    return EventRoute::Captured;
  }
  if (!m->capture_active) {  // a hotkey capture
    if (e.type != SDL_KEYDOWN) return EventRoute::Dropped;
    const int sc = e.key.keysym.scancode;
    // A modifier pressed alone is ignored, so the capture waits for the main key and stores the
    // modifiers held with it.
    if (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) return EventRoute::Dropped;
    s_sink->set_hotkey(m, m->hotkey_capture_index, e.key.keysym.sym, e.key.keysym.mod);
    launcher_model_cancel_hk_capture(m);
    return EventRoute::Captured;
  }
  if (m->capture_from_pad) return m->capture_shortcut ? route_shortcut_pad(m, e) : route_player_pad(m, e);
  if (!m->capture_shortcut && launcher_binds_wants_pad_capture(m, player(m) + 1)) return route_raw_fields(m, e);
  return route_keyboard(m, e);
}

void launcher_capture_frame_check(LauncherModel* m) {
  if (!m->capture_active || !m->capture_from_pad || m->capture_shortcut) return;
  const int pad = m->pad_instance[player(m)];
  if (m->map_all_wait_release && pad >= 0) rest_test(m, pad);
  const int idx = m->capture_index;
  // Only PSX directions are polled, and only after the rest wait is over. Index 1 tests button 12,
  // mask 0x1000.
  if (m->map_all_wait_release || idx < 0 || idx > 3 || !is_psx(m) || pad < 0) return;
  const int button = kDpadUp + idx;  // the d-pad direction the index asks for
  if (static_cast<unsigned>(launcher_input_gamepad_button_mask(pad)) & (1u << button)) {
    s_sink->set_pad_button(m, player(m) + 1, idx, 1, button, 0);
    after_store(m);
  }
}

bool launcher_pad_nav_wanted(const LauncherModel* m) {
  if (launcher_capture_running(m) || s_automap_i >= 0) return false;
  return s_pad_nav_armed;
}

void launcher_pad_nav_reset() { s_pad_nav_armed = false; }

// Only the pointer is kept, so an installed sink must outlive its use.
void launcher_capture_set_sink(const LauncherCaptureSink* sink) { s_sink = sink ? sink : &kBindingFront; }
