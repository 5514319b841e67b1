/*
 * Keeps gamepad mappings in memory in a fixed table of stores, one per description address, and
 * mirrors them to an INI file. Every public call goes through store_for, which finds or claims a
 * store and loads the file if the path changed or init cleared the loaded flag. Loading lays the
 * file over the built-in defaults, repairs the d-pad and may write the file back. Changing calls
 * look up or create a profile in the store, edit it in place and hand over to write_ini, which
 * merges the result with the file as it then stands on disk.
 */
#include "launcher/support/pad_binds.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config_values.h"
#include "config/ini_lines.h"
#include "launcher/support/bind_file.h"

namespace {

using namespace PSXBrenmark;

constexpr int kPathSize = 1024;
// Keys are cut to this length before they are compared, so an action name has to fit in 31
// characters to be found.
constexpr size_t kKeyChars = 31;
constexpr size_t kSectionChars = 95;

// One action's source: the first listed input, and what a hand-edited line
// listed after it.
struct Source {
  // Empty means unbound; the file spells that "none".
  char text[BUI_PAD_SOURCE_SIZE];
  char tail[BUI_PAD_TAIL_SIZE];
};

// Plain data without pointers: profiles are cleared with memset, compared with memcmp and copied
// whole, so a member that owns memory would break all three.
struct Profile {
  char guid[BUI_PAD_GUID_SIZE];
  char name[BUI_PAD_NAME_SIZE];
  // Once set, bui_pad_binds_remember leaves a non-empty name alone.
  int name_custom;
  int deadzone;
  Source sources[BUI_PAD_MAX_ACTIONS];
  int in_use;
};

struct Store {
  const BuiPadBindsSpec* spec;  // null: free
  Source defaults[BUI_PAD_MAX_ACTIONS];
  Profile profiles[BUI_PAD_MAX_PROFILES];
  // Cleared by bui_pad_binds_init to force a fresh read even when the path is the same.
  int loaded;
  int unreadable;  // the file exists but was not read: never rewritten
  char path[kPathSize];
};

// Zeroed at start, so every store begins free. Profile pointers handed around in this code point
// into this table and go stale when the store is loaded again.
Store s_stores[BUI_PAD_MAX_STORES];

// The result is terminated even when cut: a 48-byte buffer keeps 47 characters. A null source
// gives an empty string.
void copy_cut(char* dst, size_t size, const char* src) {
  if (!dst || size == 0) return;
  std::snprintf(dst, size, "%s", src ? src : "");
}

// The wide parameter is clamped before it is narrowed: 150 gives 100, -5 gives 0.
int clamp_percent(long long v) { return v < 0 ? 0 : v > 100 ? 100 : static_cast<int>(v); }

std::string lower(const std::string& s) { return PSXBrenmarkV4::ascii_lower(s); }

// Loops over actions use this instead of the raw count, so they stay inside the 24-entry arrays; a
// description with 30 actions is treated as having 24.
int action_count(const BuiPadBindsSpec* spec) {
  const int n = spec->action_count;
  return n < 0 ? 0 : n > BUI_PAD_MAX_ACTIONS ? BUI_PAD_MAX_ACTIONS : n;
}

const char* default_source(const BuiPadBindsSpec* spec, int i) {
  const char* s = spec->default_sources ? spec->default_sources[i] : nullptr;
  return s ? s : "";
}

// The starting width of 11 is the length of "name_custom", which write_ini pads to the same column
// as the action names.
int name_column(const BuiPadBindsSpec* spec) {
  if (spec->name_column > 0) return spec->name_column;
  int width = 11;
  for (int i = 0; i < action_count(spec); ++i) {
    const int n = static_cast<int>(std::strlen(spec->action_names[i]));
    if (n > width) width = n;
  }
  return width;
}

void set_source(Source& s, const char* text) {
  copy_cut(s.text, sizeof s.text, text);
  s.tail[0] = '\0';
}

// Takes an array of BUI_PAD_MAX_ACTIONS entries. Slots past the action count are emptied too, so
// no stale source remains in them.
void set_defaults(const BuiPadBindsSpec* spec, Source* sources) {
  for (int i = 0; i < BUI_PAD_MAX_ACTIONS; ++i) set_source(sources[i], i < action_count(spec) ? default_source(spec, i) : "");
}

// A source list: the first input the game would honour becomes the source,
// the rest stays as written (cut after a whole source when it is too long).
void parse_source_value(const std::string& value, Source& out) {
  std::string rest = value;
  std::string first;
  // Leading empty, "none" and "disabled" items are skipped. "none, A, B" first yields "none",
  // which is cleared, then "a" with "B" left over, so the source is "a" and the tail "B". A plain
  // "none" ends with both empty.
  for (;;) {
    const size_t comma = rest.find(',');
    first = lower(PSXBrenmarkV4::ascii_trim(rest.substr(0, comma)));
    rest = comma == std::string::npos ? std::string() : PSXBrenmarkV4::ascii_trim(rest.substr(comma + 1));
    if (first == "none" || first == "disabled") first.clear();
    if (!first.empty() || rest.empty()) break;
  }
  copy_cut(out.text, sizeof out.text, first.c_str());
  // The search starts at index 159, so a comma there still leaves 159 characters plus the
  // terminator. When no comma lies in that range the whole tail is dropped rather than a source
  // cut in half.
  if (rest.size() >= sizeof out.tail) {
    const size_t cut = rest.rfind(',', sizeof out.tail - 1);
    rest = cut == std::string::npos ? std::string() : PSXBrenmarkV4::ascii_trim(rest.substr(0, cut));
  }
  copy_cut(out.tail, sizeof out.tail, first.empty() ? "" : rest.c_str());
}

// The comparison is exact, including case. A null or empty GUID matches nothing.
Profile* find_profile(Store& st, const char* guid) {
  if (!guid || !*guid) return nullptr;
  for (Profile& p : st.profiles) {
    if (p.in_use && std::strcmp(p.guid, guid) == 0) return &p;
  }
  return nullptr;
}

// A new profile starts as the default mapping stands, as the game copies it.
Profile* alloc_profile(Store& st, const char* guid) {
  if (!guid || !*guid) return nullptr;
  // The GUID is brought to its stored form before the lookup, so an overlong one finds the slot it
  // was cut into instead of taking another.
  const std::string clean = bind_line_text(guid).substr(0, BUI_PAD_GUID_SIZE - 1);
  if (Profile* p = find_profile(st, clean.c_str())) return p;
  for (Profile& p : st.profiles) {
    if (p.in_use) continue;
    // Clears whatever an earlier user of the slot left behind.
    std::memset(&p, 0, sizeof p);
    p.in_use = 1;
    p.deadzone = clamp_percent(st.spec->default_deadzone);
    copy_cut(p.guid, sizeof p.guid, clean.c_str());
    // This is a copy, so later changes to the default mapping do not reach an existing profile.
    std::memcpy(p.sources, st.defaults, sizeof p.sources);
    return &p;
  }
  // All 16 slots are taken; callers treat null as nothing to change.
  return nullptr;
}

// A d-pad direction holding another direction's default while that one
// still holds it too gets its own default back. A direction healed can
// make an earlier one healable (up on dpdown, down on dpright: down heals,
// then up), so passes run until one changes nothing: else the next load
// would heal and rewrite the file again.
bool heal_cardinals(const BuiPadBindsSpec* spec, Source* m) {
  int n = action_count(spec);
  // The healed range is held between 0 and the action count.
  if (spec->heal_count < n) n = spec->heal_count < 0 ? 0 : spec->heal_count;
  bool changed = false;
  for (bool pass_changed = true; pass_changed;) {
    pass_changed = false;
    for (int i = 0; i < n; ++i) {
      const char* own = default_source(spec, i);
      // Unbound directions stay unbound. A healed one holds its own default and is skipped from
      // here on, which is what lets the outer loop end.
      if (!m[i].text[0] || std::strcmp(m[i].text, own) == 0) continue;
      for (int j = 0; j < n; ++j) {
        const char* other = default_source(spec, j);
        if (j != i && std::strcmp(m[j].text, other) == 0 && std::strcmp(m[i].text, other) == 0) {
          // Only the first source is replaced; the rest of a hand-edited list stays.
          copy_cut(m[i].text, sizeof m[i].text, own);
          pass_changed = changed = true;
          break;
        }
      }
    }
  }
  return changed;
}

// Only the key is lowered, so the description's names must already be lower case. Unknown keys
// give -1, which the reader ignores.
int action_index(const BuiPadBindsSpec* spec, const std::string& key) {
  const std::string k = lower(key.substr(0, kKeyChars));
  for (int i = 0; i < action_count(spec); ++i) {
    if (k == spec->action_names[i]) return i;
  }
  return -1;
}

// The first callback runs on a section header and sets section and target; the second uses them
// for the entries that follow. A repeated action key replaces the earlier one, since parsing
// overwrites both source and tail.
void read_file_text(Store& st, const std::string& text) {
  enum { kNone, kGamepads, kMapping, kProfile } section = kNone;
  Profile* target = nullptr;
  for_each_ini_entry(
      text,
      [&](const std::string& raw_name, bool) {
        const std::string name = lower(raw_name.substr(0, kSectionChars));
        section = kNone;
        // Without this reset, keys of a following foreign section would land in the previous
        // profile.
        target = nullptr;
        if (name == "gamepads") {
          section = kGamepads;
        } else if (name == "mapping") {
          section = kMapping;
        } else if (name.size() > 8 && name.compare(0, 8, "mapping.") == 0) {
          section = kProfile;
          // The GUID comes from the lowered section name, matching the lowered keys of [gamepads],
          // so both sections reach the same profile. With no slot left target is null and the
          // section's keys are ignored.
          target = alloc_profile(st, name.c_str() + 8);
        }
      },
      [&](const std::string& key, const std::string& value) {
        if (section == kGamepads) {
          if (Profile* p = alloc_profile(st, lower(key).c_str())) copy_cut(p->name, sizeof p->name, value.c_str());
        } else if (section == kMapping) {
          const int i = action_index(st.spec, key);
          if (i >= 0) parse_source_value(value, st.defaults[i]);
        } else if (target) {
          const std::string k = lower(key.substr(0, kKeyChars));
          if (k == "deadzone") {
            target->deadzone = clamp_percent(PSXBrenmarkV4::ascii_atoi(value));
          } else if (k == "name_custom") {
            target->name_custom = PSXBrenmarkV4::ascii_atoi(value) != 0;
          } else if (k == "name") {
            // A name from [gamepads] wins: this one fills only an empty name, while a later
            // [gamepads] entry overwrites it.
            if (!target->name[0]) copy_cut(target->name, sizeof target->name, value.c_str());
          } else {
            const int i = action_index(st.spec, key);
            if (i >= 0) parse_source_value(value, target->sources[i]);
          }
        }
      });
}

// The probes are line beginnings the current layout contains. The text counts as legacy when no
// line starts with any of them, ignoring surrounding blanks but not case; load then rewrites the
// file.
bool has_legacy_layout(const BuiPadBindsSpec* spec, const std::string& text) {
  if (!spec->legacy_probes) return false;
  bool found = false;
  for_each_line(text, [&](const std::string& raw) {
    const std::string line = PSXBrenmarkV4::ascii_trim(raw);
    for (const char* const* probe = spec->legacy_probes; *probe && !found; ++probe) {
      if (line.compare(0, std::strlen(*probe), *probe) == 0) found = true;
    }
  });
  return !found;
}

// Writes what parse_source_value reads back: source "a" with tail "b" becomes "a, b", and an empty
// source becomes "none". The precisions 47 and 159 match the two buffers less their terminators.
void append_action_lines(std::string& out, const BuiPadBindsSpec* spec, const Source* sources, int width) {
  char line[BUI_PAD_SOURCE_SIZE + BUI_PAD_TAIL_SIZE + 64];
  for (int i = 0; i < action_count(spec); ++i) {
    const Source& s = sources[i];
    std::snprintf(line, sizeof line, "%-*s = %.47s%s%.159s\n", width, spec->action_names[i], s.text[0] ? s.text : "none",
                  s.tail[0] ? ", " : "", s.tail);
    out += line;
  }
}

// Expects a lower-case name. It has to cover each section that read_file_text takes in; one left
// out would be kept as foreign and written a second time.
bool owned_section(const std::string& name) {
  return name == "mapping" || name == "gamepads" || name.compare(0, 8, "mapping.") == 0;
}

// Rewrites the file: the lines of sections the store does not own, then
// [gamepads], [mapping] and one section per profile.
bool write_ini(Store& st) {
  // The change stays in memory, but a file that could not be read is not replaced.
  if (st.unreadable) return false;
  std::string current;
  // The file is read again here so that foreign lines edited since the load survive. A missing
  // file just leaves the text empty.
  if (bind_file_read(st.path, &current) == BindFileState::kUnreadable) return false;
  std::string out;
  bool owned = false;
  for_each_line(current, [&](const std::string& line) {
    // Blank lines are dropped everywhere, also between foreign lines.
    if (line.empty() || line == "\r") return;
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '[') {
      const std::string rest = line.substr(first + 1);
      // The flag holds until the next header, so comments and unknown keys inside an owned section
      // go with it, while lines ahead of the first header are kept.
      owned = owned_section(lower(rest.substr(0, rest.find(']'))));
    }
    if (!owned) out.append(line).push_back('\n');
  });
  // The seed is used only when no foreign line is left.
  if (out.empty()) out = st.spec->seed ? st.spec->seed : "";

