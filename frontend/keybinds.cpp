/*
 * Keeps two key codes per player and input in memory, and answers the per-frame pad queries by
 * testing both against the keyboard array passed in and the current mouse mask. A static
 * initialiser fills the tables with defaults before initialisation overlays the file's contents.
 * Rebinding changes only the tables, so a save must follow for it to reach the file. Row numbers
 * are the common key: the button table, the file order and the stick rows have to agree on them.
 */
#include "frontend/keybinds.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/input_state.h"
#include "config/key_names.h"
#include "config/keybinds_file.h"
#include "config/ini_lines.h"
#include "platform/fileio.h"

namespace {

using namespace PSXBrenmarkV4;

struct ButtonRow {
  uint8_t action;  // index in the shared action table
  const char* label;
  uint16_t pad_bit;
};

// A row's position here is the input index callers use and the column in the bind tables. The
// first 16 rows carry a pad bit; the stick directions have none because they are reported as axis
// bytes. Reordering rows means changing the file order and the stick row numbers as well.
constexpr ButtonRow kButtons[PSX_KEYBINDS_BUTTONS] = {
    {0, "Up", 0x0010},          {1, "Down", 0x0040},         {2, "Left", 0x0080},
    {3, "Right", 0x0020},       {6, "Cross (X)", 0x4000},    {5, "Circle (O)", 0x2000},
    {7, "Square", 0x8000},      {4, "Triangle", 0x1000},     {8, "L1", 0x0400},
    {10, "R1", 0x0800},         {9, "L2", 0x0100},           {11, "R2", 0x0200},
    {12, "L3 (stick)", 0x0002}, {13, "R3 (stick)", 0x0004},  {14, "Start", 0x0008},
    {15, "Select", 0x0001},     {16, "L-Stick Up", 0},       {17, "L-Stick Down", 0},
    {18, "L-Stick Left", 0},    {19, "L-Stick Right", 0},    {20, "R-Stick Up", 0},
    {21, "R-Stick Down", 0},    {22, "R-Stick Left", 0},     {23, "R-Stick Right", 0},
};

// The file's row order: the table above.
constexpr PadKeyRows kRows = {0, 1, 2, 3, 6, 5, 7, 4, 8, 10, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

// Rows of the stick directions (left X, left Y, right X, right Y: the
// negative direction's row, then the positive one's).
enum { kLsUp = 16, kLsDown, kLsLeft, kLsRight, kRsUp, kRsDown, kRsLeft, kRsRight };
// The outer index is the byte position in the caller's stick array, so axis 1 is left Y and reads
// rows 16 and 17.
constexpr int kStickRows[4][2] = {{kLsLeft, kLsRight}, {kLsUp, kLsDown}, {kRsLeft, kRsRight}, {kRsUp, kRsDown}};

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

// Must stay below the path string and the tables: objects in one source file are constructed in
// order of declaration, and the reset clears that string.
struct TablesInit {
  TablesInit() { psx_keybinds_reset_for_tests(); }
} s_tables_init;

bool valid_player(int player) { return player >= 1 && player <= PSX_KEYBINDS_PLAYERS; }
bool valid_index(int index) { return index >= 0 && index < PSX_KEYBINDS_BUTTONS; }

// Unbound (0), 512 and codes outside both ranges count as not held. Mouse codes become bit
// positions: 514 - 513 = 1 tests bit 1, the middle button.
bool code_held(const uint8_t* keys, uint32_t mouse, int code) {
  if (code >= 1 && code <= 511) return keys[code] != 0;
  if (code >= PSX_KEYBINDS_MOUSE_FIRST && code <= PSX_KEYBINDS_MOUSE_LAST) {
    return (mouse >> (code - PSX_KEYBINDS_MOUSE_FIRST)) & 1u;
  }
  return false;
}

// Expects a player number already checked by the caller, since it indexes with player - 1
// directly.
bool row_held(const uint8_t* keys, uint32_t mouse, int player, int row) {
  return code_held(keys, mouse, s_binds[player - 1][row]) || code_held(keys, mouse, s_alt_binds[player - 1][row]);
}

// A failed write is silent and leaves the binds in memory as they were; the log line appears only
// on success.
void write_ini() {
  const std::string text = pad_keys_text(kHeader, sizeof kHeader / sizeof kHeader[0], kRows, s_binds, s_alt_binds);
  if (!platform::write_file_atomic(s_ini_path, text)) return;
  std::printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
}

// A last component without a dot counts as a folder: "game/app.exe" gives "game/keybinds.ini",
// while "game/bin" gives "game/bin/keybinds.ini". Both slash styles are accepted, and a bare file
// name or no path at all gives the working folder.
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
  pad_keys_read(text, kRows, s_binds, s_alt_binds);
  // A slot the file left without a single primary gets the defaults back.
  for (auto& row : s_binds) {
    bool any = false;
    for (int code : row) any = any || code != 0;
    // Alternates stay as read, so a slot with nothing but alternates gains the default primaries
    // beside them.
    if (!any) std::memcpy(row, s_default_binds, sizeof row);
  }
}

}  // namespace

