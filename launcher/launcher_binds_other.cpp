// The binding front's branches for the other console families: N64, NES,
// Genesis, Game Boy (Color) and the two-player keyboard store of the rest,
// with the Super Nintendo's gamepad layout and pad profiles in config.ini.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_values.h"
#include "config/keymap_file.h"
#include "config/ini_lines.h"
#include "launcher/launcher_binds_internal.h"
#include "launcher/support/bind_file.h"
#include "launcher/support/gb_binds.h"
#include "launcher/support/genesis_binds.h"
#include "launcher/support/n64_binds.h"
#include "launcher/support/nes_binds.h"
#include "launcher/support/twoplayer_keybinds.h"

namespace launcher_binds {

namespace {

constexpr int kSnesSlots = 12;
// Longer tokens are cut to this length when a layout is read.
constexpr size_t kTokenChars = 47;

// Profile buttons (Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select)
// to two-player store buttons, and the Game Boy Advance's ten.
const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Order Up, Down, Left, Right, A, B, L, R, Start, Select. Store buttons 2 and 3, which are X and Y
// above, are left out because this console lacks them.
const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// The Super Nintendo layout: slots up, down, left, right, select, start, A,
// B, X, Y, L, R, and the slot of each profile button.
const char* const kSnesDefaultTokens[kSnesSlots] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                    "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// The two orders differ after the directions: profile button 4 (A) is slot 6, 10 (Start) is slot 5
// and 11 (Select) is slot 4. Reading and writing must both go through this table, or a capture
// lands on another button.
const int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// Indexed by SDL's controller button number, so the order must follow SDL's: index 9, the left
// shoulder, gives "Lb".
const char* const kSnesButtonTokens[15] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",   "Start",   "L3",
                                           "R3", "Lb", "Rb",     "DpadUp",   "DpadDown", "DpadLeft", "DpadRight"};

using Layout = std::string[kSnesSlots];

bool usable(const char* s) { return s && *s; }

const char* guid_of(const LauncherModel* m, int port) { return m->settings.device_guid[port]; }

// The two-player store's families and their button tables.
bool twoplayer_family(const LauncherModel* m) {
  // A list of exceptions: a console with a profile that has no branch of its own ends up in the
  // two-player store. A model without a profile belongs to no family.
  return m && m->profile &&
         !(is_console(m, "psx") || is_console(m, "n64") || is_console(m, "nes") || is_console(m, "genesis") ||
           is_console(m, "gb") || is_console(m, "gbc"));
}

int twoplayer_buttons(const LauncherModel* m) { return is_console(m, "gba") ? 10 : 12; }
// The button must be below twoplayer_buttons, since the Game Boy Advance table ends at ten;
// callers check or loop within that.
int twoplayer_index(const LauncherModel* m, int button) {
  return is_console(m, "gba") ? kGbaKbIndex[button] : kKbIndexSnes[button];
}

// N64 bindings are kept per kind of device, 1 for a gamepad and 0 for the rest, not per port. One
// change can therefore alter the labels of several players.
int n64_device(const LauncherModel* m, int port) { return m->settings.source_kind[port] == 2 ? 1 : 0; }

void set_key_label(LauncherModel* m, int port, int button, int key) { copy_label(m->key_label[port][button], scancode_label(key)); }

void genesis_label(LauncherModel* m, int port, int button) {
  // Kind 0 is neither button nor axis, so if the store fills nothing in, the label reads
  // "(unbound)".
  int kind = 0, index = 0, sign = 0;
  bui_genesis_binds_get_pad(binding_path("settings.ini"), port, button, &kind, &index, &sign);
  genesis_pad_label(kind, index, sign, m->pad_label[port][button]);
}

// --- Super Nintendo pad settings in config.ini ---

// The value of `key` in the section "Controller.<guid>"; true when non-empty.
bool snes_profile_get(const char* guid, const char* key, char* out, size_t size) {
  // Cleared before any test, so a failed lookup leaves an empty string and not old text.
  if (size) out[0] = '\0';
  if (!usable(guid) || !usable(key) || size == 0) return false;
  std::string text;
  if (PSXBrenmark::bind_file_read(config_path(), &text) != PSXBrenmark::BindFileState::kRead) return false;
  const std::string section = std::string("Controller.") + guid;
  bool selected = false;
  bool found = false;
  for_each_ini_entry(
      text, [&](const std::string& name, bool) { selected = ieq(name.substr(0, 95).c_str(), section.c_str()); },
      [&](const std::string& k, const std::string& value) {
        // The first matching entry wins even when its value is empty, so an empty line hides a
        // later one with the same key.
        if (found || !selected || !ieq(k.c_str(), key)) return;
        std::snprintf(out, size, "%s", value.c_str());
        found = true;
      });
  // An empty value counts as missing. launcher_binds_delete_snes_gamepad relies on this when it
  // blanks entries.
  return out[0] != '\0';
}

void snes_profile_set(const char* guid, const char* key, const char* value) {
  launcher_ini_kv_write(config_path(), (std::string("Controller.") + guid).c_str(), key, value);
}

const char* snes_layout_key(int player_index) { return player_index == 0 ? "Controls" : "ControlsP2"; }

// Twelve tokens of a "Controls" value, over the defaults.
void split_layout(const std::string& value, Layout& layout) {
  // Anything from the first "#" on is dropped; without one the whole value is used.
  const std::string v = value.substr(0, value.find('#'));
  size_t pos = 0;
  // Slots the value doesn't reach keep what the layout held, and tokens past the twelfth are
  // ignored. An empty token does replace its slot: "A,,B" sets slot 0 to "A", empties slot 1, sets
  // slot 2 to "B" and leaves slots 3 to 11.
  for (int slot = 0; slot < kSnesSlots && pos <= v.size(); ++slot) {
    size_t comma = v.find(',', pos);
    if (comma == std::string::npos) comma = v.size();
    layout[slot] = PSXBrenmarkV4::ascii_trim(v.substr(pos, comma - pos)).substr(0, kTokenChars);
    // After the last token this steps past the end of the text, which stops the loop. A trailing
    // comma stops exactly at the end and so still gives one empty token.
    pos = comma + 1;
  }
}

void snes_gamepad_read_config_order(int player_index, Layout& layout) {
  // Defaults come first, so a missing file, section or key still gives a full layout.
  for (int i = 0; i < kSnesSlots; ++i) layout[i] = kSnesDefaultTokens[i];
  std::string text;
  if (PSXBrenmark::bind_file_read(config_path(), &text) != PSXBrenmark::BindFileState::kRead) return;
  int sections = 0;  // the first GamepadMap section only
  bool inside = false;
  bool done = false;
  for_each_ini_entry(
      text, [&](const std::string& name, bool) { inside = ieq(name.c_str(), "GamepadMap") && sections++ == 0; },
      [&](const std::string& key, const std::string& value) {
        if (done || !inside || !ieq(key.c_str(), snes_layout_key(player_index))) return;
        split_layout(value, layout);
        // The first line with this player's key counts; later ones are ignored.
        done = true;
      });
}

std::string join_layout(const Layout& layout) {
  std::string out;
  for (int i = 0; i < kSnesSlots; ++i) out += (i ? ", " : "") + layout[i];
  // Keeps the text within the 768-byte buffers that read it back. Twelve tokens of 47 characters
  // with eleven separators come to 586, so a layout read from the file isn't cut.
  return out.substr(0, 767);
}

// Writes all twelve slots, so defaults that were only implied before become part of the line.
void snes_gamepad_write_config_order(int player_index, const Layout& layout) {
  launcher_ini_kv_write(config_path(), "GamepadMap", snes_layout_key(player_index), join_layout(layout).c_str());
}

void snes_pad_labels(LauncherModel* m, int port) {
  Layout layout;
  snes_gamepad_read_config_order(port, layout);
  // The label order is the profile's and the layout order is the file's, hence the table in
  // between.
  for (int b = 0; b < 12; ++b) snes_gamepad_label(layout[kSnesUiToGamepadConfig[b]].c_str(), m->pad_label[port][b]);
}

// The token a captured gamepad input becomes, or null.
const char* snes_token(int kind, int index, int sign) {
  if (kind == 1 && index >= 0 && index < 15) return kSnesButtonTokens[index];
  // A trigger counts only when pulled, which is the positive direction. Stick axes have no token
  // and fall through to null.
  if (kind == 2 && sign >= 0 && index == SDL_CONTROLLER_AXIS_TRIGGERLEFT) return "L2";
  if (kind == 2 && sign >= 0 && index == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) return "R2";
  return nullptr;
}

int percent_of(const char* text) {
  // Text that doesn't start with a number reads as 0, and "150" becomes 100. The range is checked
  // on the long, before it is narrowed to int.
  const long v = std::strtol(text, nullptr, 10);
  return v < 0 ? 0 : v > 100 ? 100 : static_cast<int>(v);
}

// Callers use player - 1 as an index right after this test, so it must stay limited to players 1
// and 2.
bool snes_player(const LauncherModel* m, int player) { return is_console(m, "snes") && player >= 1 && player <= 2; }

}  // namespace

