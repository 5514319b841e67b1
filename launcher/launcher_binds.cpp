/*
 * Joins the launcher's model to the binding stores: an edit is written to its file, then the
 * labels on screen are read back or copied into the model. The shared operations test the model's
 * console and serve the PlayStation here, or hand over to the other_ functions.
 * launcher_binds_load comes first, because it sets the two paths that later calls resolve and the
 * shortcut values that flush_shortcuts compares with. From then on the per-frame sync and the
 * launch preparation fit gamepad ports to the pads present, keyed by GUID, and both end by writing
 * changed shortcut cells.
 */
#include "launcher/launcher_binds.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "config/key_names.h"
#include "config/keymap_file.h"
#include "config/pad_actions.h"
#include "launcher/launcher_binds_internal.h"
#include "launcher/launcher_cards.h"
#include "launcher/support/bind_file.h"
#include "launcher/support/psx_binds.h"

namespace launcher_binds {

namespace {

using PSXBrenmarkV4::kPadActions;

// Only the two pointers are kept, so the caller's strings must outlive every later call here.
const char* g_launcher_config_path;
const char* g_launcher_keybinds_path;
// input.ini beside the binding file: its folder (at most 1,023 characters)
// and the name.
char s_input_path[1024 + sizeof "input.ini"];

constexpr int kHotkeys = 16;
// Includes the terminator. Whole arrays of this size are copied into pad_name with memcpy, so a
// pad_name row may not be smaller.
constexpr int kNameSize = 64;

// The key of each launcher hotkey in [KeyMap], and the label it shows until
// the file says otherwise; the hotkeys the game reads (null here) show what
// the game does without a line.
const char* const kHotkeyKey[kHotkeys] = {"Fullscreen",    "Reset",      "Pause",         "PauseDimmed",
                                          "Turbo",         "WindowBigger", "WindowSmaller", "VolumeUp",
                                          "VolumeDown",    "DisplayPerf", "ToggleRenderer", "SolarBrighter",
                                          "SolarDimmer",   "SolarLive",  "Rewind",        "SaveStateMenu"};
// Null and "" differ: null makes default_hotkey_labels ask the keymap for the game's default text,
// while "" is itself the label. So entry 1 shows "Ctrl+R", entry 5 shows nothing and entry 0 is
// looked up by its key name.
const char* const kHotkeyDefault[kHotkeys] = {nullptr, "Ctrl+R",  "Shift+P", "P",  nullptr, "", "", nullptr,
                                              nullptr, nullptr,   "R",       "",   "",      "", nullptr, nullptr};

// The host shortcuts' keyboard cells (hotkey_key[0..3]): the game reads
// them only from [KeyMap]. The launcher hotkey that shows the same value,
// or -1.
struct Shortcut {
  int action;  // HostKeyAction
  int hotkey;
};
// The order is that of settings.hotkey_key. The second numbers are positions in kHotkeyKey: 14 is
// "Rewind", 15 "SaveStateMenu" and 4 "Turbo", so moving an entry there means changing it here too.
constexpr Shortcut kShortcuts[] = {
    {HOST_KEY_REWIND, 14}, {HOST_KEY_SAVE_STATE_MENU, 15}, {HOST_KEY_TURBO, 4}, {HOST_KEY_TURBO_TOGGLE, -1}};
constexpr int kShortcutCells = sizeof kShortcuts / sizeof kShortcuts[0];
// The value of each cell the file holds (as loaded or last written).
int s_shortcut_written[kShortcutCells];
// Stays false until load_shortcuts has run. Without it flush_shortcuts would compare the model
// with an array of zeros and could write over keys it never read.
bool s_shortcuts_loaded;

// The plain word "Gamepad" counts as no name, so callers go on to a stored name or to one made
// from the GUID.
bool usable_name(const char* name) { return name && *name && std::strcmp(name, "Gamepad") != 0; }

// Outside text into a model name: CR and LF blanked, 63 characters. Runs
// every frame, so it copies in place.
void copy_name(char* dst, const char* text) {
  int i = 0;
  for (; text && text[i] && i < kNameSize - 1; ++i) dst[i] = text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
  dst[i] = '\0';
}

// "Controller …" and the GUID's last 8 characters, "Controller <guid>" for
// a shorter one, "Controller" without one.
void fallback_name(const char* guid, char* out) {
  const size_t n = guid ? std::strlen(guid) : 0;
  if (n == 0) {
    std::snprintf(out, kNameSize, "Controller");
  } else if (n < 8) {
    // A short GUID is shown whole, since stepping back 8 characters from its end would start
    // before the string.
    std::snprintf(out, kNameSize, "Controller %s", guid);
  } else {
    // The escaped bytes are the ellipsis in UTF-8. For the GUID "0123456789abcdef" n is 16, so the
    // text starts at character 8 and the name is "Controller …89abcdef".
    std::snprintf(out, kNameSize, "Controller \xE2\x80\xA6%s", guid + n - 8);
  }
}

// Source kind 2 is a gamepad; launcher_binds_delete_psx_gamepad sets kind 1 to put a port back on
// the keyboard.
bool is_gamepad(const LauncherModel* m, int port) { return m->settings.source_kind[port] == 2; }
const char* guid_of(const LauncherModel* m, int port) { return m->settings.device_guid[port]; }

// An empty GUID matches nothing, otherwise a port without a pad would pair with the first device
// that reports no GUID. The result points into the caller's array.
const LauncherPadState* pad_with_guid(const LauncherPadState* pads, int count, const char* guid) {
  for (int i = 0; guid[0] && i < count; ++i) {
    if (std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
  }
  return nullptr;
}

// Another port of the eight drives a gamepad with exactly this GUID.
bool claimed(const LauncherModel* m, int port, const char* guid) {
  // A GUID left on a keyboard port claims nothing. Two devices that report the same GUID can't be
  // told apart here, so the second counts as claimed as soon as one port uses the first.
  for (int q = 0; guid[0] && q < kPlayers; ++q) {
    if (q != port && is_gamepad(m, q) && std::strcmp(guid_of(m, q), guid) == 0) return true;
  }
  return false;
}

int clamp_percent(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

// Keyboard keys are looked up by port but pad buttons by GUID, so ports that share a GUID show the
// same pad labels.
void refresh_psx_player(LauncherModel* m, int port) {
  const char* keys = binding_path("keybinds.ini");
  const char* input = psx_input_ini_path();
  for (int i = 0; i < kPadActions; ++i) {
    copy_label(m->key_label[port][i], scancode_label(bui_psx_binds_get_slot(keys, port, i, 0)));
    copy_label(m->alt_key_label[port][i], scancode_label(bui_psx_binds_get_slot(keys, port, i, 1)));
    bui_psx_pad_binds_label(input, guid_of(m, port), i, m->pad_label[port][i], kLabelSize);
  }
}

void refresh_player(LauncherModel* m, int player) {
  const int port = port_of(player);
  if (port < 0) return;
  if (is_console(m, "psx")) {
    refresh_psx_player(m, port);
  } else {
    other_refresh_player(m, player);
  }
}

// Only keys the game reads back as themselves are written: a name holding
// a comma is split by the readers, and a key without a name of its own
// ("Return" names two scancodes) or with none at all would bind another
// key or nothing.
bool comma_free(const char* name) { return !std::strchr(name, ','); }

bool keybind_nameable(int code) {
  const char* name = key_code_name(code);
  return comma_free(name) && name_to_scancode(name) == code;
}

// Code 0 passes because it means unbinding, which write_shortcut stores as an empty value.
bool scancode_nameable(int code) {
  const char* name = key_code_sdl_name(code);
  return code == 0 || (name && comma_free(name) && SDL_GetScancodeFromName(name) == code);
}

// Takes SDL key codes, not scancodes. SDL_GetKeyName returns an empty string rather than null for
// a key without a name, hence the test of the first character.
bool keycode_nameable(int key) {
  const char* name = SDL_GetKeyName(key);
  return key == 0 || (*name && comma_free(name) && SDL_GetKeyFromName(name) == key);
}

const char* shortcut_key(int cell) { return keymap_action_name(kShortcuts[cell].action); }

// Writes a host shortcut cell's key into [KeyMap] and shows it on the
// launcher hotkey of the same name; false when the key cannot be written.
bool write_shortcut(LauncherModel* m, int cell, int code) {
  if (!scancode_nameable(code)) return false;
  const char* name = key_code_sdl_name(code);
  const char* text = name ? name : "";
  launcher_ini_kv_write_keymap(config_path(), shortcut_key(cell), text);
  // Recorded right after the write, so that the next flush finds the cell equal and leaves the
  // file alone.
  s_shortcut_written[cell] = code;
  const int hotkey = kShortcuts[cell].hotkey;
  if (hotkey >= 0) copy_label(m->hotkey_label[hotkey], *text ? text : "(unbound)");
  return true;
}

// Cells a capture or a reset changed since the last write reach the file.
void flush_shortcuts(LauncherModel* m) {
  if (!s_shortcuts_loaded) return;
  for (int cell = 0; cell < kShortcutCells; ++cell) {
    // A reference, because a refused key is put back in the model itself. If it stayed there, the
    // cell would differ from the written value and be tried again on every frame.
    int& key = m->settings.hotkey_key[cell];
    if (key == s_shortcut_written[cell]) continue;
    // A key the game would lose stays as it was.
    if (!write_shortcut(m, cell, key)) key = s_shortcut_written[cell];
  }
}

void default_hotkey_labels(LauncherModel* m) {
  for (int i = 0; i < kHotkeys; ++i) {
    char text[kLabelSize] = "";
    if (kHotkeyDefault[i]) {
      std::snprintf(text, sizeof text, "%s", kHotkeyDefault[i]);
    } else {
      // The game's action is found by comparing names without regard to case. A hotkey that
      // matches no action keeps the empty text.
      for (int a = 0; a < HOST_KEY_ACTIONS; ++a) {
        if (ieq(keymap_action_name(a), kHotkeyKey[i])) keymap_default_text(a, text, sizeof text);
      }
    }
    copy_label(m->hotkey_label[i], text);
  }
}

// The hotkey labels of every [KeyMap] section of config.ini, each value as
// the game reads it (a "#" in it is no comment: "F8 # mine" binds nothing
// there, so the label shows it whole).
void read_hotkey_labels(LauncherModel* m, const std::string& text) {
  keymap_file_entries(text, [&](const std::string& key, const std::string& value) {
    for (int i = 0; i < kHotkeys; ++i) {
      // An entry belongs to one hotkey at most, so the search stops at a match. When a key is
      // given twice, the entry visited last decides the label.
      if (keymap_file_names(key, kHotkeyKey[i])) {
        copy_label(m->hotkey_label[i], value.c_str());
        break;
      }
    }
  });
}

// The host shortcut cells as the game reads config.ini (the first binding's
// scancode, 0 for none), and the game's own defaults as the model's.
void load_shortcuts(LauncherModel* m, const std::string& text) {
  KeymapAction actions[HOST_KEY_ACTIONS];
  KeymapAction defaults[HOST_KEY_ACTIONS];
  keymap_file_read(text, actions);
  keymap_file_read("", defaults);
  for (int cell = 0; cell < kShortcutCells; ++cell) {
    const KeymapAction& a = actions[kShortcuts[cell].action];
    const KeymapAction& d = defaults[kShortcuts[cell].action];
    // A cell holds one scancode, so modifiers and any further bindings of the action don't show in
    // it. They stay in the file as long as the cell isn't changed.
    m->settings.hotkey_key[cell] = a.count ? a.bindings[0].scancode : 0;
    m->default_hotkey_keys[cell] = d.count ? d.bindings[0].scancode : 0;
    // Model and record start out equal, so loading alone never causes a write.
    s_shortcut_written[cell] = m->settings.hotkey_key[cell];
  }
  s_shortcuts_loaded = true;
}

}  // namespace

const char* config_path() {
  return g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini";
}

// A path given at load is used for whichever console is running; the default name counts only when
// there is none.
const char* binding_path(const char* default_name) {
  return g_launcher_keybinds_path && *g_launcher_keybinds_path ? g_launcher_keybinds_path : default_name;
}

bool is_console(const LauncherModel* m, const char* id) {
  return m && m->profile && lps_streq_ci(m->profile->id, id);
}

int port_of(int player) { return player >= 1 && player <= kPlayers ? player - 1 : -1; }

// Cuts at 31 characters and turns null into an empty label. dst must have room for 32 bytes and
// must not overlap text.
void copy_label(char* dst, const char* text) { std::snprintf(dst, kLabelSize, "%s", text ? text : ""); }

}  // namespace launcher_binds

using namespace launcher_binds;

extern "C" {

const char* scancode_label(int code) {
  // Mouse codes lie above SDL's scancode range, so they have to be named before SDL is asked.
  if (code >= KEY_CODE_MOUSE_FIRST && code <= KEY_CODE_MOUSE_LAST) return key_code_name(code);
  const char* name = key_code_sdl_name(code);
  return name ? name : "(unbound)";
}

// Returns a static buffer that is filled again on each call, so a pointer kept across a later load
// shows the new folder.
const char* psx_input_ini_path(void) {
  const char* path = binding_path("keybinds.ini");
  const char* slash = std::strrchr(path, '/');
  // The length includes the slash: "saves/keys/keybinds.ini" gives 11 and the result
  // "saves/keys/input.ini". Without a slash it is 0 and the result is plain "input.ini".
  size_t dir = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  if (dir > 1023) dir = 1023;
  std::memcpy(s_input_path, path, dir);
  std::memcpy(s_input_path + dir, "input.ini", sizeof "input.ini");
  return s_input_path;
}

void launcher_binds_load(LauncherModel* m, const char* config, const char* keybinds) {
  // The paths are set before anything else, since the stores opened below find their files through
  // them. With a null model this is all that happens.
  g_launcher_config_path = config;
  g_launcher_keybinds_path = keybinds;
  if (!m) return;
  const bool psx = is_console(m, "psx");
  if (psx) {
    bui_psx_binds_init(binding_path("keybinds.ini"));
    bui_psx_pad_binds_init(psx_input_ini_path());
    // Needs the input.ini store opened just above, and the source kinds and GUIDs already in the
    // model.
    launcher_binds_hydrate_psx_pad_names(m);
  } else {
    other_load(m);
  }
  launcher_binds_refresh(m);
  launcher_binds_refresh_camera(m);
  // Defaults go in first because the file pass touches only the hotkeys that config.ini names.
  default_hotkey_labels(m);
  std::string text;
  if (PSXBrenmark::bind_file_read(config_path(), &text) == PSXBrenmark::BindFileState::kRead) {
    read_hotkey_labels(m, text);
  }
  // Runs even when config.ini could not be read, so that later changes to the shortcut cells are
  // still written.
  if (psx) load_shortcuts(m, text);
}

void launcher_binds_refresh(LauncherModel* m) {
  if (!m) return;
  for (int player = 1; player <= kPlayers; ++player) refresh_player(m, player);
}

void launcher_binds_set_button(LauncherModel* m, int player, int button, int key) {
  if (is_console(m, "psx")) {
    launcher_binds_set_button_slot(m, player, button, 0, key);
  } else {
    other_set_button(m, player, button, key);
  }
}

void launcher_binds_set_button_slot(LauncherModel* m, int player, int button, int slot, int key) {
  const int port = port_of(player);
  if (!is_console(m, "psx") || port < 0 || button < 0 || button >= kPadActions) return;
  // Checked before the store is touched, so a refused key leaves both the file and the labels as
  // they were.
  if (!keybind_nameable(key)) return;
  const char* keys = binding_path("keybinds.ini");
  bui_psx_binds_set_slot(keys, port, button, slot, key);
  // Both labels of every action are read back, not just the one that was set, so the screen shows
  // what the store really holds.
  for (int i = 0; i < kPadActions; ++i) {
    copy_label(m->key_label[port][i], scancode_label(bui_psx_binds_get_slot(keys, port, i, 0)));
    copy_label(m->alt_key_label[port][i], scancode_label(bui_psx_binds_get_slot(keys, port, i, 1)));
  }
}

void launcher_binds_set_pad_button(LauncherModel* m, int player, int button, int kind, int index, int sign) {
  const int port = port_of(player);
  if (!m || port < 0) return;
  if (!is_console(m, "psx")) {
    other_set_pad_button(m, player, button, kind, index, sign);
    return;
  }
  const char* guid = guid_of(m, port);
  // Pad bindings are filed under the GUID, so a port that has no pad yet has nowhere to store one.
  if (button < 0 || button >= kPadActions || !guid[0]) return;
  const char* input = psx_input_ini_path();
  bui_psx_pad_binds_set(input, guid, button, kind, index, sign);
  bui_psx_pad_binds_remember(input, guid, m->pad_name[port], -1);
  bui_psx_pad_binds_label(input, guid, button, m->pad_label[port][button], kLabelSize);
}

void launcher_binds_set_hotkey(LauncherModel* m, int hotkey, int key, int mods) {
  if (!m || hotkey < 0 || hotkey >= kHotkeys) return;
  if (!keycode_nameable(key)) return;
  char text[64] = "";
  // Key 0 leaves the text empty: the file gets an empty value while the screen says "(unbound)".
  if (key != 0) keymap_binding_text(key, mods, text, sizeof text);
  launcher_ini_kv_write_keymap(config_path(), kHotkeyKey[hotkey], text);
  copy_label(m->hotkey_label[hotkey], text[0] ? text : "(unbound)");
  // The host shortcut of the same name shows the same key.
  if (!is_console(m, "psx")) return;
  for (int cell = 0; cell < kShortcutCells; ++cell) {
    // The turbo toggle's -1 never equals a checked hotkey number, so its cell is left alone.
    if (kShortcuts[cell].hotkey != hotkey) continue;
    // The scancode the game reads from the written name.
    const int code = text[0] ? static_cast<int>(SDL_GetScancodeFromName(SDL_GetKeyName(key))) : 0;
    // Both the cell and its record change, so the next flush sees no difference. Otherwise it
    // would write the line again through write_shortcut, with the bare key name, and a combination
    // such as Ctrl with a key would lose its modifier.
    m->settings.hotkey_key[cell] = code;
    s_shortcut_written[cell] = code;
  }
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
  if (!is_console(m, "psx")) return;
  const char* input = psx_input_ini_path();
  for (int port = 0; port < kPlayers; ++port) {
    const char* guid = guid_of(m, port);
    // A usable name already in the model is kept; input.ini is asked only for gamepad ports that
    // lack one.
    if (!is_gamepad(m, port) || !guid[0] || usable_name(m->pad_name[port])) continue;
    char stored[kNameSize];
    bui_psx_pad_binds_name(input, guid, stored, sizeof stored);
    if (usable_name(stored)) {
      copy_name(m->pad_name[port], stored);
    } else {
      fallback_name(guid, m->pad_name[port]);
    }
  }
}

// First gives a GUID to gamepad ports without one, then brings name and instance up to date for
// those that have one. Only ports of visible players are handled;
// launcher_binds_prepare_psx_launch goes through all eight.
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherPadState* pads, int count) {
  if (!is_console(m, "psx")) return;
  if (!pads) count = 0;
  const char* input = psx_input_ini_path();
  const int visible = launcher_model_visible_player_count(m);
  for (int port = 0; port < visible && port < kPlayers; ++port) {
    if (!is_gamepad(m, port)) continue;
    if (!guid_of(m, port)[0]) {
      if (count > 0) {
        // The first pad is the answer when every pad is claimed or has no GUID. With one pad and
        // two gamepad ports, both ports therefore get the same pad.
        const LauncherPadState* pick = &pads[0];
        for (int i = 0; i < count; ++i) {
          if (pads[i].guid[0] && !claimed(m, port, pads[i].guid)) {
            pick = &pads[i];
            break;
          }
        }
        launcher_model_set_source(m, port, 2, pick->instance_id, pick->name, pick->guid);
      } else {
        char guid[BUI_PAD_GUID_SIZE];
        char name[kNameSize];
        // With nothing connected, the port takes the first remembered pad that no other port uses,
        // so its bindings can still be shown and edited.
        for (int i = 0; bui_psx_pad_binds_known_at(input, i, guid, sizeof guid, nullptr, 0); ++i) {
          if (claimed(m, port, guid)) continue;
          bui_psx_pad_binds_name(input, guid, name, sizeof name);
          if (!usable_name(name)) fallback_name(guid, name);
          // Known only from input.ini: no pad to talk to.
          launcher_model_set_source(m, port, 2, -1, name, guid);
          break;
        }
      }
      // Reached when the chosen pad reports no GUID, or when nothing is connected and no
      // remembered pad is free. There is no profile to look up, so the port is tried again on the
      // next call.
      if (!guid_of(m, port)[0]) continue;
    }
    const char* guid = guid_of(m, port);
    if (const LauncherPadState* pad = pad_with_guid(pads, count, guid)) {
      // Renewed on every call because SDL gives a pad a new instance id when it is plugged in
      // again, while the GUID stays.
      m->pad_instance[port] = pad->instance_id;
      char stored[kNameSize];
      bui_psx_pad_binds_name(input, guid, stored, sizeof stored);
      // A name the player chose wins over the device's own, and the device name is not written
      // over it.
      if (bui_psx_pad_binds_name_is_custom(input, guid)) {
        if (stored[0]) copy_name(m->pad_name[port], stored);
        continue;
      }
      char name[kNameSize];
      copy_name(name, pad->name);
      if (!usable_name(name)) continue;
      std::memcpy(m->pad_name[port], name, sizeof name);
      // input.ini learns a new device name once, compared as it would be stored.
      if (std::strcmp(stored, name) != 0) bui_psx_pad_binds_remember(input, guid, name, -1);
    } else {
      // The port keeps its GUID while the pad is away, so it pairs up again when the pad comes
      // back.
      m->pad_instance[port] = -1;
      char stored[kNameSize];
      bui_psx_pad_binds_name(input, guid, stored, sizeof stored);
      if (usable_name(stored)) {
        copy_name(m->pad_name[port], stored);
      } else if (!usable_name(m->pad_name[port])) {
        fallback_name(guid, m->pad_name[port]);
      }
    }
  }
  flush_shortcuts(m);
}

void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherPadState* pads, int count) {
  if (!is_console(m, "psx")) return;
  if (!pads) count = 0;
  const char* input = psx_input_ini_path();
  for (int port = 0; port < kPlayers; ++port) {
    if (!is_gamepad(m, port)) continue;
    if (!guid_of(m, port)[0] && count > 0) {
      const LauncherPadState* pick = &pads[0];
      // Port 0 takes the first pad without a search. A later port skips pads held by lower gamepad
      // ports: with pads A and B and A on port 0, port 1 gets B. If all are held, it shares the
      // first.
      for (int i = 0; port > 0 && i < count; ++i) {
        bool held = false;
        for (int q = 0; q < port && !held; ++q) held = is_gamepad(m, q) && std::strcmp(guid_of(m, q), pads[i].guid) == 0;
        if (!held) {
          pick = &pads[i];
          break;
        }
      }
      launcher_model_set_source(m, port, 2, pick->instance_id, pick->name, pick->guid);
    }
    const char* guid = guid_of(m, port);
    if (!guid[0]) continue;
    char name[kNameSize];
    // A custom name is saved back as stored. Otherwise the connected pad's name comes first, then
    // the model's, then one made from the GUID.
    const int custom = bui_psx_pad_binds_name_is_custom(input, guid);
    if (custom) {
      bui_psx_pad_binds_name(input, guid, name, sizeof name);
      if (!name[0]) fallback_name(guid, name);
    } else {
      if (usable_name(m->pad_name[port])) {
        copy_name(name, m->pad_name[port]);
      } else {
        fallback_name(guid, name);
      }
      const LauncherPadState* pad = pad_with_guid(pads, count, guid);
      if (pad && pad->name[0]) {
        copy_name(name, pad->name);
        copy_name(m->pad_name[port], pad->name);
        m->pad_instance[port] = pad->instance_id;
      }
    }
    // Written for each gamepad port with a GUID, changed or not, so the dead zone from the model
    // is in input.ini before the game starts.
    bui_psx_pad_binds_save_profile(input, guid, name, custom, clamp_percent(m->settings.deadzone_pct[port]));
  }
  flush_shortcuts(m);
}

void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int port) {
  if (!is_console(m, "psx")) return;
  // Takes a port, not a player number, and pulls it into range instead of refusing it: -1 becomes
  // 0 and 9 becomes 7.
  const int p = port < 0 ? 0 : port >= kPlayers ? kPlayers - 1 : port;
  const char* guid = guid_of(m, p);
  if (!is_gamepad(m, p) || !guid[0]) return;
  const char* input = psx_input_ini_path();
  char stored[kNameSize];
  bui_psx_pad_binds_name(input, guid, stored, sizeof stored);
  if (usable_name(stored)) copy_name(m->pad_name[p], stored);
  // The profile's dead zone replaces the model's, so an unsaved change on the screen is lost here.
  m->settings.deadzone_pct[p] = bui_psx_pad_binds_deadzone(input, guid);
  refresh_psx_player(m, p);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name) {
  const int port = port_of(player);
  if (!is_console(m, "psx") || port < 0 || !name || !*name || !guid_of(m, port)[0]) return;
  bui_psx_pad_binds_rename(psx_input_ini_path(), guid_of(m, port), name);
  copy_name(m->pad_name[port], name);
}

