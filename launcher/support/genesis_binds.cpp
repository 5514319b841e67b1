/*
 * Holds key and pad tables for two players in memory and keeps each player's section of an INI
 * file in step with them. Loading lays the defaults down first and then lets recognised lines
 * override single entries, so a partial file still gives a full table. A set or a reset changes
 * memory and then rewrites the section of that one player from the whole table, which is why the
 * tables must be loaded before the first change. Reading and writing classify lines through the
 * same INI helpers, so both agree on where a section starts and ends.
 */
#include "launcher/support/genesis_binds.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/key_names.h"
#include "config/ini_lines.h"
#include "launcher/support/bind_file.h"

namespace {

using namespace PSXBrenmark;

struct PadBinding {
  int kind;  // 0 none, 1 button, 2 axis
  int index;
  int sign;  // +1/-1 for an axis, 0 otherwise
};

const char* const kGenKeyName[BUI_GENESIS_BUTTONS] = {"Up", "Down", "Left",  "Right", "A", "B",
                                                      "C",  "Start", "X",    "Y",     "Z", "Mode"};
const int kGenDefaultKeyP1[BUI_GENESIS_BUTTONS] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
const int kGenDefaultKeyP2[BUI_GENESIS_BUTTONS] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
const PadBinding kGenDefaultPad[BUI_GENESIS_BUTTONS] = {
    {1, 11, 0}, {1, 12, 0}, {1, 13, 0}, {1, 14, 0}, {1, 1, 0}, {1, 0, 0},
    {1, 2, 0},  {1, 6, 0},  {1, 3, 0},  {1, 9, 0},  {1, 10, 0}, {1, 4, 0},
};

int s_key[2][BUI_GENESIS_BUTTONS];
PadBinding s_pad[2][BUI_GENESIS_BUTTONS];
int s_init;

// Null and empty paths both fall back to a file in the working directory, so this store has no
// mode without a file.
std::string path_of(const char* path) { return path && *path ? path : "settings.ini"; }

bool valid(int player, int button) { return player >= 0 && player < 2 && button >= 0 && button < BUI_GENESIS_BUTTONS; }

void reset_player(int player) {
  std::memcpy(s_key[player], player == 0 ? kGenDefaultKeyP1 : kGenDefaultKeyP2, sizeof s_key[player]);
  std::memcpy(s_pad[player], kGenDefaultPad, sizeof s_pad[player]);
}

// The match is exact, case included: "Up" is found, "up" gives -1 and the caller ignores the line.
int gen_button_by_name(const std::string& name) {
  for (int i = 0; i < BUI_GENESIS_BUTTONS; ++i) {
    if (name == kGenKeyName[i]) return i;
  }
  return -1;
}

// "button:N" or "axis:N:+"/"axis:N:-"; anything else (or an index SDL does
// not have) is none.
PadBinding parse_pad(const std::string& value) {
  PadBinding b = {0, 0, 0};
  int index = 0;
  if (value.compare(0, 7, "button:") == 0) {
    if (bind_parse_int(value.substr(7), 0, SDL_CONTROLLER_BUTTON_MAX - 1, &index)) b = {1, index, 0};
  } else if (value.compare(0, 5, "axis:") == 0) {
    // The sign is the character after the last colon. In "axis:2:-" that colon is at 6 and
    // value[7] is '-', giving -1. In "axis:3" it is at 4 and the next character is '3', so a
    // missing sign reads as +1.
    const size_t last = value.rfind(':');
    if (bind_parse_int(value.substr(5), 0, SDL_CONTROLLER_AXIS_MAX - 1, &index)) {
      b = {2, index, last + 1 < value.size() && value[last + 1] == '-' ? -1 : 1};
    }
  }
  return b;
}

void read_text(const std::string& text) {
  // Entries ahead of the first header, or under a section of another name, meet player -1 and are
  // skipped.
  int player = -1;
  for_each_ini_entry(
      text,
      [&](const std::string& name, bool closed) {
        // A "[" line without "]" changes nothing.
        if (closed) player = name == "input.p1" ? 0 : name == "input.p2" ? 1 : -1;
      },
      [&](const std::string& key, const std::string& value) {
        if (player < 0) return;
        if (key.compare(0, 4, "key.") == 0) {
          const int b = gen_button_by_name(key.substr(4));
          int code = 0;
          // A number that is no key code reads as unbound.
          if (b >= 0) s_key[player][b] = bind_parse_int(value, 0, KEY_CODE_MOUSE_LAST, &code) ? code : 0;
        } else if (key.compare(0, 4, "pad.") == 0) {
          const int b = gen_button_by_name(key.substr(4));
          // A known button with an unusable value becomes unbound; it does not fall back to its
          // default.
          if (b >= 0) s_pad[player][b] = parse_pad(value);
        }
      });
}

std::string pad_value(const PadBinding& b) {
  // The longest text, "axis:-2147483648:+", takes 18 characters and a terminator, so 40 is ample
  // for whatever index a caller stored.
  char text[40];
  if (b.kind == 1) {
    std::snprintf(text, sizeof text, "button:%d", b.index);
  } else if (b.kind == 2) {
    std::snprintf(text, sizeof text, "axis:%d:%c", b.index, b.sign < 0 ? '-' : '+');
  } else {
    return "none";
  }
  return text;
}

// The lines as read_text reads them: a header counts once closed.
bool is_header(const std::string& line, const char* name = nullptr) {
  const IniLine l = ini_line_read(line);
  return l.kind == IniLine::kSection && l.closed && (!name || l.name == name);
}

bool sets_key(const std::string& line, const std::string& key) {
  const IniLine l = ini_line_read(line);
  return l.kind == IniLine::kEntry && l.name == key;
}

bool is_blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// Rewrites the player's section in place: its 24 lines replaced or added,
// every other line kept.
void gen_write_player(const std::string& path, int player) {
  std::string text;
  // Only a file that exists but cannot be read stops the write; a missing one goes on and receives
  // a new section.
  if (bind_file_read(path, &text) == BindFileState::kUnreadable) return;
  std::vector<std::string> lines = bind_file_lines(text);
  const std::string section = "input.p" + std::to_string(player + 1);

  std::vector<std::pair<std::string, std::string>> entries;  // key, whole line
  for (int b = 0; b < BUI_GENESIS_BUTTONS; ++b) {
    const std::string key = std::string("key.") + kGenKeyName[b];
    entries.emplace_back(key, key + " = " + std::to_string(s_key[player][b]));
  }
  for (int b = 0; b < BUI_GENESIS_BUTTONS; ++b) {
    const std::string key = std::string("pad.") + kGenKeyName[b];
    entries.emplace_back(key, key + " = " + pad_value(s_pad[player][b]));
  }

  size_t start = 0;
  bool exists = false;
  for (size_t i = 0; i < lines.size() && !exists; ++i) {
    exists = is_header(lines[i], section.c_str());
    start = i + 1;
  }
  if (!exists) {
    // Puts an empty line between the existing text and the new section, unless the file already
    // ends in one.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.emplace_back("[" + section + "]");
    for (const auto& e : entries) lines.push_back(e.second);
  } else {
    size_t end = start;
    while (end < lines.size() && !is_header(lines[end])) ++end;
    for (const auto& e : entries) {
      // The value end doubles as "not found", which works because the scan stays below it.
      size_t found = end;
      for (size_t i = start; i < end && found == end; ++i) {
        if (sets_key(lines[i], e.first)) found = i;
      }
      if (found != end) {
        lines[found] = e.second;
        continue;
      }
      size_t at = start;
      for (size_t i = start; i < end; ++i) {
        if (!is_blank(lines[i])) at = i + 1;
      }
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), e.second);
      // The insertion pushed the next header down by one. Without this step the section's last
      // line would fall outside the scan for the remaining entries.
      ++end;
    }
  }
  bind_file_write(path, bind_file_join(lines));
}