bool other_load(LauncherModel* m) {
  if (is_console(m, "n64")) {
    bui_n64_binds_init(binding_path("input.cfg"));
  } else if (is_console(m, "nes")) {
    bui_nes_binds_init(binding_path("keybinds.ini"));
    // Both switches start on, which is what the model gets if the store leaves them untouched.
    int mouse = 1, crosshair = 1;
    bui_nes_zapper_get(binding_path("keybinds.ini"), &mouse, &crosshair);
    m->zapper_mouse = mouse != 0;
    m->zapper_crosshair = crosshair != 0;
  } else if (is_console(m, "genesis")) {
    bui_genesis_binds_init(binding_path("settings.ini"));
  } else if (is_console(m, "gb") || is_console(m, "gbc")) {
    bui_gb_binds_init(binding_path("runtime_prefs.ini"));
  } else if (twoplayer_family(m)) {
    // This store is the exception that gets no path here; the later calls to it pass none either.
    riviruviri_keybinds_init(nullptr);
  } else {
    return false;
  }
  return true;
}

bool other_refresh_player(LauncherModel* m, int player) {
  const int port = port_of(player);
  if (port < 0) return false;
  if (is_console(m, "n64")) {
    const int device = n64_device(m, port);
    // Each input shows two bindings, 0 as the main label and 1 as the alternate, taken from the
    // port's kind of device.
    for (int input = 0; input < BUI_N64_INPUTS; ++input) {
      int kind = 0, value = -1;
      bui_n64_binds_get(binding_path("input.cfg"), device, input, 0, &kind, &value);
      bui_n64_binds_label(kind, value, m->key_label[port][input], kLabelSize);
      bui_n64_binds_get(binding_path("input.cfg"), device, input, 1, &kind, &value);
      bui_n64_binds_label(kind, value, m->alt_key_label[port][input], kLabelSize);
    }
  } else if (is_console(m, "nes")) {
    for (int b = 0; b < BUI_NES_BUTTONS; ++b) set_key_label(m, port, b, bui_nes_binds_get(binding_path("keybinds.ini"), port, b));
  } else if (is_console(m, "genesis")) {
    for (int b = 0; b < BUI_GENESIS_BUTTONS; ++b) {
      set_key_label(m, port, b, bui_genesis_binds_get_key(binding_path("settings.ini"), port, b));
      genesis_label(m, port, b);
    }
  } else if (is_console(m, "gb") || is_console(m, "gbc")) {
    // There is one player here. Other ports still return true, because the console is served
    // although there is nothing to show.
    if (port != 0) return true;
    for (int b = 0; b < BUI_GB_ACTIONS; ++b) set_key_label(m, port, b, bui_gb_binds_get(binding_path("runtime_prefs.ini"), b));
  } else if (twoplayer_family(m)) {
    if (port > 1) return true;
    for (int b = 0; b < twoplayer_buttons(m); ++b) {
      // This store counts players from 1, unlike the others, which take the port.
      set_key_label(m, port, b, riviruviri_keybinds_get_button(player, twoplayer_index(m, b)));
    }
    if (is_console(m, "snes")) snes_pad_labels(m, port);
  } else {
    return false;
  }
  return true;
}

