// The controller ports as the model sees them: which device drives each
// port, its pad mode, mouse and motion settings, and the binding capture the
// screens drive (they read the input; the model holds the state and stores
// what they report).
#include <string.h>

#include "launcher/launcher_model_internal.h"

namespace {

using lm::clamp_port;

// Holds what drives each controller port and which binding is waiting for input. Choosing a source
// also sets the pad mode on the built-in modes, and port numbers are clamped rather than refused.
// A capture is a set of flags plus an index: a begin function sets them, and a key or pad code
// reported later is stored through store_captured where the flags point. Storing does not end a
// capture; a cancel, the end of map-all or the start of another kind does. Map-all chains button
// captures, one for each advance.
const char* const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
// The position is the hotkey's index, the same 0 to 15 that launcher_model_begin_hk_capture
// accepts.
const char* const kHotkeyNames[16] = {"Fullscreen",    "Reset",           "Pause",          "Pause (dimmed)",
                                      "Fast-forward",  "Window bigger",   "Window smaller", "Volume up",
                                      "Volume down",   "FPS readout",     "Toggle renderer", "Solar level up",
                                      "Solar level down", "Resume live solar", "Rewind",     "Save states menu"};
const char* const kViewNames[8] = {"Dashboard", "Settings", "Controller", "Netplay",
                                   "Mods",      "Assist Tools", "Credits", "Lobby"};

bool switchable_modes(const LauncherModel* m) { return m->pad_modes_offered && m->per_player_pad_modes; }
bool has_mode_list(const LauncherModel* m) {
  return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
}

// Searches by id, which need not equal the position in the list. Null means there is no list or
// the id is not in it.
const LauncherPadMode* find_mode(const LauncherModel* m, int id) {
  if (!has_mode_list(m)) return nullptr;
  for (int i = 0; i < m->profile->pad_mode_count; ++i) {
    if (m->profile->pad_modes[i].id == id) return &m->profile->pad_modes[i];
  }
  return nullptr;
}

// A keyboard port plays digital, a gamepad port analog, on the built-in modes.
void mode_for_source(LauncherModel* m, int port, int kind) {
  // A profile with its own mode list keeps its mode when the source changes, since 1 and 2 have
  // their meaning only among the built-in modes.
  if (!switchable_modes(m) || has_mode_list(m)) return;
  if (kind == 1) m->settings.pad_mode[port] = 2;
  if (kind == 2) m->settings.pad_mode[port] = 1;
}

// Also clears the stored GUID, so port_has_gamepad no longer sees a gamepad here.
void clear_pad(LauncherModel* m, int port) {
  m->pad_instance[port] = -1;
  m->pad_name[port][0] = 0;
  m->settings.device_guid[port][0] = 0;
}

// The configured port drives map-all from its gamepad when it has one with a GUID.
bool port_has_gamepad(const LauncherModel* m) {
  int port = clamp_port(m->config_player);
  return m->settings.source_kind[port] == 2 && m->settings.device_guid[port][0];
}

// Clears the shortcut, hotkey and camera flags as well, otherwise the next code could be stored
// for an earlier capture.
void start_button_capture(LauncherModel* m, int button, int slot, bool from_pad) {
  m->capture_active = true;
  m->capture_index = button;
  m->capture_slot = slot;
  m->capture_allow_mouse = true;
  m->camera_capture_active = false;
  m->capture_from_pad = from_pad;
  m->capture_shortcut = false;
  m->hotkey_capture_active = false;
}

// A map-all step on button: from the gamepad or the keyboard.
void map_all_capture(LauncherModel* m, int button, bool gamepad) {
  if (button >= 0 && button < lm::button_limit(m)) {
    start_button_capture(m, button, 0, gamepad);
  } else if (gamepad && m->capture_active) {
    // An index outside the limit starts nothing new, but a running capture keeps its button and
    // now waits for the gamepad.
    m->capture_from_pad = true;
  }
}

void store_captured(LauncherModel* m, int table, int code) {
  // Shortcuts have arrays of their own, indexed by shortcut and shared by the ports, so the
  // configured port plays no part here.
  if (m->capture_shortcut) {
    if (m->capture_index >= 0 && m->capture_index < m->hotkey_count) {
      (table == LNCH_BIND_KEYS ? m->settings.hotkey_key : m->settings.hotkey_pad)[m->capture_index] = code;
    }
    return;
  }
  int port = clamp_port(m->config_player);
  // The limit comes from the port's current pad mode and can be lower than the one checked when
  // the capture began; a code for a button that mode lacks is dropped.
  int limit = launcher_model_active_button_count(m, port);
  if (m->capture_index >= 0 && m->capture_index < limit) {
    lnch_binding_set(&m->settings, table, port, m->capture_index, code);
  }
}

// The negated test also catches NaN, which fails every comparison and so becomes lo.
float clamp_float(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }

}  // namespace