  const int width = name_column(st.spec);
  char line[BUI_PAD_GUID_SIZE + BUI_PAD_NAME_SIZE + 64];
  bool named = false;
  // The [gamepads] header is written only if at least one profile has a name.
  for (const Profile& p : st.profiles) named = named || (p.in_use && p.name[0]);
  if (named) {
    out += "[gamepads]\n";
    for (const Profile& p : st.profiles) {
      if (!p.in_use || !p.name[0]) continue;
      std::snprintf(line, sizeof line, "%.39s = %.63s\n", p.guid, p.name);
      out += line;
    }
    out += "\n";
  }
  out += "[mapping]\n";
  append_action_lines(out, st.spec, st.defaults, width);
  out += "\n";
  for (const Profile& p : st.profiles) {
    if (!p.in_use) continue;
    std::snprintf(line, sizeof line, "[mapping.%.39s]\n%-*s = %d\n%-*s = %d\n", p.guid, width, "deadzone",
                  clamp_percent(p.deadzone), width, "name_custom", p.name_custom ? 1 : 0);
    out += line;
    append_action_lines(out, st.spec, p.sources, width);
    out += "\n";
  }
  return bind_file_write(st.path, out);
}

void load(Store& st, const char* path) {
  const char* p = path ? path : "input.ini";
  // Memory is authoritative while the path stays the same: edits made to the store's own sections
  // on disk are not noticed until init. Another path discards the loaded profiles and starts over.
  if (st.loaded && st.path[0] && std::strcmp(st.path, p) == 0) return;
  copy_cut(st.path, sizeof st.path, p);
  set_defaults(st.spec, st.defaults);
  std::memset(st.profiles, 0, sizeof st.profiles);
  st.unreadable = 0;
  std::string text;
  const BindFileState state = bind_file_read(st.path, &text);
  if (state == BindFileState::kRead) read_file_text(st, text);
  // A missing file is created at once from the defaults; healing or an old layout also causes a
  // write below.
  bool rewrite = state == BindFileState::kMissing;
  if (heal_cardinals(st.spec, st.defaults)) rewrite = true;
  for (Profile& prof : st.profiles) {
    if (prof.in_use && heal_cardinals(st.spec, prof.sources)) rewrite = true;
  }
  if (state == BindFileState::kRead && has_legacy_layout(st.spec, text)) rewrite = true;
  // Must be set before the write below, because write_ini relies on it to refuse.
  st.unreadable = state == BindFileState::kUnreadable;
  st.loaded = 1;
  if (rewrite) write_ini(st);
}