bool other_set_button(LauncherModel* m, int player, int button, int key) {
  const int port = port_of(player);
  if (port < 0 || button < 0) return false;
  if (is_console(m, "n64")) {
    // Goes in as the main binding (0) with kind 1 and the key as its value.
    // launcher_binds_set_field also renews the labels.
    launcher_binds_set_field(m, player, button, 0, 1, key);
  } else if (is_console(m, "nes")) {
    // True says that the console is served here, not that something was written; players and
    // buttons outside the range are ignored.
    if (port > 1 || button >= BUI_NES_BUTTONS) return true;
    bui_nes_binds_set(binding_path("keybinds.ini"), port, button, key);
    // The label is read back from the store, so it shows what the store kept and not simply what
    // was asked for.
    set_key_label(m, port, button, bui_nes_binds_get(binding_path("keybinds.ini"), port, button));
  } else if (is_console(m, "genesis")) {
    if (port > 1 || button >= BUI_GENESIS_BUTTONS) return true;
    bui_genesis_binds_set_key(binding_path("settings.ini"), port, button, key);
    set_key_label(m, port, button, bui_genesis_binds_get_key(binding_path("settings.ini"), port, button));
  } else if (is_console(m, "gb") || is_console(m, "gbc")) {
    if (port != 0 || button >= BUI_GB_ACTIONS) return true;
    bui_gb_binds_set(binding_path("runtime_prefs.ini"), button, key);
    set_key_label(m, port, button, bui_gb_binds_get(binding_path("runtime_prefs.ini"), button));
  } else if (twoplayer_family(m)) {
    if (port > 1 || button >= twoplayer_buttons(m)) return true;
    riviruviri_keybinds_set_button(player, twoplayer_index(m, button), key);
    // Saving is a separate call for this store, so it has to follow the change.
    riviruviri_keybinds_save();
    set_key_label(m, port, button, riviruviri_keybinds_get_button(player, twoplayer_index(m, button)));
  } else {
    return false;
  }
  return true;
}

