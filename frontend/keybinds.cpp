#include "frontend/keybinds.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/ini_lines.h"
#include "frontend/input_state.h"
#include "config/config_values.h"
#include "frontend/runtime_paths.h"
#include "platform/fileio.h"

namespace {

using PSXBrenmarkV4::ascii_lower;

struct ButtonRow {
  const char* name;
  const char* label;
  uint16_t pad_bit;
  int default_key;
};

constexpr ButtonRow kButtons[PSX_KEYBINDS_BUTTONS] = {
    {"up", "Up", 0x0010, SDL_SCANCODE_UP},
    {"down", "Down", 0x0040, SDL_SCANCODE_DOWN},
    {"left", "Left", 0x0080, SDL_SCANCODE_LEFT},
    {"right", "Right", 0x0020, SDL_SCANCODE_RIGHT},
    {"cross", "Cross (X)", 0x4000, SDL_SCANCODE_X},
    {"circle", "Circle (O)", 0x2000, SDL_SCANCODE_S},
    {"square", "Square", 0x8000, SDL_SCANCODE_Z},
    {"triangle", "Triangle", 0x1000, SDL_SCANCODE_A},
    {"l1", "L1", 0x0400, SDL_SCANCODE_Q},
    {"r1", "R1", 0x0800, SDL_SCANCODE_W},
    {"l2", "L2", 0x0100, SDL_SCANCODE_E},
    {"r2", "R2", 0x0200, SDL_SCANCODE_R},
    {"l3", "L3 (stick)", 0x0002, SDL_SCANCODE_T},
    {"r3", "R3 (stick)", 0x0004, SDL_SCANCODE_Y},
    {"start", "Start", 0x0008, SDL_SCANCODE_RETURN},
    {"select", "Select", 0x0001, SDL_SCANCODE_RSHIFT},
    {"ls_up", "L-Stick Up", 0, SDL_SCANCODE_UP},
    {"ls_down", "L-Stick Down", 0, SDL_SCANCODE_DOWN},
    {"ls_left", "L-Stick Left", 0, SDL_SCANCODE_LEFT},
    {"ls_right", "L-Stick Right", 0, SDL_SCANCODE_RIGHT},
    {"rs_up", "R-Stick Up", 0, 0},
    {"rs_down", "R-Stick Down", 0, 0},
    {"rs_left", "R-Stick Left", 0, 0},
    {"rs_right", "R-Stick Right", 0, 0},
};

// Rows of the stick directions (left X, left Y, right X, right Y: the
// negative direction's row, then the positive one's).
enum { kLsUp = 16, kLsDown, kLsLeft, kLsRight, kRsUp, kRsDown, kRsLeft, kRsRight };
constexpr int kStickRows[4][2] = {{kLsLeft, kLsRight}, {kLsUp, kLsDown}, {kRsLeft, kRsRight}, {kRsUp, kRsDown}};

constexpr size_t kMaxFileBytes = 1u << 20;

const char* const kHeader[] = {
    "# PSXBrenmark Keyboard Keybinds (keyboard -> DualShock).",
    "# Edit values and restart, or rebind live in the launcher's Controls page.",
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.",
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),",
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.",
    "# Each input accepts an optional SECOND binding after a comma - both",
    "# assert the input:  cross = X, Mouse1",
    "#",
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,",
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right",
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).",
    "#",
    "# Every player slot defaults to the same keyboard map. Rebind per slot",
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").",
};

int s_binds[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_BUTTONS];
int s_alt_binds[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_BUTTONS];
int s_default_binds[PSX_KEYBINDS_BUTTONS];
std::string s_ini_path;

struct TablesInit {
  TablesInit() { psx_keybinds_reset_for_tests(); }
} s_tables_init;

bool valid_player(int player) { return player >= 1 && player <= PSX_KEYBINDS_PLAYERS; }
bool valid_index(int index) { return index >= 0 && index < PSX_KEYBINDS_BUTTONS; }

bool code_held(const uint8_t* keys, uint32_t mouse, int code) {
  if (code >= 1 && code <= 511) return keys[code] != 0;
  if (code >= PSX_KEYBINDS_MOUSE_FIRST && code <= PSX_KEYBINDS_MOUSE_LAST) {
    return (mouse >> (code - PSX_KEYBINDS_MOUSE_FIRST)) & 1u;
  }
  return false;
}

bool row_held(const uint8_t* keys, uint32_t mouse, int player, int row) {
  return code_held(keys, mouse, s_binds[player - 1][row]) || code_held(keys, mouse, s_alt_binds[player - 1][row]);
}

