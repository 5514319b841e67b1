/*
 * Holds the NES key bindings of two players, the zapper switches and the camera keys, and stores
 * them by key name, not by number. Loading starts from defaults, then either reads the file,
 * adding camera lines it lacks, or creates a commented default file when none exists. Later
 * changes go through the single-key INI writer, one line at a time, so the rest of the user's file
 * keeps its text. Section names are matched exactly both when reading and when writing, while key
 * names are compared in any case.
 */
#include "launcher/support/nes_binds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/config_values.h"
#include "config/key_names.h"
#include "config/ini_lines.h"
#include "launcher/support/bind_file.h"
#include "launcher/support/ini_kv_write.h"

namespace {

using namespace PSXBrenmark;

// These names must stay lower case, because read_text lowers a key before looking it up here.
const char* const kNesKbKeyName[BUI_NES_BUTTONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int kNesDefaultsP1[BUI_NES_BUTTONS] = {82, 81, 80, 79, 29, 27, 40, 49};
const int kNesDefaultsP2[BUI_NES_BUTTONS] = {26, 22, 4, 7, 14, 15, 49, 229};
const char* const kNesCameraKeyName[BUI_NES_CAMERA_ACTIONS] = {
    "look_up", "look_down", "look_left", "look_right",     "roll_left",     "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset", "toggle"};
const int kNesCameraDefaults[BUI_NES_CAMERA_ACTIONS] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// Order of a player's lines in the default file.
const int kDefaultFileOrder[BUI_NES_BUTTONS] = {4, 5, 7, 6, 0, 1, 2, 3};

int s_nes_binds[2][BUI_NES_BUTTONS];
int s_nes_camera_binds[BUI_NES_CAMERA_ACTIONS];
// Marks the camera actions the file had a line for. The value alone cannot tell this, since a line
// may hold the same key as the default.
int s_nes_camera_seen[BUI_NES_CAMERA_ACTIONS];
int s_nes_zapper_mouse = 1;
int s_nes_zapper_crosshair = 1;
int s_nes_binds_init;

std::string path_of(const char* path) { return path && *path ? path : "keybinds.ini"; }

void set_defaults() {
  std::memcpy(s_nes_binds[0], kNesDefaultsP1, sizeof s_nes_binds[0]);
  std::memcpy(s_nes_binds[1], kNesDefaultsP2, sizeof s_nes_binds[1]);
  std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof s_nes_camera_binds);
  // The marks must be cleared with the values; one left from an earlier load would keep a missing
  // camera line from being added to another file.
  std::memset(s_nes_camera_seen, 0, sizeof s_nes_camera_seen);
  s_nes_zapper_mouse = 1;
  s_nes_zapper_crosshair = 1;
}

int index_of(const char* const* names, int n, const std::string& name) {
  for (int i = 0; i < n; ++i) {
    if (name == names[i]) return i;
  }
  return -1;
}

bool flag_value(const std::string& value) {
  const std::string v = PSXBrenmarkV4::ascii_lower(value);
  // Case does not matter, so "Yes" is true. Other words, "on" among them, count as false.
  return v == "1" || v == "yes" || v == "true";
}

void read_text(const std::string& text) {
  enum { kNone, kPlayer1, kPlayer2, kZapper, kCamera } section = kNone;
  for_each_ini_entry(
      text,
      [&](const std::string& name, bool) {
        // An unknown section selects kNone, so its entries are passed over. The gamepad sections
        // of the default file fall under this rule: they are written there but not read by this
        // store.
        section = name == "player1" ? kPlayer1 : name == "player2" ? kPlayer2 : name == "zapper" ? kZapper
                : name == "camera"  ? kCamera  : kNone;
      },
      [&](const std::string& raw_key, const std::string& value) {
        const std::string key = PSXBrenmarkV4::ascii_lower(raw_key);
        if (section == kPlayer1 || section == kPlayer2) {
          const int b = index_of(kNesKbKeyName, BUI_NES_BUTTONS, key);
          // The comparison serves as the player index: false is 0 for player 1, true is 1 for
          // player 2.
          if (b >= 0) s_nes_binds[section == kPlayer2][b] = nes_kb_name_to_scancode(value.c_str());
        } else if (section == kCamera) {
          const int a = index_of(kNesCameraKeyName, BUI_NES_CAMERA_ACTIONS, key);
          if (a >= 0) {
            s_nes_camera_binds[a] = nes_kb_name_to_scancode(value.c_str());
            // Marked whatever the value was, so a line with an odd key name is not overwritten by
            // the load.
            s_nes_camera_seen[a] = 1;
          }
        } else if (section == kZapper && key == "mouse") {
          s_nes_zapper_mouse = flag_value(value);
        } else if (section == kZapper && key == "crosshair") {
          s_nes_zapper_crosshair = flag_value(value);
        }
      });
}

void append_key(std::string& out, const char* name, int key) {
  out.append(name).append(" = ").append(key_code_name(key)).push_back('\n');
}

// Builds the complete text from the current tables. During a load it runs right after set_defaults
// with no file read, so the keys it prints are the defaults.
std::string default_file() {
  std::string out =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
      "\n";
  for (int p = 0; p < 2; ++p) {
    out += p == 0 ? "[player1]\n" : "[player2]\n";
    for (int b : kDefaultFileOrder) append_key(out, kNesKbKeyName[b], s_nes_binds[p][b]);
    out += "\n";
  }
  out += "[zapper]\n"
         "# Mouse as the Zapper light gun (default on for Zapper games):\n"
         "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  out += std::string("mouse = ") + (s_nes_zapper_mouse ? "true" : "false") + "\n";
  out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  out += std::string("crosshair = ") + (s_nes_zapper_crosshair ? "true" : "false") + "\n\n";
  out += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int a = 0; a < BUI_NES_CAMERA_ACTIONS; ++a) append_key(out, kNesCameraKeyName[a], s_nes_camera_binds[a]);
  out += "\n"
         "# Gamepad bindings (SDL game-controller button names).\n"
         "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
         "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
         "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
         "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
         "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
         "\n";
  for (int p = 1; p <= 2; ++p) {
    out += p == 1 ? "[gamepad1]\n" : "[gamepad2]\n";
    out += "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
           "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
  }
  return out;
}