bool other_set_pad_button(LauncherModel* m, int player, int button, int kind, int index, int sign) {
  const int port = port_of(player);
  if (port < 0 || port > 1 || button < 0 || button >= 12) return false;
  if (is_console(m, "genesis")) {
    bui_genesis_binds_set_pad(binding_path("settings.ini"), port, button, kind, index, sign);
    genesis_label(m, port, button);
    return true;
  }
  if (!is_console(m, "snes")) return false;
  const char* token = snes_token(kind, index, sign);
  // An input without a token, such as a stick movement, leaves the layout as it was.
  if (!token) return true;
  Layout layout;
  // All twelve tokens share one line, so the current layout is read first and one slot replaced.
  // Writing without this would reset the other eleven.
  snes_gamepad_read_config_order(port, layout);
  // For profile button 8 (L) the table gives slot 10, the one that holds "Lb" by default.
  layout[kSnesUiToGamepadConfig[button]] = token;
  snes_gamepad_write_config_order(port, layout);
  snes_gamepad_label(token, m->pad_label[port][button]);
  return true;
}

bool other_reset_player(LauncherModel* m, int player) {
  const int port = port_of(player);
  if (port < 0) return false;
  if (is_console(m, "n64")) {
    bui_n64_binds_reset_device(binding_path("input.cfg"), n64_device(m, port));
    // Ports with the same kind of device share these bindings, so all players are refreshed, not
    // just this one.
    launcher_binds_refresh(m);
    return true;
  }
  if (is_console(m, "nes")) {
    if (port > 1) return true;
    bui_nes_binds_reset(binding_path("keybinds.ini"), port);
  } else if (is_console(m, "genesis")) {
    if (port > 1) return true;
    bui_genesis_binds_reset(binding_path("settings.ini"), port);
  } else if (is_console(m, "gb") || is_console(m, "gbc")) {
    if (port != 0) return true;
    bui_gb_binds_reset(binding_path("runtime_prefs.ini"));
  } else if (twoplayer_family(m)) {
    if (port > 1) return true;
    riviruviri_keybinds_reset_player(player);
    riviruviri_keybinds_save();
    // The pad layout lives in config.ini, apart from the keyboard store, so it needs its own
    // reset. The profile saved under the pad's GUID is not touched.
    if (is_console(m, "snes")) {
      Layout layout;
      for (int i = 0; i < kSnesSlots; ++i) layout[i] = kSnesDefaultTokens[i];
      snes_gamepad_write_config_order(port, layout);
    }
  } else {
    return false;
  }
  // Reads the labels again once the stores are reset; the N64 branch has already returned after
  // its own refresh.
  other_refresh_player(m, player);
  return true;
}

}  // namespace launcher_binds