// The description's store, loaded from the path; null when every store is
// bound to another description.
Store* store_for(const BuiPadBindsSpec* spec, const char* path) {
  if (!spec) return nullptr;
  Store* free_store = nullptr;
  for (Store& st : s_stores) {
    if (st.spec == spec) {
      load(st, path);
      return &st;
    }
    // The first free slot is only noted, as the search must go on in case a later slot already
    // belongs to this description.
    if (!st.spec && !free_store) free_store = &st;
  }
  if (!free_store) {
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise BUI_PAD_MAX_STORES\n",
                 static_cast<const void*>(spec));
    return nullptr;
  }
  std::memset(free_store, 0, sizeof *free_store);
  free_store->spec = spec;
  load(*free_store, path);
  return free_store;
}

// "Gamepad" counts as no name: remember does not store it and the listing replaces it with a
// label.
bool usable_name(const char* name) { return name && *name && std::strcmp(name, "Gamepad") != 0; }

}  // namespace

extern "C" {

void bui_pad_binds_init(const BuiPadBindsSpec* spec, const char* path) {
  if (!spec) return;
  for (Store& st : s_stores) {
    if (st.spec == spec) st.loaded = 0;
  }
  store_for(spec, path);
}

// The output is filled even when the store or action is invalid, with "(unbound)". Looking up a
// label does not create a profile.
void bui_pad_binds_label(const BuiPadBindsSpec* spec, const char* path, const char* guid, int action, char* out,
                         int size) {
  if (!out || size <= 0) return;
  const char* text = "";
  if (Store* st = store_for(spec, path)) {
    if (action >= 0 && action < action_count(spec)) {
      // As the game reads the file: a pad's own section decides for that
      // pad, the default mapping for the others; an empty source is none.
      const Profile* p = find_profile(*st, guid);
      text = p ? p->sources[action].text : st->defaults[action].text;
    }
  }
  copy_cut(out, static_cast<size_t>(size), *text ? text : "(unbound)");
}

int bui_pad_binds_set(const BuiPadBindsSpec* spec, const char* path, const char* guid, int action, int kind,
                      int index, int sign) {
  Store* st = store_for(spec, path);
  if (!st || action < 0 || action >= action_count(spec)) return 0;
  // A pad without a profile gets one here, so changing one action also fixes its others to the
  // present default mapping.
  Profile* p = alloc_profile(*st, guid);
  if (!p) return 0;
  Source& s = p->sources[action];
  // Emptied first so that an unknown kind ends up as a cleared action. The tail stays when a new
  // source is set: "a, b" rebound to x becomes "x, b".
  s.text[0] = '\0';
  if (kind == 2) {
    const char* axis = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(index));
    // Axis 1 with sign -1 gives "lefty-"; a sign of 0 counts as plus.
    std::snprintf(s.text, sizeof s.text, "%s%c", axis ? axis : "axis", sign < 0 ? '-' : '+');
  } else if (kind == 1) {
    const char* button = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(index));
    copy_cut(s.text, sizeof s.text, button);
  }
  // A cleared action drops the rest of a hand-edited list with it.
  if (!s.text[0]) s.tail[0] = '\0';
  return write_ini(*st);
}