// Takes the value from the table, so callers must store the new key before calling. The
// exact-section writer is used because read_text takes a header only by its exact name.
void write_player_key(const std::string& path, int player, int button) {
  launcher_ini_kv_write_exact(path.c_str(), player == 0 ? "player1" : "player2", kNesKbKeyName[button],
                              key_code_name(s_nes_binds[player][button]));
}

void write_camera_key(const std::string& path, int action) {
  launcher_ini_kv_write_exact(path.c_str(), "camera", kNesCameraKeyName[action],
                              key_code_name(s_nes_camera_binds[action]));
}

void ensure_loaded(const char* path) {
  if (!s_nes_binds_init) bui_nes_binds_init(path);
}

}  // namespace

extern "C" {

int nes_kb_name_to_scancode(const char* name) { return key_name_to_code(name, KEY_ALIASES_COMMON); }

void bui_nes_binds_init(const char* path) {
  const std::string p = path_of(path);
  // Comes before the read so that keys the file does not mention keep a default, and so that
  // nothing from an earlier load remains.
  set_defaults();
  std::string text;
  const BindFileState state = bind_file_read(p, &text);
  if (state == BindFileState::kRead) {
    read_text(text);
    // An older file gains the camera keys it lacks.
    for (int a = 0; a < BUI_NES_CAMERA_ACTIONS; ++a) {
      // An action without a line still holds its default here, so that default is what gets
      // written. A complete file is not rewritten.
      if (!s_nes_camera_seen[a]) write_camera_key(p, a);
    }
  } else if (state == BindFileState::kMissing) {
    // Only a missing file is created. One that exists but cannot be read is left as it is, and the
    // defaults serve from memory.
    bind_file_write(p, default_file());
  }
  s_nes_binds_init = 1;
}

int bui_nes_binds_get(const char* path, int player, int button) {
  ensure_loaded(path);
  // An invalid player or button returns 0 instead of reading outside the table.
  return player >= 0 && player < 2 && button >= 0 && button < BUI_NES_BUTTONS ? s_nes_binds[player][button] : 0;
}

void bui_nes_binds_set(const char* path, int player, int button, int key) {
  // Checked before loading, because a first load may itself write to disk.
  if (player < 0 || player > 1 || button < 0 || button >= BUI_NES_BUTTONS) return;
  ensure_loaded(path);
  s_nes_binds[player][button] = key;
  write_player_key(path_of(path), player, button);
}

void bui_nes_binds_reset(const char* path, int player) {
  if (player < 0 || player > 1) return;
  ensure_loaded(path);
  std::memcpy(s_nes_binds[player], player == 0 ? kNesDefaultsP1 : kNesDefaultsP2, sizeof s_nes_binds[player]);
  // Each call reads and replaces the file on its own, so a reset makes eight passes, and a failure
  // partway leaves the lines already written in place.
  for (int b = 0; b < BUI_NES_BUTTONS; ++b) write_player_key(path_of(path), player, b);
}

void bui_nes_zapper_get(const char* path, int* mouse, int* crosshair) {
  ensure_loaded(path);
  if (mouse) *mouse = s_nes_zapper_mouse;
  if (crosshair) *crosshair = s_nes_zapper_crosshair;
}

void bui_nes_zapper_set(const char* path, int mouse, int crosshair) {
  // Reduced to 0 or 1, so a caller that passes 5 reads back 1.
  s_nes_zapper_mouse = mouse != 0;
  s_nes_zapper_crosshair = crosshair != 0;
  const std::string p = path_of(path);
  launcher_ini_kv_write_exact(p.c_str(), "zapper", "mouse", s_nes_zapper_mouse ? "true" : "false");
  launcher_ini_kv_write_exact(p.c_str(), "zapper", "crosshair", s_nes_zapper_crosshair ? "true" : "false");
}

int bui_nes_camera_bind_get(const char* path, int action) {
  ensure_loaded(path);
  return action >= 0 && action < BUI_NES_CAMERA_ACTIONS ? s_nes_camera_binds[action] : 0;
}

void bui_nes_camera_bind_set(const char* path, int action, int key) {
  ensure_loaded(path);
  if (action < 0 || action >= BUI_NES_CAMERA_ACTIONS) return;
  s_nes_camera_binds[action] = key;
  // Writes just this action's line; the other camera lines keep their text.
  write_camera_key(path_of(path), action);
}

void bui_nes_camera_bind_reset(const char* path) {
  ensure_loaded(path);
  // Memory is restored in one step before the twelve lines are written, so the new keys apply even
  // if the file cannot be changed.
  std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof s_nes_camera_binds);
  for (int a = 0; a < BUI_NES_CAMERA_ACTIONS; ++a) write_camera_key(path_of(path), a);
}

void bui_nes_binds_reset_for_tests(void) {
  s_nes_binds_init = 0;
  // Also restores the values, so zapper and camera state from one test does not linger until the
  // next load.
  set_defaults();
}

}  // extern "C"