using namespace launcher_binds;

extern "C" {

void genesis_pad_label(int kind, int index, int sign, char* out) {
  if (kind == 2) {
    const char* axis = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(index));
    // A sign of 0 counts as positive. Axis 4 with sign 1 reads "lefttrigger+", and an index SDL
    // doesn't know reads "axis" with the sign.
    std::snprintf(out, kLabelSize, "%s%c", axis ? axis : "axis", sign >= 0 ? '+' : '-');
  } else if (kind == 1) {
    const char* button = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(index));
    copy_label(out, button ? button : "(unbound)");
  } else {
    copy_label(out, "(unbound)");
  }
}

void snes_gamepad_label(const char* token, char* out) {
  static const struct {
    const char* token;
    const char* label;
  } kLabels[] = {{"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"}, {"L1", "L1"}, {"Lb", "L1"}, {"R1", "R1"}, {"Rb", "R1"}};
  if (!token || !*token) {
    copy_label(out, "(unbound)");
    return;
  }
  // Two spellings can share a label, "L1" and "Lb" both showing "L1", and case is ignored. A token
  // not in the table, such as "Start", is shown as it is, cut to 31 characters.
  for (const auto& l : kLabels) {
    if (ieq(token, l.token)) {
      copy_label(out, l.label);
      return;
    }
  }
  copy_label(out, token);
}

void launcher_binds_set_field(LauncherModel* m, int player, int input, int binding, int kind, int value) {
  const int port = port_of(player);
  if (!is_console(m, "n64") || port < 0) return;
  bui_n64_binds_set(binding_path("input.cfg"), n64_device(m, port), input, binding, kind, value);
  // The binding belongs to the device kind and not to this player, so everyone's labels are
  // refreshed.
  launcher_binds_refresh(m);
}

int launcher_binds_wants_pad_capture(LauncherModel* m, int player) {
  const int port = port_of(player);
  return is_console(m, "n64") && port >= 0 && m->settings.source_kind[port] == 2 ? 1 : 0;
}

// Takes no model, so it can't test the console and doesn't change zapper_mouse or
// zapper_crosshair; both are up to the caller.
void launcher_binds_set_zapper(int mouse, int crosshair) {
  bui_nes_zapper_set(binding_path("keybinds.ini"), mouse, crosshair);
}

void launcher_binds_set_camera(LauncherModel* m, int action, int key) {
  if (!is_console(m, "nes") || action < 0 || action >= BUI_NES_CAMERA_ACTIONS) return;
  bui_nes_camera_bind_set(binding_path("keybinds.ini"), action, key);
  // Shows the key as passed in, without reading it back from the store.
  copy_label(m->camera_label[action], scancode_label(key));
}

void launcher_binds_reset_camera(LauncherModel* m) {
  if (!is_console(m, "nes")) return;
  bui_nes_camera_bind_reset(binding_path("keybinds.ini"));
  launcher_binds_refresh_camera(m);
}

void launcher_binds_refresh_camera(LauncherModel* m) {
  if (!is_console(m, "nes")) return;
  for (int a = 0; a < BUI_NES_CAMERA_ACTIONS; ++a) {
    copy_label(m->camera_label[a], scancode_label(bui_nes_camera_bind_get(binding_path("keybinds.ini"), a)));
  }
}

