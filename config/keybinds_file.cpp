/*
 * Keeps the key tables of five players in step with the text of keybinds.ini. Reading walks the
 * sections and entries, with the last header deciding which player the following entries belong
 * to, and writing lays out the same tables as text. Both go through a caller's row table that maps
 * rows to action indices, so the same table must be used for both or keys land on other inputs.
 * The reader stores keys directly, so a file that gives one key to two inputs keeps both; only
 * pad_keys_assign enforces one binding per key.
 */
#include "config/keybinds_file.h"

#include <cstdio>

#include "config/config_values.h"
#include "config/key_names.h"
#include "config/ini_lines.h"

namespace PSXBrenmarkV4 {

const PadKeyRows kPadKeyPadOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

namespace {

// Actions whose presence marks a file of the current layout.
bool current_layout_action(int action) { return (action >= 4 && action <= 8) || action == 10 || action >= 16; }

// The player number after "player", read as atoi reads it; 0 when it is
// not one of 1..5.
int player_number(const std::string& rest) {
  const long long n = ascii_atoi(rest);
  return n >= 1 && n <= kPadKeyPlayers ? static_cast<int>(n) : 0;
}

int row_of(const PadKeyRows rows, int action) {
  for (int r = 0; r < kPadActions; ++r) {
    if (rows[r] == action) return r;
  }
  return -1;
}

}  // namespace

void pad_keys_assign(PadKeyRow primary, PadKeyRow alternate, int row, int slot, int code) {
  if (row < 0 || row >= kPadActions) return;
  int* target = slot == 1 ? alternate : primary;
  if (code != 0) {
    for (int i = 0; i < kPadActions; ++i) {
      // The cell about to be written is exempt, but the other slot of the same row is not: making
      // a row's alternate key its primary clears the alternate.
      if (primary[i] == code && (target != primary || i != row)) primary[i] = 0;
      if (alternate[i] == code && (target != alternate || i != row)) alternate[i] = 0;
    }
  }
  target[row] = code;
}

int pad_keys_read(const std::string& text, const PadKeyRows rows, PadKeyRow primary[kPadKeyPlayers],
                  PadKeyRow alternate[kPadKeyPlayers]) {
  int slot = 0;  // 1..5, 0 when no player is selected
  int current = 0;
  for_each_ini_entry(
      text,
      [&](const std::string& section, bool) {
        // Any other section resets the slot to 0, so its entries are ignored instead of going to
        // the previous player. "player3" selects 3, "player9" selects 0.
        slot = section.rfind("player", 0) == 0 ? player_number(section.substr(6)) : 0;
      },
      [&](const std::string& key, const std::string& value) {
        const int action = slot ? pad_action_index(ascii_lower(key)) : -1;
        const int row = action < 0 ? -1 : row_of(rows, action);
        if (row < 0) return;
        const size_t comma = value.find(',');
        // Without a comma substr takes the whole value as the primary, and the alternate becomes 0
        // rather than keeping its old code.
        primary[slot - 1][row] = name_to_scancode(ascii_trim(value.substr(0, comma)).c_str());
        alternate[slot - 1][row] = comma == std::string::npos ? 0 : name_to_scancode(ascii_trim(value.substr(comma + 1)).c_str());
        if (current_layout_action(action)) ++current;
      });
  return current;
}

std::string pad_keys_text(const char* const* header, size_t header_lines, const PadKeyRows rows,
                          const PadKeyRow primary[kPadKeyPlayers], const PadKeyRow alternate[kPadKeyPlayers]) {
  std::string text;
  for (size_t i = 0; i < header_lines; ++i) text.append(header[i]).push_back('\n');
  text.push_back('\n');
  char line[160];
  for (int p = 0; p < kPadKeyPlayers; ++p) {
    std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
    text += line;
    for (int r = 0; r < kPadActions; ++r) {
      const char* name = kPadActionNames[rows[r]];
      // An alternate without a primary is written as "None, X"; "None" reads back as 0, so X stays
      // in the alternate slot.
      if (alternate[p][r] != 0) {
        std::snprintf(line, sizeof line, "%-9s = %s, %s\n", name, key_code_name(primary[p][r]),
                      key_code_name(alternate[p][r]));
      } else {
        std::snprintf(line, sizeof line, "%-9s = %s\n", name, key_code_name(primary[p][r]));
      }
      text += line;
    }
    text.push_back('\n');
  }
  return text;
}

}  // namespace PSXBrenmarkV4
