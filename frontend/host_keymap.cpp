#include "frontend/host_keymap.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/ini_lines.h"
#include "platform/fileio.h"

namespace {

constexpr int kMaxBindings = 4;
constexpr int kShift = KMOD_SHIFT;
constexpr int kCtrl = KMOD_CTRL;
constexpr int kAlt = KMOD_ALT;
constexpr size_t kMaxFileBytes = 1u << 20;

struct Binding {
  int keycode;
  int scancode;
  int mods;
};

struct Action {
  Binding bindings[kMaxBindings];
  int count;
  int explicitly_unbound;
};

const char* const kNames[HOST_KEY_ACTIONS] = {"Fullscreen", "Turbo",         "VolumeUp",  "VolumeDown", "DisplayPerf",
                                              "Rewind",     "SaveStateMenu", "Scanlines", "TurboToggle"};

struct DefaultBinding {
  int action;
  Binding binding;
};

const DefaultBinding kDefaults[] = {
    {HOST_KEY_FULLSCREEN, {SDLK_RETURN, SDL_SCANCODE_RETURN, kAlt}},
    {HOST_KEY_FULLSCREEN, {SDLK_f, SDL_SCANCODE_F, kCtrl}},
    {HOST_KEY_TURBO, {SDLK_TAB, SDL_SCANCODE_TAB, 0}},
    {HOST_KEY_VOLUME_UP, {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0}},
    {HOST_KEY_VOLUME_DOWN, {SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0}},
    {HOST_KEY_DISPLAY_PERF, {SDLK_f, SDL_SCANCODE_F, 0}},
    {HOST_KEY_SAVE_STATE_MENU, {SDLK_F7, SDL_SCANCODE_F7, 0}},
    {HOST_KEY_SCANLINES, {SDLK_F6, SDL_SCANCODE_F6, 0}},
    {HOST_KEY_TURBO_TOGGLE, {SDLK_F9, SDL_SCANCODE_F9, 0}},
};

Action s_actions[HOST_KEY_ACTIONS];

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool starts_with_ci(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return s.size() >= n && ieq(s.substr(0, n).c_str(), prefix);
}

void apply_defaults() {
  bool wanted[HOST_KEY_ACTIONS];
  for (int i = 0; i < HOST_KEY_ACTIONS; ++i) wanted[i] = s_actions[i].count == 0 && !s_actions[i].explicitly_unbound;
  for (const DefaultBinding& d : kDefaults) {
    Action& a = s_actions[d.action];
    if (wanted[d.action]) a.bindings[a.count++] = d.binding;
  }
}

void parse_action(Action& a, const std::string& value) {
  a.count = 0;
  size_t pos = 0;
  while (pos <= value.size()) {
    size_t comma = value.find(',', pos);
    if (comma == std::string::npos) comma = value.size();
    std::string piece = trim(value.substr(pos, comma - pos));
    pos = comma + 1;
    if (piece.empty() || piece == "(unbound)" || ieq(piece.c_str(), "None")) continue;
    int mods = 0;
    for (;;) {
      if (starts_with_ci(piece, "Shift+")) {
        mods |= kShift;
        piece.erase(0, 6);
      } else if (starts_with_ci(piece, "Ctrl+")) {
        mods |= kCtrl;
        piece.erase(0, 5);
      } else if (starts_with_ci(piece, "Alt+")) {
        mods |= kAlt;
        piece.erase(0, 4);
      } else {
        break;
      }
    }
    const std::string name = trim(piece);
    const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
    if (key == SDLK_UNKNOWN) {
      std::fprintf(stderr, "host_keymap: unknown key '%s'\n", name.c_str());
      continue;
    }
    if (a.count < kMaxBindings) a.bindings[a.count++] = {key, SDL_GetScancodeFromName(name.c_str()), mods};
  }
  if (a.count == 0) a.explicitly_unbound = 1;
}

void read_config(const std::string& text) {
  bool active = false;
  for_each_line(text, [&](std::string line) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return;
    line.erase(0, start);
    if (line[0] == '#' || line[0] == ';' || line[0] == '\r') return;
    if (line[0] == '[') {
      const std::string section = line.substr(1);
      active = ieq(section.substr(0, section.find(']')).c_str(), "KeyMap");
      return;
    }
    if (!active) return;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string name = trim(line.substr(0, eq));
    for (int i = 0; i < HOST_KEY_ACTIONS; ++i) {
      if (ieq(name.c_str(), kNames[i])) {
        parse_action(s_actions[i], trim(line.substr(eq + 1)));
        break;
      }
    }
  });
}