int launcher_binds_snes_profile_exists(LauncherModel* m, int player) {
  if (!snes_player(m, player)) return 0;
  const char* guid = guid_of(m, player - 1);
  char value[768];
  // A layout or a name is enough to count as a profile; a dead zone alone is not. The values are
  // read only to see whether they are empty.
  return snes_profile_get(guid, "Controls", value, sizeof value) || snes_profile_get(guid, "Name", value, sizeof value);
}

void launcher_binds_save_snes_gamepad(LauncherModel* m, int player) {
  if (!snes_player(m, player)) return;
  const int port = player - 1;
  const char* guid = guid_of(m, port);
  if (!usable(guid)) return;
  Layout layout;
  // The profile takes the port's active layout from config.ini, not the labels on the screen.
  snes_gamepad_read_config_order(port, layout);
  snes_profile_set(guid, "Controls", join_layout(layout).c_str());
  const int dz = m->settings.deadzone_pct[port];
  snes_profile_set(guid, "Deadzone", std::to_string(dz < 0 ? 0 : dz > 100 ? 100 : dz).c_str());
  // A port without a name leaves the one stored in the profile alone.
  if (m->pad_name[port][0]) snes_profile_set(guid, "Name", m->pad_name[port]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name) {
  if (!snes_player(m, player) || !usable(name) || !usable(guid_of(m, player - 1))) return;
  snes_profile_set(guid_of(m, player - 1), "Name", name);
  snes_profile_set(guid_of(m, player - 1), "NameCustom", "1");
  std::snprintf(m->pad_name[player - 1], sizeof m->pad_name[0], "%s", PSXBrenmark::bind_line_text(name).c_str());
}

void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player) {
  if (!snes_player(m, player) || !usable(guid_of(m, player - 1))) return;
  const char* guid = guid_of(m, player - 1);
  // The entries are blanked rather than removed, and snes_profile_get treats blank as missing. The
  // port keeps its source and its active layout.
  snes_profile_set(guid, "Controls", "");
  snes_profile_set(guid, "Name", "");
  snes_profile_set(guid, "Deadzone", "");
  snes_profile_set(guid, "NameCustom", "0");
}

void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player) {
  if (!snes_player(m, player)) return;
  const int port = player - 1;
  const char* guid = guid_of(m, port);
  if (!usable(guid)) return;
  char value[768];
  if (snes_profile_get(guid, "Controls", value, sizeof value)) {
    // The stored text becomes the active layout of this port, as "Controls" for player 1 and
    // "ControlsP2" for player 2. It must be written before the refresh at the end, which reads the
    // labels from there.
    launcher_ini_kv_write(config_path(), "GamepadMap", snes_layout_key(port), value);
  }
  // An entry missing from the profile leaves the model's value as it is, and the same goes for the
  // name below.
  if (snes_profile_get(guid, "Deadzone", value, sizeof value)) m->settings.deadzone_pct[port] = percent_of(value);
  if (snes_profile_get(guid, "Name", value, sizeof value)) {
    std::snprintf(m->pad_name[port], sizeof m->pad_name[0], "%.63s", value);
  }
  other_refresh_player(m, player);
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherPadState* pads, int count) {
  if (!is_console(m, "snes")) return;
  for (int port = 0; port < 2; ++port) {
    const char* guid = guid_of(m, port);
    if (m->settings.source_kind[port] != 2 || !usable(guid)) continue;
    char name[64];
    // A name stored in the profile comes first; the connected pads are searched only when there is
    // none.
    if (snes_profile_get(guid, "Name", name, sizeof name)) {
      std::snprintf(m->pad_name[port], sizeof m->pad_name[0], "%s", name);
      continue;
    }
    for (int i = 0; pads && i < count; ++i) {
      // Matched by GUID, and the first such pad supplies both the name and the instance id. If
      // none is connected, the model keeps what it had.
      if (std::strcmp(pads[i].guid, guid) != 0) continue;
      std::snprintf(m->pad_name[port], sizeof m->pad_name[0], "%s", PSXBrenmark::bind_line_text(pads[i].name).c_str());
      m->pad_instance[port] = pads[i].instance_id;
      break;
    }
  }
}

}  // extern "C"
