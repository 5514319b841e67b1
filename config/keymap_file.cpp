/*
 * Parses the [KeyMap] sections of config.ini into one record per host action and turns bindings
 * back into text. keymap_file_read zeroes the records, sends each entry through parse_action to
 * the action it names, and fills in defaults last, because only then is it known which actions the
 * file bound or deliberately left empty. Names are compared through ieq throughout, so case never
 * matters. The default table serves both the reader and keymap_default_text, which keeps the text
 * shown for a default in line with the binding applied.
 */
#include "config/keymap_file.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>


namespace {

// Each of these masks covers the left and the right key of its kind, so test them with a bitwise
// "and", not for equality with one side's bit.
constexpr int kShift = KMOD_SHIFT;
constexpr int kCtrl = KMOD_CTRL;
constexpr int kAlt = KMOD_ALT;

// Indexed by HostKeyAction, so the order must follow the enum.
const char* const kNames[HOST_KEY_ACTIONS] = {"Fullscreen", "Turbo",         "VolumeUp",  "VolumeDown", "DisplayPerf",
                                              "Rewind",     "SaveStateMenu", "Scanlines", "TurboToggle"};

struct DefaultBinding {
  int action;
  KeymapBinding binding;
};

// In order: an action's first default binding is the first listed.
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

void apply_defaults(KeymapAction* actions) {
  bool wanted[HOST_KEY_ACTIONS];
  // Decided for all actions before any default is added. Testing count inside the loop below would
  // give Fullscreen its Alt+Return and then skip Ctrl+F, since count would already be 1.
  for (int i = 0; i < HOST_KEY_ACTIONS; ++i) wanted[i] = actions[i].count == 0 && !actions[i].explicitly_unbound;
  for (const DefaultBinding& d : kDefaults) {
    KeymapAction& a = actions[d.action];
    if (wanted[d.action]) a.bindings[a.count++] = d.binding;
  }
}

void parse_action(KeymapAction& a, const std::string& value) {
  // A later line for the same action replaces the bindings of an earlier one instead of adding to
  // them.
  a.count = 0;
  size_t pos = 0;
  // With "<=" an empty value still gets one pass, yielding one empty piece. The loop ends because
  // the last piece moves pos to size + 1.
  while (pos <= value.size()) {
    size_t comma = value.find(',', pos);
    if (comma == std::string::npos) comma = value.size();
    std::string piece = trim(value.substr(pos, comma - pos));
    pos = comma + 1;
    if (piece.empty() || piece == "(unbound)" || ieq(piece.c_str(), "None")) continue;
    int mods = 0;
    // Modifiers may come in any order: "Shift+Ctrl+F" loses 6 and then 5 characters, leaving "F"
    // with both masks set. Blanks are trimmed only after the last prefix, so "Ctrl+ F" works but
    // "Ctrl + F" is not seen as a prefix.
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
    // Bindings past the fourth are dropped, which keeps the index inside the array.
    if (a.count < KEYMAP_MAX_BINDINGS) a.bindings[a.count++] = {key, SDL_GetScancodeFromName(name.c_str()), mods};
  }
  // Reached for an empty value, "None" and a value with only unknown keys alike; the flag then
  // keeps apply_defaults from binding the action.
  if (a.count == 0) a.explicitly_unbound = 1;
}

}  // namespace

IniLine keymap_file_line(const std::string& raw) {
  IniLine out;
  const size_t start = raw.find_first_not_of(" \t");
  if (start == std::string::npos) return out;
  const char first = raw[start];
  if (first == '#' || first == ';' || first == '\r') return out;
  if (first == '[') {
    const size_t close = raw.find(']', start);
    out.kind = IniLine::kSection;
    out.closed = close != std::string::npos;
    // For "[KeyMap]" start is 0 and close is 7, so 6 characters are taken. The name is not
    // trimmed, so "[ KeyMap ]" does not match.
    out.name = raw.substr(start + 1, out.closed ? close - start - 1 : std::string::npos);
    return out;
  }
  const size_t eq = raw.find('=', start);
  if (eq == std::string::npos) return out;
  out.kind = IniLine::kEntry;
  out.name = trim(raw.substr(start, eq - start));
  out.value = trim(raw.substr(eq + 1));
  return out;
}

bool keymap_file_names(const std::string& read, const char* wanted) { return ieq(read.c_str(), wanted) != 0; }

void keymap_file_entries(const std::string& text,
                         const std::function<void(const std::string& name, const std::string& value)>& fn) {
  bool active = false;
  for_each_line(text, [&](const std::string& raw) {
    const IniLine line = keymap_file_line(raw);
    // Every header sets the flag anew, so entries before the first header are skipped and a second
    // [KeyMap] section is read as well.
    if (line.kind == IniLine::kSection) active = keymap_file_names(line.name, "KeyMap");
    if (line.kind == IniLine::kEntry && active) fn(line.name, line.value);
  });
}

void keymap_file_read(const std::string& text, KeymapAction actions[HOST_KEY_ACTIONS]) {
  std::memset(actions, 0, sizeof(KeymapAction) * HOST_KEY_ACTIONS);
  keymap_file_entries(text, [&](const std::string& name, const std::string& value) {
    for (int i = 0; i < HOST_KEY_ACTIONS; ++i) {
      if (keymap_file_names(name, kNames[i])) {
        parse_action(actions[i], value);
        break;
      }
    }
  });
  apply_defaults(actions);
}

extern "C" {

const char* keymap_action_name(int action) {
  return action >= 0 && action < HOST_KEY_ACTIONS ? kNames[action] : nullptr;
}

int ieq(const char* a, const char* b) {
  if (!a || !b) return 0;
  for (; *a && *b; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return 0;
  }
  // At least one string has ended here, so this holds only when both have: "Tab" and "TabX"
  // differ.
  return *a == *b;
}

const char* keymap_binding_text(int keycode, int mods, char* buf, size_t size) {
  if (!buf || size == 0) return buf;
  const char* name = keycode != SDLK_UNKNOWN ? SDL_GetKeyName(keycode) : "";
  if (!name || !*name) {
    buf[0] = '\0';
    return buf;
  }
  // The prefixes are the ones parse_action strips, so the result can be read back as long as buf
  // was large enough to hold it whole.
  std::snprintf(buf, size, "%s%s%s%s", (mods & kCtrl) ? "Ctrl+" : "", (mods & kAlt) ? "Alt+" : "",
                (mods & kShift) ? "Shift+" : "", name);
  return buf;
}

const char* keymap_default_text(int action, char* buf, size_t size) {
  if (!buf || size == 0) return buf;
  buf[0] = '\0';
  for (const DefaultBinding& d : kDefaults) {
    // Returns at the first match, so Fullscreen gives "Alt+Return" and not "Ctrl+F". Rewind has no
    // default and leaves buf empty.
    if (d.action == action) return keymap_binding_text(d.binding.keycode, d.binding.mods, buf, size);
  }
  return buf;
}

}  // extern "C"
