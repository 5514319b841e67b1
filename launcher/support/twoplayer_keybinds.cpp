/*
 * Holds the keys of two players in memory and keeps them in an ini file. riviruviri_keybinds_init
 * chooses the path and lays the file's entries over the keys already held; the setters change
 * memory alone, and riviruviri_keybinds_save writes out the whole table. The names, the defaults
 * and s_binds share one button index, which kMaskButtons translates for the mask.
 */
#include "launcher/support/twoplayer_keybinds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/config_values.h"
#include "config/key_names.h"
#include "config/ini_lines.h"
#include "launcher/support/bind_file.h"

namespace {

using namespace PSXBrenmark;

constexpr int kButtons = RIVIRUVIRI_KEYBINDS_BUTTONS;
// Counts the folder with its closing slash.
constexpr size_t kMaxDirChars = 497;

const char* const s_buttons[kButtons] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                         "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// Scancodes in the order of s_buttons. Code 0 means no key, as riviruviri_keybinds_read_player
// counts from 1.
const int s_default_binds[kButtons] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

// Mask bits 11 down to 0 and the button that sets each.
const int kMaskButtons[12] = {1, 3, 7, 6, 8, 9, 10, 11, 0, 2, 4, 5};

const char* const kHeader[] = {
    "# Controller Keybinds",
    "# Edit values to customize. Restart the game to apply.",
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.",
    "#",
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than",
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.",
    "#",
    "# Both players default to the same keys. Only a player whose Input",
    "# source is Keyboard reads them, so this is not a conflict unless you",
    "# put BOTH players on the keyboard -- rebind one if you do.",
    "",
};

int s_binds[2][kButtons];
// Empty until init has run; write_file then falls back to keybinds.ini in the working folder.
std::string s_ini_path;
// The path whose existing file could not be read: never replaced.
std::string s_unreadable_path;

// Loads the defaults during static initialisation, so the keys are usable without init. It has to
// stay below the two strings, which its constructor clears and which must exist by then.
struct BindsInit {
  BindsInit() { riviruviri_keybinds_reset_for_tests(); }
} s_binds_init;

int record(int player) { return player == 2 ? 1 : 0; }

// Entries ahead of the first player section or under another section are skipped, as are unknown
// button names. A button the text does not mention keeps its present key, and of two entries for
// one button the later wins.
void read_text(const std::string& text) {
  int player = -1;
  for_each_ini_entry(
      text, [&](const std::string& name, bool) { player = name == "player1" ? 0 : name == "player2" ? 1 : -1; },
      [&](const std::string& key, const std::string& value) {
        if (player < 0) return;
        const std::string k = PSXBrenmarkV4::ascii_lower(key);
        for (int b = 0; b < kButtons; ++b) {
          if (k == s_buttons[b]) {
            s_binds[player][b] = key_name_to_code(value.c_str(), KEY_ALIASES_COMMON);
            break;
          }
        }
      });
}

bool write_file() {
  const std::string path = s_ini_path.empty() ? "keybinds.ini" : s_ini_path;
  // Refuses to write over a file that exists but could not be read, which would lose the user's
  // keys.
  if (path == s_unreadable_path) return false;
  std::string out;
  for (const char* line : kHeader) out.append(line).push_back('\n');
  char line[96];
  for (int p = 0; p < 2; ++p) {
    out += p == 0 ? "[player1]\n" : "[player2]\n";
    for (int b = 0; b < kButtons; ++b) {
      std::snprintf(line, sizeof line, "%-7s = %s\n", s_buttons[b], key_code_name(s_binds[p][b]));
      out += line;
    }
    out += "\n";
  }
  if (!bind_file_write(path, out)) return false;
  std::printf("[Keybinds] Wrote %s\n", path.c_str());
  return true;
}

}  // namespace

extern "C" {

void riviruviri_keybinds_init(const char* path) {
  // The fallback stands unless a usable folder is found: "saves/game.cfg" gives
  // "saves/keybinds.ini", while "game.cfg" has no slash and keeps it.
  s_ini_path = "keybinds.ini";
  if (path && *path) {
    const std::string p = path;
    const size_t sep = p.rfind('/');
    if (sep != std::string::npos && sep + 1 <= kMaxDirChars) s_ini_path = p.substr(0, sep + 1) + "keybinds.ini";
  }
  // The mark belongs to the previous path and would otherwise outlive a file that can be read
  // again.
  s_unreadable_path.clear();
  std::string text;
  switch (bind_file_read(s_ini_path, &text)) {
    case BindFileState::kRead:
      read_text(text);
      std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
      break;
    // Writes the keys as they are now, which are the defaults unless something has changed them.
    case BindFileState::kMissing: write_file(); break;
    case BindFileState::kUnreadable: s_unreadable_path = s_ini_path; break;
  }
}

// Points into the live table, so later changes show through it. Button b of player 2 is at 16 + b.
const int* riviruviri_keybinds_get(void) { return &s_binds[0][0]; }
int riviruviri_keybinds_button_count(void) { return kButtons; }
const char* riviruviri_keybinds_button_name(int button) {
  return button >= 0 && button < kButtons ? s_buttons[button] : "?";
}

int riviruviri_keybinds_get_button(int player, int button) {
  return button >= 0 && button < kButtons ? s_binds[record(player)][button] : 0;
}

void riviruviri_keybinds_set_button(int player, int button, int key) {
  if (button >= 0 && button < kButtons) s_binds[record(player)][button] = key;
}

void riviruviri_keybinds_reset_player(int player) {
  std::memcpy(s_binds[record(player)], s_default_binds, sizeof s_default_binds);
}

void riviruviri_keybinds_save(void) { write_file(); }

int riviruviri_keybinds_read_player(const unsigned char* keys, int player) {
  if (!keys) return 0;
  int mask = 0;
  for (int bit = 0; bit < 12; ++bit) {
    const int code = s_binds[record(player)][kMaskButtons[bit]];
    // Only scancodes index the keyboard state; mouse codes and others never count.
    if (code >= 1 && code <= 511 && keys[code]) mask |= 1 << (11 - bit);
  }
  return mask;
}

// Despite the name it also runs at start-up, through BindsInit.
void riviruviri_keybinds_reset_for_tests(void) {
  for (auto& row : s_binds) std::memcpy(row, s_default_binds, sizeof row);
  s_ini_path.clear();
  s_unreadable_path.clear();
}

}  // extern "C"