// Restores the description's built-in sources, not the file's [mapping]. Name, custom flag and
// dead zone are kept, and an unknown pad gains a profile.
int bui_pad_binds_reset(const BuiPadBindsSpec* spec, const char* path, const char* guid) {
  Store* st = store_for(spec, path);
  Profile* p = st ? alloc_profile(*st, guid) : nullptr;
  if (!p) return 0;
  set_defaults(spec, p->sources);
  return write_ini(*st);
}

int bui_pad_binds_remember(const BuiPadBindsSpec* spec, const char* path, const char* guid, const char* name,
                           int deadzone) {
  Store* st = store_for(spec, path);
  // Has to be asked before alloc_profile, which would make every pad known; a new profile must be
  // written even if nothing else changes.
  const bool known = st && find_profile(*st, guid);
  Profile* p = st ? alloc_profile(*st, guid) : nullptr;
  if (!p) return 0;
  const Profile before = *p;
  if (usable_name(name) && (!p->name_custom || !p->name[0])) copy_cut(p->name, sizeof p->name, bind_line_text(name).c_str());
  // A negative dead zone means keep the current one.
  if (deadzone >= 0) p->deadzone = clamp_percent(deadzone);
  // A pad remembered as it already stands leaves the file as it is.
  if (known && std::memcmp(&before, p, sizeof before) == 0) return 0;
  return write_ini(*st);
}