extern "C" {

void launcher_model_set_pad_mode(LauncherModel* m, int port, int mode) {
  if (!m || !switchable_modes(m)) return;
  int p = clamp_port(port);  // each port keeps its own mode
  if (has_mode_list(m)) {
    // An id that is not in the profile's list leaves the mode as it was.
    if (find_mode(m, mode)) m->settings.pad_mode[p] = mode;
    return;
  }
  // A keyboard port stays digital: only mode 2 gets past this line.
  if (mode != 2 && m->settings.source_kind[p] == 1) return;
  // Out-of-range values go to the nearer mode: 0 becomes 1 and 7 becomes 2.
  m->settings.pad_mode[p] = mode <= 1 ? 1 : 2;
}

int launcher_model_active_button_count(const LauncherModel* m, int port) {
  if (!m || !m->profile) return 12;
  int n = m->profile->button_count;
  // The selected mode's count replaces the profile's own; an unknown mode keeps the profile's.
  if (const LauncherPadMode* mode = find_mode(m, m->settings.pad_mode[clamp_port(port)])) n = mode->button_count;
  return lm::clamp_int(n, 0, 24);
}

// Steps none, keyboard, gamepad and round again. The pad's name and GUID are kept, so coming back
// to the gamepad finds the same one. Returns the clamped port.
int launcher_model_cycle_player_src(LauncherModel* m, int port) {
  int p = clamp_port(port);
  if (!m) return p;
  // Clamping first makes a stored 7 count as 2, so the next source is 0.
  int kind = (lm::clamp_int(m->settings.source_kind[p], 0, 2) + 1) % 3;
  m->settings.source_kind[p] = kind;
  mode_for_source(m, p, kind);
  return p;
}

void launcher_model_deadzone_delta(LauncherModel* m, int port, int delta) {
  if (!m) return;
  int& dz = m->settings.deadzone_pct[clamp_port(port)];
  // Summing in 64 bits keeps a huge delta from overflowing; 95 plus 10 ends at 100.
  dz = lm::clamp_wide(static_cast<int64_t>(dz) + delta, 0, 100);
}

void launcher_model_set_source(LauncherModel* m, int port, int kind, int instance, const char* name,
                               const char* guid) {
  if (!m) return;
  int p = clamp_port(port);
  int k = lm::clamp_int(kind, 0, 2);
  m->settings.source_kind[p] = k;
  if (kind == 2) {
    m->pad_instance[p] = instance;
    // "Gamepad" stands for an unnamed pad, and launcher_model_player_src_label tests for that very
    // word.
    lm::copy_text(m->pad_name[p], name ? name : "Gamepad");
    lm::copy_text(m->settings.device_guid[p], guid);
  } else {
    clear_pad(m, p);
  }
  mode_for_source(m, p, k);
}

void launcher_model_set_mouse_source(LauncherModel* m, int with_mouse) {
  if (!m || !m->mouse_offered) return;
  // The mouse goes with the keyboard on the first port, so choosing it also drops that port's
  // gamepad.
  m->settings.source_kind[0] = 1;
  clear_pad(m, 0);
  mode_for_source(m, 0, 1);
  m->settings.keyboard_mouse = with_mouse ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value) {
  if (m) m->settings.mouse_sensitivity = clamp_float(value, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
  if (m) m->settings.mouse_invert_x = m->settings.mouse_invert_x ? 0 : 1;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
  if (m) m->settings.mouse_invert_y = m->settings.mouse_invert_y ? 0 : 1;
}

void launcher_model_set_mouse_bind(LauncherModel* m, int mouse_button, int pad_button) {
  if (!m || mouse_button < 0 || mouse_button > 2) return;
  // Any negative pad button is stored as -1, giving an unbound mouse button a single value.
  m->settings.mouse_bind[mouse_button] = pad_button < 0 ? -1 : pad_button;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value) {
  if (m && m->gyro_offered) m->settings.gyro_sensitivity = clamp_float(value, 0.25f, 4.0f);
}

const char* launcher_model_player_src_label(const LauncherModel* m, int port) {
  if (!m) return "";
  int p = clamp_port(port);
  switch (lm::clamp_int(m->settings.source_kind[p], 0, 2)) {
    case 1:
      // Tests the port as passed, so a negative one, clamped to 0 above, gets the mouse wording
      // too.
      if (port <= 0 && m->mouse_offered) return m->settings.keyboard_mouse ? "Keyboard + Mouse" : "Keyboard";
      return "Keyboard";
    case 2:
      // A real pad name comes first, then the GUID, which at least tells two unnamed pads apart.
      if (m->pad_name[p][0] && strcmp(m->pad_name[p], "Gamepad") != 0) return m->pad_name[p];
      if (m->settings.device_guid[p][0]) return m->settings.device_guid[p];
      return "Gamepad";
    default:
      return "None";
  }
}

int launcher_model_begin_capture(LauncherModel* m, int button) { return launcher_model_begin_capture_slot(m, button, 0); }

int launcher_model_begin_capture_slot(LauncherModel* m, int button, int slot) {
  int limit = lm::button_limit(m);
  // A slot other than 1 becomes 0. The limit is returned even when the button is refused.
  if (m && button >= 0 && button < limit) start_button_capture(m, button, slot == 1 ? 1 : 0, false);
  return limit;
}

int launcher_model_begin_pad_capture(LauncherModel* m, int button) {
  int limit = lm::button_limit(m);
  if (!m) return limit;
  if (button >= 0 && button < limit) {
    start_button_capture(m, button, 0, true);
  } else if (m->capture_active) {
    m->capture_from_pad = true;
  }
  return limit;
}

// Runs for the "psx" profile alone. Step 0 captures button 0 directly; later steps take their
// button from kPsxGamepadBindOrder.
void launcher_model_begin_map_all(LauncherModel* m) {
  if (!m || !m->profile || strcmp(m->profile->id, "psx") != 0) return;
  m->map_all_active = true;
  m->map_all_wait_release = false;
  m->map_all_step = 0;
  map_all_capture(m, 0, port_has_gamepad(m));
}

void launcher_model_map_all_advance(LauncherModel* m) {
  if (!m || !m->map_all_active) return;
  int s = m->map_all_step++;
  // s is the step just finished. Step 22 starts entry 23, the last one; after step 23 the run
  // ends, before entry 24 could be read.
  if (s >= 23) {
    m->map_all_active = false;
    m->map_all_wait_release = false;
    m->map_all_step = 0;
    m->capture_active = false;
    m->capture_from_pad = false;
    return;
  }
  // Looked up again at each step, so a source changed midway takes effect on the next button.
  bool gamepad = port_has_gamepad(m);
  m->map_all_wait_release = gamepad;
  map_all_capture(m, kPsxGamepadBindOrder[s + 1], gamepad);
}

void launcher_model_begin_assist_capture(LauncherModel* m, int shortcut, int from_pad) {
  if (!m || shortcut < 0 || !m->host_shortcuts_offered || shortcut >= m->hotkey_count) return;
  m->capture_active = true;
  // This flag makes store_captured write to the hotkey arrays instead of the port's bindings.
  m->capture_shortcut = true;
  m->hotkey_capture_active = false;
  m->capture_from_pad = from_pad != 0;
  m->capture_index = shortcut;
  m->capture_slot = 0;
}

// A key is ignored while a pad code is awaited, just as launcher_model_set_captured_pad ignores a
// pad code while a key is.
void launcher_model_set_captured_key(LauncherModel* m, int code) {
  if (m && m->capture_active && !m->capture_from_pad) store_captured(m, LNCH_BIND_KEYS, code);
}

void launcher_model_set_captured_pad(LauncherModel* m, int code) {
  if (m && m->capture_active && m->capture_from_pad) store_captured(m, LNCH_BIND_PADS, code);
}

void launcher_model_reset_player_bindings(LauncherModel* m, int port) {
  if (!m || !m->host_shortcuts_offered || !m->has_defaults) return;
  int p = clamp_port(port);
  // Restores the keyboard and the pad table over the full button range, including buttons the
  // current mode does not use. Source, pad mode and dead zone stay.
  for (int table = LNCH_BIND_KEYS; table <= LNCH_BIND_PADS; ++table) {
    for (int b = 0; b < LNCH_MAX_BUTTONS; ++b) {
      lnch_binding_set(&m->settings, table, p, b, lnch_binding_get(&m->defaults, table, p, b));
    }
  }
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
  if (!m || !m->host_shortcuts_offered) return;
  // The byte count comes from the settings array, so the defaults array has to be at least that
  // large.
  memcpy(m->settings.hotkey_key, m->default_hotkey_keys, sizeof m->settings.hotkey_key);
  memcpy(m->settings.hotkey_pad, m->default_hotkey_pads, sizeof m->settings.hotkey_pad);
}

// Ends map-all too, since its next step would otherwise start a capture again. Hotkey and camera
// captures have their own cancel functions.
void launcher_model_cancel_capture(LauncherModel* m) {
  if (!m) return;
  m->capture_active = false;
  m->capture_from_pad = false;
  m->capture_shortcut = false;
  m->map_all_active = false;
  m->map_all_wait_release = false;
  m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int hotkey) {
  if (!m || hotkey < 0 || hotkey > 15) return;
  // With capture_active off, a key or pad code reported now no longer reaches the button bindings.
  m->capture_active = false;
  m->camera_capture_active = false;
  m->hotkey_capture_active = true;
  m->hotkey_capture_index = hotkey;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
  if (m) m->hotkey_capture_active = false;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int action) {
  // Actions run from 0 to 11; another index leaves a running capture untouched.
  if (!m || action < 0 || action > 11) return;
  m->capture_active = false;
  m->capture_from_pad = false;
  m->hotkey_capture_active = false;
  m->camera_capture_active = true;
  m->camera_capture_index = action;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
  if (m) m->camera_capture_active = false;
}

// An index outside the table gives "?", never a null pointer.
const char* launcher_button_name(int index) { return index >= 0 && index < 12 ? kButtonNames[index] : "?"; }
const char* launcher_hotkey_name(int index) { return index >= 0 && index < 16 ? kHotkeyNames[index] : "?"; }
const char* launcher_view_name(int index) { return index >= 0 && index < 8 ? kViewNames[index] : "?"; }

}  // extern "C"