// For each of Shift, Ctrl and Alt: held exactly when the binding names it.
bool mods_agree(int binding, int held) {
  for (int group : {kShift, kCtrl, kAlt}) {
    if (((binding & group) != 0) != ((held & group) != 0)) return false;
  }
  return true;
}

const Action* bound(int action) {
  if (action < 0 || action >= HOST_KEY_ACTIONS || s_actions[action].count == 0) return nullptr;
  return &s_actions[action];
}

const char* punctuation_word(char c) {
  switch (c) {
    case '\'': case '"': return "APOS";
    case '+': return "PLUS";
    case ',': case '<': return "COMMA";
    case '-': case '_': return "MINUS";
    case '.': case '>': return "DOT";
    case '/': case '?': return "SLASH";
    case ':': case ';': return "SEMI";
    case '=': return "EQUAL";
    case '[': case '{': return "LBRK";
    case '\\': case '|': return "BSLH";
    case ']': case '}': return "RBRK";
    case '`': case '~': return "GRAVE";
    default: return nullptr;
  }
}

}  // namespace

extern "C" {

int ieq(const char* a, const char* b) {
  if (!a || !b) return 0;
  for (; *a && *b; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return 0;
  }
  return *a == *b;
}

void host_keymap_load(const char* path) {
  std::memset(s_actions, 0, sizeof s_actions);
  std::string text;
  if (path && *path && platform::read_text_file(path, &text, kMaxFileBytes)) read_config(text);
  apply_defaults();
}

int host_keymap_match_event(int action, int keycode, int scancode, int mods) {
  const Action* a = bound(action);
  if (!a) return 0;
  for (int i = 0; i < a->count; ++i) {
    const Binding& b = a->bindings[i];
    const bool key = b.keycode == keycode || (scancode > 0 && b.scancode == scancode);
    if (key && mods_agree(b.mods, mods)) return 1;
  }
  return 0;
}

int host_keymap_match(int action, int keycode, int mods) { return host_keymap_match_event(action, keycode, 0, mods); }

int host_keymap_down(int action, const uint8_t* keys, int mods) {
  const Action* a = bound(action);
  if (!a || !keys) return 0;
  for (int i = 0; i < a->count; ++i) {
    const Binding& b = a->bindings[i];
    if (b.scancode >= 1 && b.scancode <= 511 && keys[b.scancode] && mods_agree(b.mods, mods)) return 1;
  }
  return 0;
}

const char* host_keymap_label(int action, char* buf, size_t size) {
  static char s_empty[1];
  if (!buf || size == 0) {
    s_empty[0] = '\0';
    return s_empty;
  }
  std::string label;
  if (action >= 0 && action < HOST_KEY_ACTIONS) {
    const Action& a = s_actions[action];
    if (a.count > 0) {
      const Binding& b = a.bindings[0];
      if (b.mods & kCtrl) label += "Ctrl+";
      if (b.mods & kAlt) label += "Alt+";
      if (b.mods & kShift) label += "Shift+";
      const char* name = SDL_GetKeyName(b.keycode);
      std::string key = name && *name ? name : "?";
      if (key.size() == 1) {
        if (const char* word = punctuation_word(key[0])) key = word;
      }
      for (char c : key) {
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        label += u >= ' ' && u <= 'Z' ? u : '?';
      }
    } else if (action == HOST_KEY_SAVE_STATE_MENU && !a.explicitly_unbound) {
      label = "F7";
    }
  }
  std::snprintf(buf, size, "%s", label.c_str());
  return buf;
}

}  // extern "C"