int bui_pad_binds_save_profile(const BuiPadBindsSpec* spec, const char* path, const char* guid, const char* name,
                               int name_custom, int deadzone) {
  Store* st = store_for(spec, path);
  Profile* p = st ? alloc_profile(*st, guid) : nullptr;
  if (!p) return 0;
  // An empty name keeps the stored one, though the custom flag is still overwritten.
  if (name && *name) copy_cut(p->name, sizeof p->name, bind_line_text(name).c_str());
  p->name_custom = name_custom != 0;
  // Unlike in remember, a negative dead zone selects the family's default.
  p->deadzone = clamp_percent(deadzone < 0 ? spec->default_deadzone : deadzone);
  return write_ini(*st);
}

int bui_pad_binds_rename(const BuiPadBindsSpec* spec, const char* path, const char* guid, const char* name) {
  if (!name || !*name) return 0;
  Store* st = store_for(spec, path);
  Profile* p = st ? alloc_profile(*st, guid) : nullptr;
  if (!p) return 0;
  copy_cut(p->name, sizeof p->name, bind_line_text(name).c_str());
  // Keeps a later remember from replacing the user's name with the device's.
  p->name_custom = 1;
  return write_ini(*st);
}

int bui_pad_binds_delete(const BuiPadBindsSpec* spec, const char* path, const char* guid) {
  Store* st = store_for(spec, path);
  // Uses the plain lookup so that deleting an unknown pad does not create it first.
  Profile* p = st ? find_profile(*st, guid) : nullptr;
  if (!p) return 0;
  // Zeroing frees the slot in place. The next new profile may fill the gap, so listing order need
  // not be the order of adding.
  std::memset(p, 0, sizeof *p);
  return write_ini(*st);
}