int launcher_binds_save_psx_gamepad(LauncherModel* m, int player) {
  const int port = port_of(player);
  if (!is_console(m, "psx") || port < 0 || !is_gamepad(m, port)) return 0;
  const char* guid = guid_of(m, port);
  if (!guid[0]) return 0;
  const char* input = psx_input_ini_path();
  char name[kNameSize];
  if (usable_name(m->pad_name[port])) {
    copy_name(name, m->pad_name[port]);
  } else {
    fallback_name(guid, name);
  }
  const int saved = bui_psx_pad_binds_save_profile(input, guid, name, bui_psx_pad_binds_name_is_custom(input, guid),
                                                   clamp_percent(m->settings.deadzone_pct[port]));
  // The model takes over the name that was saved, which may be the one made from the GUID.
  std::memcpy(m->pad_name[port], name, sizeof name);
  refresh_psx_player(m, port);
  return saved;
}

int launcher_binds_save_psx_keyboard(LauncherModel* m, int player) {
  const int port = port_of(player);
  if (!is_console(m, "psx") || port < 0) return 0;
  // Saves the store for all players; the player number only chooses whose labels are refreshed.
  const int saved = bui_psx_binds_save(binding_path("keybinds.ini"));
  refresh_psx_player(m, port);
  return saved;
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player) {
  const int port = port_of(player);
  if (!is_console(m, "psx") || port < 0 || !guid_of(m, port)[0]) return;
  // A copy is needed because the loop below resets ports, including the one this GUID is read
  // from, and the ports after it must still be compared with the old text.
  char guid[sizeof m->settings.device_guid[0]];
  std::memcpy(guid, guid_of(m, port), sizeof guid);
  bui_psx_pad_binds_delete(psx_input_ini_path(), guid);
  for (int q = 0; q < kPlayers; ++q) {
    if (is_gamepad(m, q) && std::strcmp(guid_of(m, q), guid) == 0) launcher_model_set_source(m, q, 1, -1, nullptr, nullptr);
  }
  launcher_binds_refresh(m);
}

void launcher_binds_reset_player(LauncherModel* m, int player) {
  const int port = port_of(player);
  if (!m || port < 0) return;
  if (!is_console(m, "psx")) {
    other_reset_player(m, player);
    return;
  }
  const char* guid = guid_of(m, port);
  // The GUID decides which store is reset, not the source kind: a port with one gets its pad
  // bindings reset, a port without one its keyboard keys.
  if (guid[0]) {
    bui_psx_pad_binds_reset(psx_input_ini_path(), guid);
  } else {
    bui_psx_binds_reset(binding_path("keybinds.ini"), port);
  }
  refresh_psx_player(m, port);
}

int launcher_binds_psx_known_count(void) { return bui_psx_pad_binds_known_count(psx_input_ini_path()); }

int launcher_binds_psx_known_at(int i, char* guid_out, int guid_size, char* name_out, int name_size) {
  return bui_psx_pad_binds_known_at(psx_input_ini_path(), i, guid_out, guid_size, name_out, name_size);
}

int launcher_binds_psx_name_is_custom(const char* guid) {
  if (!guid || !*guid) return 0;
  return bui_psx_pad_binds_name_is_custom(psx_input_ini_path(), guid);
}

}  // extern "C"