extern "C" {

void psx_keybinds_init(const char* exe_path) {
  s_ini_path = ini_path_for(exe_path);
  struct stat st;
  if (stat(s_ini_path.c_str(), &st) != 0) {
    // Only a missing file is created. After another stat error, such as a denied folder, the
    // tables keep their contents and nothing is written.
    if (errno == ENOENT) write_ini();
    return;
  }
  // An existing file that cannot be read is left as it is.
  std::string text;
  if (!platform::read_text_file(s_ini_path, &text, kIniFileMaxBytes)) return;
  load_text(text);
  std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
}

void psx_keybinds_save(void) {
  if (s_ini_path.empty()) s_ini_path = "keybinds.ini";
  write_ini();
}

int psx_keybinds_pad_word(const uint8_t* keys, int player) {
  if (!keys || !valid_player(player)) return -1;
  const uint32_t mouse = host_mouse_buttons();
  int word = 0xFFFF;
  for (int i = 0; i < 16; ++i) {
    // Held inputs clear their bit, starting from all ones: Up alone gives 0xFFFF & ~0x0010 =
    // 0xFFEF.
    if (row_held(keys, mouse, player, i)) word &= ~kButtons[i].pad_bit;
  }
  return word;
}

void psx_keybinds_sticks(const uint8_t* keys, int player, unsigned char sticks[4]) {
  if (!keys || !sticks || !valid_player(player)) return;
  const uint32_t mouse = host_mouse_buttons();
  for (int axis = 0; axis < 4; ++axis) {
    // An axis with neither key held keeps the caller's byte, so a value already there survives.
    // With both held the second write leaves 0xFF.
    if (row_held(keys, mouse, player, kStickRows[axis][0])) sticks[axis] = 0x00;
    if (row_held(keys, mouse, player, kStickRows[axis][1])) sticks[axis] = 0xFF;
  }
}

int psx_keybinds_dpad_active(const uint8_t* keys, int player) {
  if (!keys || !valid_player(player)) return 0;
  const uint32_t mouse = host_mouse_buttons();
  // Rows 0 to 3 are the four d-pad directions.
  for (int i = 0; i < 4; ++i) {
    if (row_held(keys, mouse, player, i)) return 1;
  }
  return 0;
}

const int* psx_keybinds_get(void) { return &s_binds[0][0]; }
int psx_keybinds_button_count(void) { return PSX_KEYBINDS_BUTTONS; }
const char* psx_keybinds_button_name(int index) {
  return valid_index(index) ? kPadActionNames[kButtons[index].action] : "?";
}
const char* psx_keybinds_button_label(int index) { return valid_index(index) ? kButtons[index].label : "?"; }

int psx_keybinds_get_button(int player, int index) {
  return valid_player(player) && valid_index(index) ? s_binds[player - 1][index] : 0;
}

int psx_keybinds_get_button_alt(int player, int index) {
  return valid_player(player) && valid_index(index) ? s_alt_binds[player - 1][index] : 0;
}

void psx_keybinds_set_button(int player, int index, int code) {
  if (!valid_player(player) || !valid_index(index)) return;
  // The 0 selects the primary table as the target and the alternate setter passes 1; both tables
  // go in because a code may have to be unbound from either.
  pad_keys_assign(s_binds[player - 1], s_alt_binds[player - 1], index, 0, code);
}

void psx_keybinds_set_button_alt(int player, int index, int code) {
  if (!valid_player(player) || !valid_index(index)) return;
  pad_keys_assign(s_binds[player - 1], s_alt_binds[player - 1], index, 1, code);
}

void psx_keybinds_reset_player(int player) {
  if (!valid_player(player)) return;
  std::memcpy(s_binds[player - 1], s_default_binds, sizeof s_default_binds);
  std::memset(s_alt_binds[player - 1], 0, sizeof s_alt_binds[0]);
}

void psx_keybinds_reset_for_tests(void) {
  // The defaults have to be filled first, as the per-player reset below copies from them.
  for (int i = 0; i < PSX_KEYBINDS_BUTTONS; ++i) s_default_binds[i] = kPadKeyDefaults[kButtons[i].action];
  for (int p = 0; p < PSX_KEYBINDS_PLAYERS; ++p) psx_keybinds_reset_player(p + 1);
  s_ini_path.clear();
}

}  // extern "C"