void ensure_loaded(const char* path) {
  if (!s_init) bui_genesis_binds_init(path);
}

}  // namespace

extern "C" {

void bui_genesis_binds_init(const char* path) {
  reset_player(0);
  reset_player(1);
  std::string text;
  if (bind_file_read(path_of(path), &text) == BindFileState::kRead) read_text(text);
  s_init = 1;
}

int bui_genesis_binds_get_key(const char* path, int player, int button) {
  ensure_loaded(path);
  return valid(player, button) ? s_key[player][button] : 0;
}

int bui_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* index, int* sign) {
  ensure_loaded(path);
  const PadBinding b = valid(player, button) ? s_pad[player][button] : PadBinding{0, 0, 0};
  if (kind) *kind = b.kind;
  if (index) *index = b.index;
  if (sign) *sign = b.sign;
  // The sign is also the return value, so a caller may pass null for the outputs it does not need.
  // A button or an invalid slot returns 0.
  return b.sign;
}

void bui_genesis_binds_set_key(const char* path, int player, int button, int key) {
  ensure_loaded(path);
  if (!valid(player, button)) return;
  s_key[player][button] = key;
  gen_write_player(path_of(path), player);
}

void bui_genesis_binds_set_pad(const char* path, int player, int button, int kind, int index, int value) {
  ensure_loaded(path);
  if (!valid(player, button)) return;
  // For an axis only the direction of value is kept: -20000 becomes -1, while 0 and 300 become +1.
  // Other kinds store 0.
  s_pad[player][button] = {kind, index, kind == 2 ? (value < 0 ? -1 : 1) : 0};
  gen_write_player(path_of(path), player);
}

void bui_genesis_binds_reset(const char* path, int player) {
  ensure_loaded(path);
  if (player < 0 || player > 1) return;
  // Only this player's keys and pad entries go back to defaults; the other player's table and
  // section stay.
  reset_player(player);
  gen_write_player(path_of(path), player);
}

void bui_genesis_binds_reset_for_tests(void) { s_init = 0; }

}  // extern "C"
