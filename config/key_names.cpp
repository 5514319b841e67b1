/*
 * Translates between the key names found in binding files and integer key codes. A name is looked
 * up among SDL's scancode names first, then in a fixed alias list, part of which is open only to
 * the full alias set. The way back ignores the aliases, so several spellings can read as one code
 * while a single spelling is written. The one piece of shared state is the name table, filled on
 * the first lookup and only read afterwards.
 */
#include "config/key_names.h"

#include <SDL.h>

#include <cstring>
#include <string>
#include <unordered_map>

#include "config/config_values.h"

namespace {

struct Alias {
  const char* name;
  int code;
  bool common;  // also in the NES and two-player readers
};

constexpr Alias kAliases[] = {
    {"enter", 40, true},        {"return", 40, true},       {"tab", 43, true},          {"space", 44, true},
    {"lshift", 225, true},      {"rshift", 229, true},      {"lctrl", 224, true},       {"rctrl", 228, true},
    {"backslash", 49, true},    {"esc", 41, true},          {"escape", 41, true},       {"backspace", 42, true},
    {"lalt", 226, false},       {"ralt", 230, false},       {"mouse1", 513, false},     {"mouse2", 514, false},
    {"mouse3", 515, false},     {"mouse4", 516, false},     {"mouse5", 517, false},     {"lmb", 513, false},
    {"mouse left", 513, false}, {"mmb", 514, false},        {"mouse middle", 514, false}, {"rmb", 515, false},
    {"mouse right", 515, false}, {"mouse x1", 516, false},  {"mouse x2", 517, false},
};

// Aliases are compared on at most 31 lower-cased characters.
constexpr size_t kAliasChars = 31;

const char* const kMouseNames[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

// SDL_GetScancodeFromName's answer (the first scancode whose name equals the
// text, ASCII case folded) from a table made once: SDL compares the text
// with every name in turn, and binding files name dozens of keys.
SDL_Scancode scancode_from_name(const char* name) {
  static const std::unordered_map<std::string, SDL_Scancode> table = [] {
    std::unordered_map<std::string, SDL_Scancode> t;
    for (int i = 0; i < SDL_NUM_SCANCODES; ++i) {
      const char* n = SDL_GetScancodeName(static_cast<SDL_Scancode>(i));
      // emplace leaves an existing entry alone, so when two scancodes share a name the lower one
      // wins, as in SDL's own search.
      if (n && *n) t.emplace(PSXBrenmarkV4::ascii_lower(n), static_cast<SDL_Scancode>(i));
    }
    return t;
  }();
  const auto found = table.find(PSXBrenmarkV4::ascii_lower(name));
  return found == table.end() ? SDL_SCANCODE_UNKNOWN : found->second;
}

}  // namespace

extern "C" {

int key_name_to_code(const char* name, int alias_set) {
  if (!name || !*name) return 0;
  const SDL_Scancode sc = scancode_from_name(name);
  if (sc != SDL_SCANCODE_UNKNOWN) return sc;
  const std::string lower = PSXBrenmarkV4::ascii_lower(std::string(name).substr(0, kAliasChars));
  for (const Alias& a : kAliases) {
    // With the full set "rmb" gives 515, which key_code_name writes as "Mouse3", and that reads
    // back as 515. With the common set both spellings give 0.
    if ((a.common || alias_set == KEY_ALIASES_FULL) && lower == a.name) return a.code;
  }
  return 0;
}

int name_to_scancode(const char* name) { return key_name_to_code(name, KEY_ALIASES_FULL); }

const char* key_code_sdl_name(int code) {
  // SDL_NUM_SCANCODES is 512, so the mouse codes 513 to 517 stop here and never index SDL's table.
  if (code <= 0 || code >= SDL_NUM_SCANCODES) return nullptr;
  const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
  return name && *name ? name : nullptr;
}

const char* key_code_name(int code) {
  if (code >= KEY_CODE_MOUSE_FIRST && code <= KEY_CODE_MOUSE_LAST) return kMouseNames[code - KEY_CODE_MOUSE_FIRST];
  const char* name = key_code_sdl_name(code);
  return name ? name : "None";
}

}  // extern "C"