std::string key_name(int code) {
  if (code == 0) return "None";
  if (code >= PSX_KEYBINDS_MOUSE_FIRST && code <= PSX_KEYBINDS_MOUSE_LAST) {
    return "Mouse" + std::to_string(code - PSX_KEYBINDS_MOUSE_FIRST + 1);
  }
  const char* name = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
  return name && *name ? name : "None";
}

void write_ini() {
  std::string text;
  for (const char* line : kHeader) text += std::string(line) + "\n";
  text += "\n";
  char line[256];
  for (int p = 0; p < PSX_KEYBINDS_PLAYERS; ++p) {
    std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
    text += line;
    for (int i = 0; i < PSX_KEYBINDS_BUTTONS; ++i) {
      const std::string primary = key_name(s_binds[p][i]);
      if (s_alt_binds[p][i] != 0) {
        std::snprintf(line, sizeof line, "%-9s = %s, %s\n", kButtons[i].name, primary.c_str(),
                      key_name(s_alt_binds[p][i]).c_str());
      } else {
        std::snprintf(line, sizeof line, "%-9s = %s\n", kButtons[i].name, primary.c_str());
      }
      text += line;
    }
    text += "\n";
  }
  if (!platform::write_file_atomic(s_ini_path, text)) return;
  std::printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
}

std::string ini_path_for(const char* exe_path) {
  static const char kFile[] = "keybinds.ini";
  if (!exe_path || !*exe_path) return kFile;
  const std::string p = exe_path;
  const char last = p.back();
  if (last == '/' || last == '\\') return p + kFile;
  const size_t sep = p.find_last_of("/\\");
  const std::string leaf = sep == std::string::npos ? p : p.substr(sep + 1);
  if (leaf.find('.') == std::string::npos) return p + "/" + kFile;
  return sep == std::string::npos ? std::string(kFile) : p.substr(0, sep + 1) + kFile;
}

void load_text(const std::string& text) {
  int slot = 0;  // 1..5, 0 when no slot is selected
  for_each_line(text, [&](const std::string& raw) {
    const std::string line = trim_copy(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') return;
    if (line[0] == '[') {
      std::string section = line.substr(1);
      section = section.substr(0, section.find(']'));
      slot = 0;
      if (section.rfind("player", 0) == 0) {
        const int n = std::atoi(section.c_str() + 6);
        if (valid_player(n)) slot = n;
      }
      return;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || slot == 0) return;
    const std::string key = ascii_lower(trim_copy(line.substr(0, eq)));
    const std::string value = trim_copy(line.substr(eq + 1));
    const size_t comma = value.find(',');
    const std::string primary = trim_copy(value.substr(0, comma));
    const std::string alternate = comma == std::string::npos ? "" : trim_copy(value.substr(comma + 1));
    for (int i = 0; i < PSX_KEYBINDS_BUTTONS; ++i) {
      if (key != kButtons[i].name) continue;
      s_binds[slot - 1][i] = name_to_scancode(primary.c_str());
      s_alt_binds[slot - 1][i] = name_to_scancode(alternate.c_str());
      break;
    }
  });
  // A slot the file left without a single primary gets the defaults back.
  for (auto& row : s_binds) {
    bool any = false;
    for (int code : row) any = any || code != 0;
    if (!any) std::memcpy(row, s_default_binds, sizeof row);
  }
}

}  // namespace

