/*
 * Keeps one table of key bindings per action, filled by the load call and read by all the others.
 * The match and held-key queries answer 0 for an action that is out of range or has no binding,
 * and both apply the same modifier rule. Labels come from the first binding only, reduced to a
 * small set of characters.
 */
#include "frontend/host_keymap.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "config/ini_lines.h"
#include "platform/fileio.h"

namespace {

constexpr int kShift = KMOD_SHIFT;
constexpr int kCtrl = KMOD_CTRL;
constexpr int kAlt = KMOD_ALT;

KeymapAction s_actions[HOST_KEY_ACTIONS];

// For each of Shift, Ctrl and Alt: held exactly when the binding names it.
bool mods_agree(int binding, int held) {
  // Each mask covers the left and right key, so either one will do. Ctrl+F1 agrees with left Ctrl
  // plus Num Lock, but not with Ctrl+Shift.
  for (int group : {kShift, kCtrl, kAlt}) {
    if (((binding & group) != 0) != ((held & group) != 0)) return false;
  }
  return true;
}

const KeymapAction* bound(int action) {
  if (action < 0 || action >= HOST_KEY_ACTIONS || s_actions[action].count == 0) return nullptr;
  return &s_actions[action];
}

// Several of these characters lie above 'Z' and would otherwise end up as '?' in the label.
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

void host_keymap_load(const char* path) {
  std::string text;
  // Whatever a failed read left behind is dropped, so the reader sees an empty file and still sets
  // up the table.
  if (!path || !*path || !platform::read_text_file(path, &text, kIniFileMaxBytes)) text.clear();
  keymap_file_read(text, s_actions);
}

int host_keymap_match_event(int action, int keycode, int scancode, int mods) {
  const KeymapAction* a = bound(action);
  if (!a) return 0;
  for (int i = 0; i < a->count; ++i) {
    const KeymapBinding& b = a->bindings[i];
    // A scancode of 0 means unknown and must not match a binding that has none either;
    // host_keymap_match relies on this.
    const bool key = b.keycode == keycode || (scancode > 0 && b.scancode == scancode);
    if (key && mods_agree(b.mods, mods)) return 1;
  }
  return 0;
}

int host_keymap_match(int action, int keycode, int mods) { return host_keymap_match_event(action, keycode, 0, mods); }

int host_keymap_down(int action, const uint8_t* keys, int mods) {
  const KeymapAction* a = bound(action);
  if (!a || !keys) return 0;
  for (int i = 0; i < a->count; ++i) {
    const KeymapBinding& b = a->bindings[i];
    // SDL's keyboard state has 512 entries, so this range keeps the index inside the array and
    // skips the unknown key 0.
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
    const KeymapAction& a = s_actions[action];
    if (a.count > 0) {
      const KeymapBinding& b = a.bindings[0];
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