int bui_pad_binds_known_count(const BuiPadBindsSpec* spec, const char* path) {
  Store* st = store_for(spec, path);
  int n = 0;
  if (st) {
    for (const Profile& p : st->profiles) n += p.in_use != 0;
  }
  return n;
}

int bui_pad_binds_known_at(const BuiPadBindsSpec* spec, const char* path, int n, char* guid_out, int guid_size,
                           char* name_out, int name_size) {
  Store* st = store_for(spec, path);
  if (!st || n < 0) return 0;
  for (const Profile& p : st->profiles) {
    // Counts used slots only. With slots 0 and 2 in use and n = 1, slot 0 lowers n to 0, slot 1 is
    // skipped without counting, and slot 2 is returned.
    if (!p.in_use || n-- > 0) continue;
    if (guid_out && guid_size > 0) copy_cut(guid_out, static_cast<size_t>(guid_size), p.guid);
    if (name_out && name_size > 0) {
      char listed[BUI_PAD_NAME_SIZE];
      const size_t len = std::strlen(p.guid);
      if (usable_name(p.name)) {
        copy_cut(listed, sizeof listed, p.name);
      } else if (len >= 8) {
        // The last eight GUID characters tell unnamed pads apart; the escaped bytes are a UTF-8
        // ellipsis.
        std::snprintf(listed, sizeof listed, "Controller \xE2\x80\xA6%s", p.guid + len - 8);
      } else {
        copy_cut(listed, sizeof listed, "Controller");
      }
      copy_cut(name_out, static_cast<size_t>(name_size), listed);
    }
    return 1;
  }
  return 0;
}

// Gives the stored name or an empty string, without the substitute label that the listing makes
// up.
void bui_pad_binds_name(const BuiPadBindsSpec* spec, const char* path, const char* guid, char* out, int size) {
  if (!out || size <= 0) return;
  out[0] = '\0';
  Store* st = store_for(spec, path);
  const Profile* p = st ? find_profile(*st, guid) : nullptr;
  if (p && p->name[0]) copy_cut(out, static_cast<size_t>(size), p->name);
}

int bui_pad_binds_name_is_custom(const BuiPadBindsSpec* spec, const char* path, const char* guid) {
  Store* st = store_for(spec, path);
  const Profile* p = st ? find_profile(*st, guid) : nullptr;
  return p && p->name_custom ? 1 : 0;
}

// A pad without a profile gets the family's default, which is why a null description has to be
// turned away first.
int bui_pad_binds_deadzone(const BuiPadBindsSpec* spec, const char* path, const char* guid) {
  if (!spec) return 0;
  Store* st = store_for(spec, path);
  const Profile* p = st ? find_profile(*st, guid) : nullptr;
  return p ? clamp_percent(p->deadzone) : spec->default_deadzone;
}

void bui_pad_binds_reset_for_tests(void) { std::memset(s_stores, 0, sizeof s_stores); }

}  // extern "C"