extern "C" {

void psx_keybinds_init(const char* exe_path) {
  s_ini_path = ini_path_for(exe_path);
  struct stat st;
  if (stat(s_ini_path.c_str(), &st) != 0) {
    if (errno == ENOENT) write_ini();
    return;
  }
  // An existing file that cannot be read is left as it is.
  std::string text;
  if (!platform::read_text_file(s_ini_path, &text, kMaxFileBytes)) return;
  load_text(text);
  std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
}

void psx_keybinds_save(void) {
  if (s_ini_path.empty()) s_ini_path = "keybinds.ini";
  write_ini();
}

int name_to_scancode(const char* name) {
  if (!name || !*name) return 0;
  const SDL_Scancode sc = SDL_GetScancodeFromName(name);
  if (sc != SDL_SCANCODE_UNKNOWN) return sc;
  const std::string n = ascii_lower(name);
  static const struct {
    const char* alias;
    int code;
  } kAliases[] = {
      {"enter", 40},        {"return", 40},      {"tab", 43},          {"space", 44},       {"lshift", 225},
      {"rshift", 229},      {"lctrl", 224},      {"rctrl", 228},       {"lalt", 226},       {"ralt", 230},
      {"backslash", 49},    {"esc", 41},         {"escape", 41},       {"backspace", 42},   {"none", 0},
      {"lmb", 513},         {"mouse left", 513}, {"mmb", 514},         {"mouse middle", 514}, {"rmb", 515},
      {"mouse right", 515}, {"mouse x1", 516},   {"mouse x2", 517},
  };
  for (const auto& a : kAliases) {
    if (n == a.alias) return a.code;
  }
  if (n.size() == 6 && n.rfind("mouse", 0) == 0 && n[5] >= '1' && n[5] <= '5') {
    return PSX_KEYBINDS_MOUSE_FIRST + (n[5] - '1');
  }
  return 0;
}

int psx_keybinds_pad_word(const uint8_t* keys, int player) {
  if (!keys || !valid_player(player)) return -1;
  const uint32_t mouse = host_mouse_buttons();
  int word = 0xFFFF;
  for (int i = 0; i < 16; ++i) {
    if (row_held(keys, mouse, player, i)) word &= ~kButtons[i].pad_bit;
  }
  return word;
}

void psx_keybinds_sticks(const uint8_t* keys, int player, unsigned char sticks[4]) {
  if (!keys || !sticks || !valid_player(player)) return;
  const uint32_t mouse = host_mouse_buttons();
  for (int axis = 0; axis < 4; ++axis) {
    if (row_held(keys, mouse, player, kStickRows[axis][0])) sticks[axis] = 0x00;
    if (row_held(keys, mouse, player, kStickRows[axis][1])) sticks[axis] = 0xFF;
  }
}

int psx_keybinds_dpad_active(const uint8_t* keys, int player) {
  if (!keys || !valid_player(player)) return 0;
  const uint32_t mouse = host_mouse_buttons();
  for (int i = 0; i < 4; ++i) {
    if (row_held(keys, mouse, player, i)) return 1;
  }
  return 0;
}

const int* psx_keybinds_get(void) { return &s_binds[0][0]; }
int psx_keybinds_button_count(void) { return PSX_KEYBINDS_BUTTONS; }
const char* psx_keybinds_button_name(int index) { return valid_index(index) ? kButtons[index].name : "?"; }
const char* psx_keybinds_button_label(int index) { return valid_index(index) ? kButtons[index].label : "?"; }

int psx_keybinds_get_button(int player, int index) {
  return valid_player(player) && valid_index(index) ? s_binds[player - 1][index] : 0;
}

int psx_keybinds_get_button_alt(int player, int index) {
  return valid_player(player) && valid_index(index) ? s_alt_binds[player - 1][index] : 0;
}

void psx_keybinds_set_button(int player, int index, int code) {
  if (!valid_player(player) || !valid_index(index)) return;
  int* primary = s_binds[player - 1];
  int* alternate = s_alt_binds[player - 1];
  if (code != 0) {
    for (int i = 0; i < PSX_KEYBINDS_BUTTONS; ++i) {
      if (i != index && primary[i] == code) primary[i] = 0;
      if (alternate[i] == code) alternate[i] = 0;
    }
  }
  primary[index] = code;
}

void psx_keybinds_set_button_alt(int player, int index, int code) {
  if (!valid_player(player) || !valid_index(index)) return;
  int* primary = s_binds[player - 1];
  int* alternate = s_alt_binds[player - 1];
  if (code != 0) {
    for (int i = 0; i < PSX_KEYBINDS_BUTTONS; ++i) {
      if (primary[i] == code) primary[i] = 0;
      if (i != index && alternate[i] == code) alternate[i] = 0;
    }
  }
  alternate[index] = code;
}

void psx_keybinds_reset_player(int player) {
  if (!valid_player(player)) return;
  std::memcpy(s_binds[player - 1], s_default_binds, sizeof s_default_binds);
  std::memset(s_alt_binds[player - 1], 0, sizeof s_alt_binds[0]);
}

void psx_keybinds_reset_for_tests(void) {
  for (int i = 0; i < PSX_KEYBINDS_BUTTONS; ++i) s_default_binds[i] = kButtons[i].default_key;
  for (int p = 0; p < PSX_KEYBINDS_PLAYERS; ++p) psx_keybinds_reset_player(p + 1);
  s_ini_path.clear();
}

}  // extern "C"
